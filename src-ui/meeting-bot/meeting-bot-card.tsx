// The meeting bot section: the switch, the handoff card, the start form, the followed session with its actions
// and the audio route check. The session lives in the host; the card calls its commands, checks every view and
// remembers only which session it follows. Sequences only move forward: an older view never replaces a newer one.
import { useCallback, useEffect, useRef, useState } from "react";
import { DesktopCommandError, desktopBridge, followHostEvent, type ProductPreferences } from "../foundation";
import type { ApplicationAudioPreflightGate } from "../recording";
import { MeetingDraftHandoffCard } from "./handoff-card";
import type { MeetingBotHandoffDraft } from "./handoff";
import { isSupportedMeetingUrl, MEETING_BOT_SERVICES, meetingUrlPlaceholder, SERVICE_LABELS, type MeetingBotService } from "./meeting-url";
import { forgetRememberedSession, readRememberedSession, writeRememberedSession, type RememberedMeetingBotSession } from "./remembered-session";
import { routeCheckMessages, useRouteCheck } from "./route-check";
import {
  ATTENTION_STATES,
  CANCELLABLE_STATES,
  currentStep,
  mediaLabel,
  PROGRESS_STEPS,
  STATE_TEXTS,
} from "./session-texts";
import {
  displayedCode,
  isFinalState,
  readSessionSnapshot,
  readSessionStartView,
  type SessionSnapshot,
  type SessionStartView,
} from "./session-views";

export const SESSION_CHANGED_EVENT = "local-meeting-bot-session-changed";
export const BOT_STATUS_EVENT = "vornai-local-meeting-bot-status";
export const SESSION_POLL_MS = 1_500;

export const BOT_TEXTS = {
  refreshFailed: "Bot参加の状態を確認できませんでした。会議ウィンドウを確認して再試行してください。",
  startFailed: "Bot参加を開始できませんでした。会議URLと会議ウィンドウの状態を確認して再試行してください。",
  stopFailed: "Botの停止・退出を確認できませんでした。会議ウィンドウを確認し、状態を更新してから再試行してください。",
  extendFailed: "待機室の監視時間を延長できませんでした。状態を更新して再試行してください。",
  unavailable: "この環境ではVornAI Daruv Botの会議参加を利用できません。",
} as const;

export type MeetingBotSettingsCardProps = {
  preferences: ProductPreferences;
  onPreferences: (preferences: ProductPreferences) => boolean;
  onPreflightGate: (gate: ApplicationAudioPreflightGate | null) => void;
  onOpenRecording: () => void;
  recordingActive: boolean;
};

const lookup = (sessionId: string) => ({ request: { schemaVersion: 2, sessionId } });
const startViewOf = (snapshot: SessionSnapshot): SessionStartView => {
  const { captureState: _c, liveAsrState: _l, sonioxState: _s, speechState: _p, audioRouteState: _a, failureCode: _f, sequence: _q, ...view } = snapshot;
  return view;
};

export function MeetingBotSettingsCard({ preferences, onPreferences, onPreflightGate, onOpenRecording, recordingActive }: MeetingBotSettingsCardProps) {
  const desktop = desktopBridge.isDesktop();
  const [service, setService] = useState<MeetingBotService>("zoom");
  const [url, setUrl] = useState("");
  const [draftReceived, setDraftReceived] = useState(false);
  const [noticeConfirmed, setNoticeConfirmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [action, setAction] = useState<"cancel" | "leave" | null>(null);
  const [error, setError] = useState("");
  const [startView, setStartView] = useState<SessionStartView | null>(null);
  const [snapshot, setSnapshot] = useState<SessionSnapshot | null>(null);
  const [extended, setExtended] = useState<string | null>(null);
  const [remembered, setRemembered] = useState<RememberedMeetingBotSession | null>(null);
  const [rechecking, setRechecking] = useState(false);
  const lastApplied = useRef<{ id: string; sequence: number } | null>(null);
  const followed = useRef<string | null>(null);
  const lastSource = useRef<string | null>(null);
  const refreshing = useRef(new Set<string>());
  const actionKey = useRef<string | null>(null);
  const live = useRef(true);
  const routeCheck = useRouteCheck(onPreflightGate);
  const { reset: resetRouteCheck } = routeCheck;

  const forget = useCallback(
    (id: string) => {
      forgetRememberedSession(id);
      followed.current = null;
      lastApplied.current = null;
      lastSource.current = null;
      setStartView((view) => (view?.sessionId === id ? null : view));
      setSnapshot((view) => (view?.sessionId === id ? null : view));
      setRemembered((held) => (held?.sessionId === id ? null : held));
      setError("");
      resetRouteCheck();
    },
    [resetRouteCheck],
  );

  const apply = useCallback(
    (next: SessionSnapshot) => {
      if (next.sessionId !== followed.current) return;
      const last = lastApplied.current;
      if (last && last.id === next.sessionId && last.sequence >= next.sequence) return;
      const keepsCheck = next.state === "JOINED" && last?.id === next.sessionId && lastSource.current === next.applicationSourceId;
      lastApplied.current = { id: next.sessionId, sequence: next.sequence };
      lastSource.current = next.applicationSourceId;
      setStartView((view) => (view?.sessionId === next.sessionId ? view : startViewOf(next)));
      setSnapshot(next);
      if (next.state !== "WAITING_ROOM") setExtended(null);
      setService(next.service);
      if (isFinalState(next.state)) {
        forgetRememberedSession(next.sessionId);
        followed.current = null;
        setRemembered(null);
      } else {
        writeRememberedSession(next.sessionId, next.service);
        followed.current = next.sessionId;
        setRemembered({ schemaVersion: 1, sessionId: next.sessionId, service: next.service });
      }
      window.dispatchEvent(new CustomEvent(BOT_STATUS_EVENT, { detail: next }));
      if (!keepsCheck) resetRouteCheck();
    },
    [resetRouteCheck],
  );

  const refresh = useCallback(
    async (id: string) => {
      if (refreshing.current.has(id)) return;
      refreshing.current.add(id);
      try {
        const view = readSessionSnapshot(await desktopBridge.invoke("get_local_meeting_bot_session", lookup(id)), id);
        if (!view) throw new Error("invalid_session_snapshot");
        if (!live.current || followed.current !== id) return;
        setError("");
        apply(view);
      } catch (failure) {
        if (!live.current || followed.current !== id) return;
        if (failure instanceof DesktopCommandError && failure.message === "session_not_found") forget(id);
        else setError(BOT_TEXTS.refreshFailed);
      } finally {
        refreshing.current.delete(id);
      }
    },
    [apply, forget],
  );

  const recheck = useCallback(
    async (id: string) => {
      setRechecking(true);
      try {
        await refresh(id);
      } finally {
        if (live.current) setRechecking(false);
      }
    },
    [refresh],
  );

  useEffect(() => {
    live.current = true;
    if (desktopBridge.isDesktop()) {
      const found = readRememberedSession(true);
      if (found) {
        followed.current = found.sessionId;
        setRemembered(found);
        setService(found.service);
        void recheck(found.sessionId);
      }
    }
    return () => {
      live.current = false;
    };
  }, [recheck]);

  const state = snapshot?.state ?? startView?.state ?? null;
  const final = state !== null && isFinalState(state);
  const followedId =
    state !== null && !final ? (snapshot?.sessionId ?? startView?.sessionId ?? remembered?.sessionId ?? null) : (remembered?.sessionId ?? null);
  const active = followedId !== null;

  useEffect(() => {
    if (!desktop || followedId === null) return;
    const id = followedId;
    const stop = followHostEvent(SESSION_CHANGED_EVENT, () => void refresh(id));
    const timer = state === null || !isFinalState(state) ? setInterval(() => void refresh(id), SESSION_POLL_MS) : null;
    return () => {
      stop();
      if (timer !== null) clearInterval(timer);
    };
  }, [desktop, followedId, state, refresh]);

  const clearViews = () => {
    setStartView(null);
    setSnapshot(null);
    setExtended(null);
    lastApplied.current = null;
    lastSource.current = null;
  };

  const enabled = preferences.localMeetingBotEnabled;
  const urlOk = isSupportedMeetingUrl(service, url);
  const startAllowed = desktop && enabled && urlOk && noticeConfirmed && !busy && !rechecking && !active && !recordingActive;

  const start = async () => {
    if (!startAllowed) return;
    setBusy(true);
    setError("");
    clearViews();
    followed.current = null;
    resetRouteCheck();
    try {
      const request = {
        schemaVersion: 2,
        service,
        meetingUrl: url.trim(),
        mode: "join_now",
        recordingPolicy: "manual",
        joinGrantId: null,
        recordingGrantId: null,
        scheduledAt: null,
        noticeConfirmed: true,
      };
      const view = readSessionStartView(await desktopBridge.invoke("start_local_meeting_bot_session", { request }), service);
      if (!view) throw new Error("invalid_session_start_view");
      setStartView(view);
      writeRememberedSession(view.sessionId, view.service);
      followed.current = view.sessionId;
      setRemembered({ schemaVersion: 1, sessionId: view.sessionId, service: view.service });
      setUrl("");
      setNoticeConfirmed(false);
      void refresh(view.sessionId);
    } catch {
      setError(BOT_TEXTS.startFailed);
    } finally {
      setBusy(false);
    }
  };

  const stopSession = async (kind: "cancel" | "leave") => {
    const id = followedId;
    if (!id || busy || actionKey.current !== null) return;
    actionKey.current = kind;
    setAction(kind);
    setBusy(true);
    try {
      const command = kind === "cancel" ? "cancel_local_meeting_bot_session" : "leave_local_meeting_bot_session";
      const view = readSessionSnapshot(await desktopBridge.invoke(command, lookup(id)), id);
      if (!view) throw new Error("invalid_session_snapshot");
      followed.current = id;
      apply(view);
    } catch {
      setError(BOT_TEXTS.stopFailed);
    } finally {
      actionKey.current = null;
      setAction(null);
      setBusy(false);
    }
  };

  const extend = async () => {
    const id = followedId;
    if (!id || busy || snapshot?.state !== "WAITING_ROOM") return;
    setBusy(true);
    try {
      const view = readSessionSnapshot(await desktopBridge.invoke("extend_local_meeting_bot_waiting_room", lookup(id)), id);
      if (!view || view.state !== "WAITING_ROOM") throw new Error("invalid_session_snapshot");
      apply(view);
      setExtended(id);
    } catch {
      setError(BOT_TEXTS.extendFailed);
    } finally {
      setBusy(false);
    }
  };

  const switchBot = (on: boolean) => {
    setError("");
    clearViews();
    followed.current = remembered?.sessionId ?? null;
    resetRouteCheck();
    onPreferences({ ...preferences, localMeetingBotEnabled: on });
  };

  const editForm = (next: { service?: MeetingBotService; url?: string }) => {
    if (next.service !== undefined) setService(next.service);
    if (next.url !== undefined) setUrl(next.url);
    clearViews();
    setError("");
    followed.current = null;
    resetRouteCheck();
  };

  const takeDraft = (draft: MeetingBotHandoffDraft) => {
    setService(draft.service);
    setUrl(draft.meetingUrl);
    setDraftReceived(true);
    setNoticeConfirmed(false);
    clearViews();
    setError("");
    resetRouteCheck();
  };

  const processing =
    routeCheck.state.checking ||
    routeCheck.state.inspection !== null ||
    (snapshot !== null &&
      (snapshot.captureState !== "NOT_STARTED" || snapshot.liveAsrState !== "OFF" || snapshot.sonioxState !== "DISABLED" || snapshot.audioRouteState !== "UNKNOWN"));
  const showForm = desktop && (enabled || draftReceived || active || state !== null);
  const fieldsShown = enabled || draftReceived;
  const fieldsLocked = busy || active;
  const texts = state ? STATE_TEXTS[state] : null;
  const step = state ? currentStep(state, processing) : 0;
  const shownService = snapshot?.service ?? startView?.service ?? remembered?.service ?? service;
  const warnings = snapshot?.warningCodes ?? startView?.warningCodes ?? [];
  const failureCode = snapshot?.failureCode ?? null;
  const checkLines = routeCheckMessages(routeCheck.state);

  return (
    <section className={"pv-settings-card pv-meeting-bot" + (texts ? " is-" + texts.tone : "")} aria-labelledby="pv-meeting-bot-title">
      <header className="pv-meeting-bot-head">
        <h2 id="pv-meeting-bot-title">
          VornAI Daruv Bot 会議参加 <span className="pv-settings-badge">試験運用</span>
        </h2>
        <p>許可済みの会議へBotの参加を試みます。参加は明示操作で開始し、録音・文字起こし・保存は別操作です。</p>
        <label className="pv-settings-switch">
          <span>VornAI Daruv Botの会議参加を有効にする</span>
          <input
            type="checkbox"
            role="switch"
            checked={enabled}
            disabled={!desktop || busy || active}
            onChange={(event) => switchBot(event.target.checked)}
          />
          <span aria-hidden="true">{!desktop ? "利用不可" : enabled ? "オン" : "オフ"}</span>
        </label>
      </header>
      <MeetingDraftHandoffCard disabled={recordingActive || busy || rechecking || active} onDraft={takeDraft} />
      <p>
        Botの参加と録音はこのPCで行います。有料APIで文字起こしするには、設定 →
        文字起こし・AIでアカウントを接続し、VornAI Daruv AIを選択してください。音声と会議の用語・前提を外部へ送り、会議中の認識と録音後の再認識に利用枠を使います。録音原本はこのPCへ保存します。
      </p>
      <a href="#page=settings&section=transcription">文字起こし・AIの設定を開く</a>
      <p>会議中はPCを起動したままにしてヘッドホンを使い、録音前に参加者への案内と音声経路を確認してください。</p>
      {!desktop && <p className="pv-settings-note">{BOT_TEXTS.unavailable}</p>}
      {desktop && draftReceived && !enabled && <p className="pv-settings-note">会議URLを確認し、この会議でBotを使う場合は上のスイッチをオンにしてください。</p>}
      {showForm && (
        <form
          className="pv-meeting-bot-form"
          aria-busy={busy || rechecking}
          onSubmit={(event) => {
            event.preventDefault();
            void start();
          }}
        >
          {fieldsShown && (
            <>
              <label>
                <span>会議サービス</span>
                <select value={service} disabled={fieldsLocked} onChange={(event) => editForm({ service: event.target.value as MeetingBotService })}>
                  {MEETING_BOT_SERVICES.map((id) => (
                    <option key={id} value={id}>
                      {SERVICE_LABELS[id]}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <span>会議URL</span>
                <input
                  type="url"
                  value={url}
                  placeholder={meetingUrlPlaceholder(service)}
                  disabled={fieldsLocked}
                  aria-describedby="pv-meeting-url-hint"
                  onChange={(event) => editForm({ url: event.target.value })}
                />
              </label>
              <p id="pv-meeting-url-hint">
                {url !== "" && !urlOk ? "対応する会議URLを入力してください。" : "URLは開始要求にだけ使用し、設定や履歴へ保存しません。"}
              </p>
              <div className="pv-meeting-bot-precheck">
                <h3>参加前の確認</h3>
                <p>
                  実サービス側の画面や組織設定によって結果が異なります。認証・待機室・同意画面は自動で回避しません。
                  <span className="pv-settings-badge">試験運用</span>
                </p>
                <dl>
                  <dt>会議サービス</dt>
                  <dd>{SERVICE_LABELS[service]}</dd>
                  <dt>会議URL</dt>
                  <dd>{url.trim() === "" ? "未入力" : urlOk ? "形式を確認済み" : "形式を要確認"}</dd>
                  <dt>Botの表示名</dt>
                  <dd>VornAI Daruv Bot</dd>
                  <dt>マイク・音声経路</dt>
                  <dd>Botマイクとカメラはオフ / 音声経路は参加後に確認</dd>
                  <dt>文字起こし・保存</dt>
                  <dd>この参加操作では開始しない</dd>
                  <dt>参加者への通知</dt>
                  <dd>会議の規則に従って開始前に案内</dd>
                </dl>
              </div>
              <label className="pv-meeting-bot-notice">
                <input
                  type="checkbox"
                  checked={noticeConfirmed}
                  disabled={fieldsLocked}
                  onChange={(event) => setNoticeConfirmed(event.target.checked)}
                  aria-describedby="pv-meeting-notice-text"
                />
                <span>この会議へのBot参加が許可され、参加者への案内を確認しました</span>
              </label>
              <p id="pv-meeting-notice-text">所属組織、会議サービス、地域の規則に従い、Bot参加と録音・文字起こしの有無を参加者へ案内してください。</p>
              <button type="submit" disabled={!startAllowed}>
                {busy && !startView ? "参加処理を開始中…" : "VornAI Daruv Botを参加させる"}
              </button>
              <p>このボタンを押すまで参加処理は始まりません。録音・文字起こし・保存・AI発話も別操作です。</p>
            </>
          )}
        </form>
      )}
      {error && (
        <p className="pv-settings-note is-error" role="alert">
          {error}
        </p>
      )}
      {remembered && state === null && (
        <div className="pv-meeting-bot-session">
          <h3>Bot参加</h3>
          <p>{rechecking ? "前回の状態を確認中" : "前回の状態を再確認してください"}</p>
          <p>{SERVICE_LABELS[remembered.service]}</p>
          <p>会議URLは保存していません。保存済みのセッション識別子だけでアプリ側の状態を確認し、停止・退出できます。</p>
          <div className="pv-settings-actions">
            <button type="button" disabled={rechecking || busy} onClick={() => void recheck(remembered.sessionId)}>
              {rechecking ? "確認中…" : "状態を再確認"}
            </button>
            <button type="button" disabled={busy} onClick={() => void stopSession("leave")}>
              {action === "leave" ? "停止・退出を確認中…" : "Botを停止・退出"}
            </button>
          </div>
        </div>
      )}
      {state && texts && (
        <div className="pv-meeting-bot-session" data-state={state}>
          <h3>
            Bot参加 <span data-state-label>{texts.label}</span>
          </h3>
          <p>{SERVICE_LABELS[shownService]}</p>
          <p role="status" aria-live="polite">
            {texts.detail}
          </p>
          <ol className="pv-meeting-bot-steps">
            {PROGRESS_STEPS.map(([id, label], index) => (
              <li
                key={id}
                data-step={index === step ? (ATTENTION_STATES.includes(state) ? "attention" : "current") : index < step ? "past" : "future"}
                aria-current={index === step ? "step" : undefined}
              >
                {label}
              </li>
            ))}
          </ol>
          {texts.action && (
            <div className="pv-meeting-bot-action">
              <h4>人の操作</h4>
              <p>{texts.action}</p>
            </div>
          )}
          <dl className="pv-meeting-bot-functions">
            <dt>音声経路</dt>
            <dd>{snapshot ? mediaLabel(snapshot.audioRouteState) : "未確認"}</dd>
            <dt>録音・保存</dt>
            <dd>{snapshot ? mediaLabel(snapshot.captureState) : "未開始"}</dd>
            <dt>リアルタイム文字起こし</dt>
            <dd>{snapshot ? mediaLabel(snapshot.liveAsrState) : "オフ"}</dd>
            <dt>外部文字起こし</dt>
            <dd>{snapshot ? mediaLabel(snapshot.sonioxState) : "無効"}</dd>
            <dt>AI発話</dt>
            <dd>{snapshot ? mediaLabel(snapshot.speechState) : "無効"}</dd>
          </dl>
          {(failureCode || warnings.length > 0) && (
            <div className="pv-meeting-bot-support">
              <h4>サポート用情報</h4>
              {failureCode && <p>{"確認コード: " + displayedCode(failureCode)}</p>}
              {warnings.length > 0 && <p>{"注意コード: " + warnings.map(displayedCode).join(" / ")}</p>}
            </div>
          )}
          <div className="pv-settings-actions">
            {state === "WAITING_ROOM" && (
              <button type="button" disabled={busy || extended === followedId} onClick={() => void extend()}>
                {extended === followedId ? "待機を30分延長済み" : "待機を30分延長"}
              </button>
            )}
            {CANCELLABLE_STATES.includes(state) && (
              <button type="button" disabled={busy} onClick={() => void stopSession("cancel")}>
                {action === "cancel" ? "取り消しを確認中…" : "参加処理を取り消す"}
              </button>
            )}
            {!final && state !== "LEAVING" && (
              <button type="button" disabled={busy} onClick={() => void stopSession("leave")}>
                {action === "leave" ? "停止・退出を確認中…" : "Botを停止・退出"}
              </button>
            )}
            {state === "LEAVING" && (
              <button type="button" disabled>
                停止・退出中…
              </button>
            )}
            {followedId && (
              <button type="button" disabled={busy} onClick={() => void refresh(followedId)}>
                状態を更新
              </button>
            )}
            {state === "JOINED" && snapshot?.applicationSourceId && (
              <button type="button" disabled={routeCheck.state.checking} onClick={() => snapshot && void routeCheck.run(snapshot)}>
                {routeCheck.state.checking ? "確認中…" : "音声経路を確認"}
              </button>
            )}
          </div>
          {checkLines.map((line) => (
            <p key={line.text} className={line.alert ? "pv-settings-note is-error" : "pv-settings-note"} role={line.alert ? "alert" : "status"}>
              {line.text}
            </p>
          ))}
          {routeCheck.state.preflight?.signal && (
            <button type="button" onClick={onOpenRecording}>
              録音画面へ進む
            </button>
          )}
        </div>
      )}
    </section>
  );
}
