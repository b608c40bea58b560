// The managed cloud account card: status, device pairing with its completion polling, the allowance and the
// disconnect. The account belongs to the local core; the card only follows its answers.
import { useCallback, useEffect, useRef, useState } from "react";
import { desktopBridge, localErrorMessage } from "../foundation";
import { AccountRequestSlot, completionDelay, type AccountRequest } from "./managed-cloud-requests";
import { PLAN_LABELS, remainingTimeText, type ManagedCloudAccountStatus } from "./managed-cloud-status";

export const ACCOUNT_TEXTS = {
  checking: "接続状態を確認しています…",
  firstLoadFailed: "VornAI Daruv AI の接続状態を確認できませんでした。",
  startFailed: "アカウント接続を開始できませんでした。設定は変更されていません。",
  disconnectFailed: "アカウントを安全に切断できませんでした。もう一度お試しください。",
  refreshFailed: "利用枠を確認できませんでした。",
  pollFailed: "アカウント接続を確認できませんでした。自動で再確認します。",
  pairingExpired: "アカウント接続の有効時間が終了しました。もう一度接続してください。",
  copyFailed: "ログインURLをコピーできませんでした。表示中のURLを選択してコピーしてください。",
  invalid: "保存済みの接続を安全に検証できません。接続記録を消去してから、もう一度接続してください。",
  denied: "接続は許可されませんでした。必要な場合はもう一度開始してください。",
  expired: "接続の有効期限が切れました。もう一度接続してください。",
} as const;

type Action = "start" | "disconnect" | "refresh";
type Browser = { code: string; state: "opening" | "opened" | "failed" } | null;

export type ManagedCloudAccountCardProps = {
  variant?: "settings" | "profile";
  onStatus?: (status: ManagedCloudAccountStatus) => void;
};

function rowText(status: ManagedCloudAccountStatus, browserFailed: boolean): string {
  if (status.state === "invalid") return ACCOUNT_TEXTS.invalid;
  if (status.state === "unavailable") return "この環境では端末の安全な資格情報保護を利用できません。";
  if (status.pairing) return browserFailed ? "ブラウザを開けませんでした。ログインURLをコピーして接続してください。" : "普段使うブラウザで表示中のコードを確認してください。";
  if (status.authenticated && status.eligibility_status === "verified" && status.plan)
    return PLAN_LABELS[status.plan] + " · 残り " + remainingTimeText(status.remaining_seconds);
  if (status.authenticated) return "接続済みです。利用枠を安全に確認できるまではAI処理を選択できません。";
  if (status.state === "denied") return ACCOUNT_TEXTS.denied;
  if (status.state === "expired") return ACCOUNT_TEXTS.expired;
  return "未接続です。ローカル処理はそのまま利用できます。";
}

export function ManagedCloudAccountCard({ variant = "settings", onStatus }: ManagedCloudAccountCardProps) {
  const [status, setStatus] = useState<ManagedCloudAccountStatus | null>(null);
  const [action, setAction] = useState<Action | null>(null);
  const [failures, setFailures] = useState(0);
  const [pollRound, setPollRound] = useState(0);
  const [error, setError] = useState("");
  const [copy, setCopy] = useState<"idle" | "copied" | "failed">("idle");
  const [browser, setBrowser] = useState<Browser>(null);
  const slot = useRef(new AccountRequestSlot());
  const listener = useRef(onStatus);
  listener.current = onStatus;
  const shown = useRef(true);

  const accept = useCallback((next: ManagedCloudAccountStatus) => {
    setStatus(next);
    if (!next.pairing) setFailures(0);
    setError("");
    listener.current?.(next);
  }, []);

  useEffect(() => {
    shown.current = true;
    const requests = slot.current;
    const generation = requests.advance();
    void (async () => {
      let outcome = await requests.send("status", generation);
      if (outcome.kind === "ok") {
        accept(outcome.status);
        if (!outcome.status.authenticated || !shown.current) return;
        outcome = await requests.send("allowance", generation);
        if (outcome.kind === "ok") accept(outcome.status);
      }
      if (outcome.kind === "failed") setError(ACCOUNT_TEXTS.firstLoadFailed);
    })();
    return () => {
      shown.current = false;
      requests.advance();
    };
  }, [accept]);

  const openBrowser = useCallback(async (code: string) => {
    setBrowser({ code, state: "opening" });
    if (!desktopBridge.isDesktop()) {
      setBrowser({ code, state: "failed" });
      return;
    }
    try {
      await desktopBridge.invoke("open_managed_cloud_verification", { userCode: code });
      if (shown.current) setBrowser((held) => (held?.code === code ? { code, state: "opened" } : held));
    } catch {
      if (shown.current) setBrowser((held) => (held?.code === code ? { code, state: "failed" } : held));
    }
  }, []);

  const run = async (kind: Action, request: AccountRequest, fallback: string) => {
    const requests = slot.current;
    const generation = requests.advance();
    setAction(kind);
    if (kind !== "refresh") setFailures(0);
    setError("");
    const outcome = await requests.send(request, generation);
    if (outcome.kind === "ok") {
      accept(outcome.status);
      if (kind === "start" && outcome.status.pairing) void openBrowser(outcome.status.pairing.user_code);
    } else if (outcome.kind === "failed") {
      setError(localErrorMessage(outcome.error, fallback));
    }
    if (requests.generation === generation) setAction(null);
  };

  // Completion polling: re-armed by every accepted pairing, failure count and action change.
  const pairing = status?.pairing ?? null;
  useEffect(() => {
    if (!pairing || action !== null) return;
    const delay = completionDelay(Date.parse(pairing.expires_at), Date.now(), pairing.retry_after_seconds, failures);
    if (delay === null) {
      setError(ACCOUNT_TEXTS.pairingExpired);
      return;
    }
    let armed = true;
    const timer = setTimeout(async () => {
      if (!armed) return;
      const requests = slot.current;
      const outcome = await requests.send("complete", requests.generation);
      if (!armed) return;
      if (outcome.kind === "ok") accept(outcome.status);
      else if (outcome.kind === "failed") {
        setError(localErrorMessage(outcome.error, ACCOUNT_TEXTS.pollFailed));
        setFailures((count) => Math.min(4, count + 1));
        setPollRound((round) => round + 1);
      }
    }, delay);
    return () => {
      armed = false;
      clearTimeout(timer);
    };
  }, [pairing, failures, action, pollRound, accept]);

  const completeUrl = pairing?.verification_uri_complete ?? null;
  useEffect(() => setCopy("idle"), [completeUrl]);

  const copyUrl = async () => {
    if (!completeUrl) return;
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(completeUrl);
      setCopy("copied");
      setError("");
    } catch {
      setCopy("failed");
      setError(ACCOUNT_TEXTS.copyFailed);
    }
  };

  const busy = action !== null;
  const browserNow = pairing && browser?.code === pairing.user_code ? browser.state : null;
  const failed = browserNow === "failed";
  const authenticated = status?.authenticated === true;
  const verified = authenticated && status?.eligibility_status === "verified" && status.plan !== null;
  const connectable = status !== null && !authenticated && !pairing && status.state !== "unavailable" && status.state !== "invalid";
  const start = () => void run("start", "start", ACCOUNT_TEXTS.startFailed);
  const disconnect = () => void run("disconnect", "disconnect", ACCOUNT_TEXTS.disconnectFailed);
  const openAgain = pairing && (
    <button type="button" disabled={busy || browserNow === "opening"} onClick={() => void openBrowser(pairing.user_code)}>
      {browserNow === "opening" ? "開いています…" : "ブラウザで開く"}
    </button>
  );
  const copyButton = pairing && failed && (
    <button type="button" disabled={busy} onClick={() => void copyUrl()}>
      {copy === "copied" ? "コピー済み" : "ログインURLをコピー"}
    </button>
  );
  const alert = error && (
    <p className="pv-settings-note is-error" role="alert">
      {error}
    </p>
  );

  if (variant === "profile") {
    return (
      <div className="pv-account-compact">
        {!status && !error && <p>{ACCOUNT_TEXTS.checking}</p>}
        {status && !authenticated && !pairing && status.state === "expired" && <p>{ACCOUNT_TEXTS.expired}</p>}
        {status && !authenticated && !pairing && status.state === "denied" && <p>{ACCOUNT_TEXTS.denied}</p>}
        {connectable && (
          <button type="button" disabled={busy} onClick={start}>
            {action === "start" ? "準備しています…" : "ログイン"}
          </button>
        )}
        {authenticated && status && (
          <>
            <p>{verified && status.plan ? PLAN_LABELS[status.plan] + "プランでログイン中" : "ログイン済み"}</p>
            <button type="button" disabled={busy} onClick={disconnect}>
              {action === "disconnect" ? "ログアウト中…" : "ログアウト"}
            </button>
          </>
        )}
        {pairing && (
          <>
            <p>
              確認コード <code>{pairing.user_code}</code>
            </p>
            <p>
              {browserNow === "opened"
                ? "普段使うブラウザを開きました。承認すると自動でログインします。"
                : failed
                  ? "ブラウザを開けませんでした。下のボタンでログインURLをコピーしてください。"
                  : "普段使うブラウザを開いています…"}
            </p>
            {failed && <p className="pv-account-uri">{pairing.verification_uri}</p>}
            {copy === "copied" && <p>コピーしました。アドレス欄へ貼り付けると確認コードまで反映されます。</p>}
            {openAgain}
            {copyButton}
            <button type="button" disabled={busy} onClick={disconnect}>
              中止
            </button>
          </>
        )}
        {status?.state === "unavailable" && <p>アカウントの接続状態を安全に確認できません。</p>}
        {status?.state === "invalid" && (
          <>
            <p>{ACCOUNT_TEXTS.invalid}</p>
            <button type="button" disabled={busy} onClick={disconnect}>
              {action === "disconnect" ? "切断中…" : "接続記録を消去"}
            </button>
          </>
        )}
        {alert}
      </div>
    );
  }

  return (
    <section className="pv-settings-card pv-account-card" aria-labelledby="pv-account-card-title">
      <h2 id="pv-account-card-title">VornAI Daruv AI アカウント</h2>
      <p>既定ブラウザでVornAIアカウントへ接続します。外部サービスのAPIキーを入力・保存する必要はありません。</p>
      {!status && !error && <p role="status">{ACCOUNT_TEXTS.checking}</p>}
      {status && (
        <div className="pv-settings-row">
          <span>接続と利用枠</span>
          <span data-account-row>{rowText(status, failed)}</span>
        </div>
      )}
      {pairing && (
        <div className="pv-account-pairing">
          <p>
            確認コード <code>{pairing.user_code}</code>
          </p>
          <p>
            {browserNow === "opened"
              ? "普段使うブラウザを開きました。承認後、この画面は自動で更新されます。"
              : failed
                ? "ブラウザを開けませんでした。ログインURLをコピーしてアドレス欄へ貼り付けてください。"
                : "普段使うブラウザを開いています…"}
          </p>
          {failed && <p className="pv-account-uri">{pairing.verification_uri}</p>}
          {copy === "copied" && <p>コピーしました。承認後、この画面は自動で更新されます。</p>}
          <output>承認待ち</output>
        </div>
      )}
      {verified && status?.eligible && status.plan && (
        <p className="pv-settings-note is-success">
          {"アカウント認証と利用枠を確認しました（" +
            PLAN_LABELS[status.plan] +
            "・残り " +
            remainingTimeText(status.remaining_seconds) +
            "）。録音設定で VornAI Daruv AI を選択できます。"}
        </p>
      )}
      <div className="pv-settings-actions">
        {connectable && (
          <button type="button" disabled={busy} onClick={start}>
            {action === "start" ? "準備しています…" : "アカウントを接続"}
          </button>
        )}
        {openAgain}
        {copyButton}
        {authenticated && (
          <button type="button" disabled={busy} onClick={() => void run("refresh", "allowance", ACCOUNT_TEXTS.refreshFailed)}>
            {action === "refresh" ? "確認中…" : "利用枠を更新"}
          </button>
        )}
        {(authenticated || pairing || status?.state === "invalid") && (
          <button type="button" disabled={busy} onClick={disconnect}>
            {action === "disconnect" ? "切断中…" : status?.state === "invalid" ? "接続記録を消去" : pairing ? "接続を中止" : "切断"}
          </button>
        )}
      </div>
      {alert}
    </section>
  );
}
