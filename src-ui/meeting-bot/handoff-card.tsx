// The card that opens the handoff endpoint, shows the one-time code and takes a received draft into the form.
// The code lives only here: the host never returns it again.
import { useState } from "react";
import { desktopBridge } from "../foundation";
import {
  announceHandoffChange,
  readHandoffDraft,
  readHandoffTicket,
  watchHandoffStatus,
  type MeetingBotHandoffDraft,
  type MeetingBotHandoffTicket,
} from "./handoff";

export const HANDOFF_TEXTS = {
  failed: "Webとの接続を操作できません。対応するWindows版を使用していることを確認し、もう一度お試しください。",
  noDraft: "受け取った会議がないか、期限が切れています。Webから渡し直してください。",
  copyFailed: "コピーできません。接続コードを選択してコピーしてください。",
} as const;

export function MeetingDraftHandoffCard({
  disabled,
  onDraft,
  now = Date.now,
}: {
  disabled: boolean;
  onDraft: (draft: MeetingBotHandoffDraft) => void;
  now?: () => number;
}) {
  const status = watchHandoffStatus();
  const [ticket, setTicket] = useState<MeetingBotHandoffTicket | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState("");
  if (!desktopBridge.isDesktop()) return null;

  const act = async (kind: "start" | "stop" | "take") => {
    if (busy || (disabled && kind !== "stop")) return;
    setBusy(true);
    setError("");
    setCopied(false);
    try {
      if (kind === "start") {
        setTicket(null);
        const issued = readHandoffTicket(await desktopBridge.invoke("start_meeting_bot_handoff", {}));
        if (!issued) throw new Error("ticket_invalid");
        setTicket(issued);
      } else if (kind === "stop") {
        await desktopBridge.invoke("stop_meeting_bot_handoff", {});
        setTicket(null);
      } else {
        const draft = readHandoffDraft(await desktopBridge.invoke("take_meeting_bot_handoff", {}));
        if (!draft) setError(HANDOFF_TEXTS.noDraft);
        else {
          setTicket(null);
          onDraft(draft);
        }
      }
    } catch {
      setError(HANDOFF_TEXTS.failed);
    } finally {
      setBusy(false);
      announceHandoffChange();
    }
  };

  const copy = async () => {
    if (!ticket) return;
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(ticket.code);
      setCopied(true);
    } catch {
      setError(HANDOFF_TEXTS.copyFailed);
    }
  };

  const enabled = status?.enabled === true;
  const pairing = ticket !== null && enabled && !status?.accepted && ticket.expiresAtMs > now();
  return (
    <section className="meeting-bot-web-connection" aria-labelledby="pv-handoff-title">
      <h3 id="pv-handoff-title">Webから会議URLを受け取る</h3>
      <p>同じPCのWeb版「設定 → 会議Bot」に接続コードを入力します。受け取りは5分間有効で、参加・録音は始まりません。</p>
      <div className="pv-settings-actions">
        <button type="button" disabled={busy || disabled} onClick={() => void act("start")}>
          {enabled ? "接続コードを発行し直す" : "Webからの受け取りを有効にする"}
        </button>
        {(enabled || ticket) && (
          <button type="button" disabled={busy} onClick={() => void act("stop")}>
            受け取りを停止
          </button>
        )}
      </div>
      {pairing && ticket && (
        <div className="pv-handoff-pairing">
          <label>
            <span>接続コード</span>
            <input type="text" readOnly value={ticket.code} onFocus={(event) => event.currentTarget.select()} />
          </label>
          <button type="button" onClick={() => void copy()}>
            {copied ? "コピーしました" : "接続コードをコピー"}
          </button>
          <p>{"有効期限: " + new Date(ticket.expiresAtMs).toLocaleTimeString("ja-JP")}</p>
        </div>
      )}
      {status?.pending && (
        <div className="pv-handoff-pending">
          <p>Webから会議URLを受け取りました。</p>
          <button type="button" disabled={busy || disabled} onClick={() => void act("take")}>
            受け取った会議を確認
          </button>
        </div>
      )}
      {status?.accepted && !status.pending && <p>この接続コードは使用済みです。次の会議では発行し直してください。</p>}
      {disabled && <p>録音中・Botの操作中は、受け取った会議の確認を停止しています。現在の処理を終えてから開いてください。</p>}
      {error && (
        <p className="pv-settings-note is-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
