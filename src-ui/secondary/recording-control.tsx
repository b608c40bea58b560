// The recording control window: a small glass bar for the running recording, in three states (idle, end reminder,
// recording or paused), that hides its own window once the recording it showed has ended.
import { useEffect, useRef, useState } from "react";
import { desktopBridge, Icon, ROUTE_MONITOR_REASONS, validateRouteMonitor, type ApplicationAudioRouteMonitor } from "../foundation";
import { liveInterruption, recordingEventStream, useWaveformClock, waveformLevels, type EventSourceFactory, type RecordingStreamState } from "./recording-event-stream";
import { LivePanelResizeHandles } from "./resize-handles";
import { GlassThemeToggle, lookClasses, useSecondaryLook } from "./secondary-look";
import type { RecordingStatus } from "./secondary-requests";
import type { SecondarySession } from "./secondary-recording";
import { RECORDING_CONTROL_GRIP_TEXTS, WindowMoveGrip } from "./window-move-grip";
import { DRAG_REGION_ATTRIBUTE } from "../foundation";

export const CONTROL_WAVEFORM_BARS = 34;
const ROUTE_WARNING_TAIL = "録音と原音保存は継続しています。自動停止も別経路への自動切替もしていません。";

export type RecordingControlSurfaceProps = {
  recording: RecordingStatus | null;
  session: SecondarySession;
  meetingTitle: string | null;
  surfaceError: string | null;
  busy: boolean;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
  onContinueAfterEndReminder: () => void;
  onSnoozeEndReminder: () => void;
  sourceAction: string | null;
  onToggleSourceMute: (source: string, mute: boolean) => void;
  eventSourceFactory?: EventSourceFactory;
};

const hideControl = () => {
  if (desktopBridge.isDesktop()) desktopBridge.invoke("hide_live_panel", { panel: "control" }).catch(() => {});
};

export type ControlDerived = {
  paused: boolean;
  captureLost: boolean;
  partlyStopped: boolean;
  interrupted: boolean;
  microphone: { name: string; muted: boolean } | null;
  other: { name: string; muted: boolean } | null;
  bothMuted: boolean;
  route: { tone: "active" | "lost" | "waiting"; label: string } | null;
  routeWarning: string | null;
};

// What the bar shows of a recording and its event stream.
export function deriveControl(recording: RecordingStatus, stream: RecordingStreamState, now: number): ControlDerived {
  const sources = Object.entries(recording.sources ?? {});
  const failureCode = recording.failure?.code ?? "";
  const captureLost =
    stream.captureLoss !== null ||
    (sources.length > 0 && sources.every(([, source]) => source.state === "failed")) ||
    /capture|source|input|device/i.test(failureCode);
  const entry = (name: string | undefined) => {
    const source = name === undefined ? undefined : recording.sources?.[name];
    return name === undefined || !source ? null : { name, muted: source.intentional_mute === true };
  };
  const microphone = entry(sources.find(([name]) => name === "microphone")?.[0]);
  const other = entry(sources.find(([name]) => name !== "microphone")?.[0]);
  const monitor: ApplicationAudioRouteMonitor | null = validateRouteMonitor(recording.application_audio_route_monitor);
  const route =
    monitor?.status === "active"
      ? ({ tone: "active", label: "経路監視中" } as const)
      : monitor?.status === "lost"
        ? ({ tone: "lost", label: "経路ロスト" } as const)
        : monitor?.status === "stopped"
          ? ({ tone: "waiting", label: "監視停止" } as const)
          : null;
  const reasonText = monitor?.status === "lost" && monitor.reason ? ROUTE_MONITOR_REASONS[monitor.reason] : undefined;
  const diagnostics = recording.live.engine_diagnostics;
  const interruption = liveInterruption({
    meetingId: recording.meeting_id,
    pushedInterruption: stream.asrInterruption,
    lastError: recording.live.last_error,
    liveAvailable: recording.live.available,
    hasTokens: stream.transcripts.length > 0,
    decodedWindowsTotal: diagnostics?.decoded_windows_total,
    silentWindowsTotal: diagnostics?.silent_windows_total,
    silenceChunks: recording.audio_quality?.silence_chunks,
    now,
  });
  return {
    paused: /pause/.test(recording.state.toLowerCase()),
    captureLost,
    partlyStopped: !captureLost && sources.some(([, source]) => source.state === "failed"),
    interrupted: interruption !== null,
    microphone,
    other,
    bothMuted: microphone !== null && microphone.muted && (other === null || other.muted),
    route,
    routeWarning: reasonText ? reasonText + ROUTE_WARNING_TAIL : null,
  };
}

const twoDigits = (value: number) => String(value).padStart(2, "0");
export function formatDuration(durationUs: number): string {
  const seconds = Math.max(0, Math.floor(durationUs / 1_000_000));
  return `${twoDigits(Math.floor(seconds / 3600))}:${twoDigits(Math.floor((seconds % 3600) / 60))}:${twoDigits(seconds % 60)}`;
}

export function RecordingControlHeader({
  label,
  meetingTitle,
  look,
}: {
  label: string;
  meetingTitle: string | null;
  look: ReturnType<typeof useSecondaryLook>;
}) {
  const desktop = desktopBridge.isDesktop();
  return (
    <header className="pv-recording-overlay-header" {...(desktop ? { [DRAG_REGION_ATTRIBUTE]: "true" } : {})}>
      <span className="pv-recording-overlay-status">
        <span className={`pv-recording-overlay-dot ${label === "一時停止中" ? "paused" : "recording"}`} aria-hidden="true" />
        <span>{label}</span>
      </span>
      <WindowMoveGrip title="録音コントロール" texts={RECORDING_CONTROL_GRIP_TEXTS} />
      <span className="pv-recording-overlay-title">{meetingTitle ?? "会議中"}</span>
      <span
        className="pv-recording-overlay-share-state"
        role="status"
        aria-label="画面共有: 録音コントロールは共有画面に表示されます"
        title="録音コントロールは画面共有保護の対象外です。共有中もこの操作バーは表示されます。"
      >
        <Icon name="eye" size={14} />
        <span>共有に表示</span>
      </span>
      <GlassThemeToggle look={look.look} onToggle={look.toggleGlassTheme} className="pv-recording-overlay-theme-toggle" />
      <button type="button" className="pv-recording-overlay-close" aria-label="録音コントロールを閉じる" title="閉じる（録音は継続）" onClick={hideControl}>
        <Icon name="close" size={16} />
      </button>
    </header>
  );
}

function RouteWarning({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <section className="pv-recording-overlay-route-warning" role="alert" aria-label="BOTアプリ音声経路の警告">
      <strong>BOTのアプリ音声経路を確認してください</strong>
      <span>{text}</span>
    </section>
  );
}

export function RecordingControlSurface(props: RecordingControlSurfaceProps) {
  const { recording, meetingTitle, surfaceError, busy, sourceAction } = props;
  const look = useSecondaryLook();
  const active = recording?.active === true;
  const meetingId = recording?.meeting_id ?? null;
  const { state: stream } = recordingEventStream(meetingId, active, { factory: props.eventSourceFactory });
  const now = useWaveformClock(active ? (stream.waveform?.receivedAt ?? null) : null);
  const shownActive = useRef(false);
  useEffect(() => {
    if (active) shownActive.current = true;
    else if (shownActive.current) {
      shownActive.current = false;
      hideControl();
    }
  }, [active, meetingId]);

  const reminder = active && recording?.end_reminder?.state === "pending";
  const derived = active && recording ? deriveControl(recording, stream, now) : null;
  const overlayState = !active ? "idle" : reminder ? "end-reminder" : derived?.paused ? "paused" : "recording";
  const stateClass = !active ? "pv-recording-overlay-idle" : reminder ? "pv-recording-overlay-end-reminder" : `pv-recording-overlay-${overlayState}`;
  const classes = ["pv-recording-overlay", stateClass, ...lookClasses("pv-recording-overlay", look.look, "theme")];
  if (derived?.routeWarning) classes.push("has-route-warning");
  if (surfaceError) classes.push("has-surface-error");
  const label = !active ? "待機中" : reminder ? "録音継続中" : derived?.paused ? "一時停止中" : "録音中";

  return (
    <main className={classes.join(" ")} aria-label="録音コントロール" data-surface="recording-control" data-session-state={props.session} data-overlay-state={surfaceError ? "error" : overlayState}>
      <LivePanelResizeHandles panel="control" />
      <RecordingControlHeader label={label} meetingTitle={!active ? (meetingTitle ?? "VornAI Daruv") : meetingTitle} look={look} />
      {surfaceError && (
        <p className="pv-recording-overlay-error" role="alert">
          <Icon name="alert" size={14} />
          {surfaceError}
        </p>
      )}
      {!active || !recording || !derived ? (
        <IdleBody showLine={!surfaceError} />
      ) : reminder ? (
        <ReminderBody recording={recording} derived={derived} props={props} />
      ) : (
        <LiveBody recording={recording} derived={derived} stream={stream} now={now} busy={busy} sourceAction={sourceAction} props={props} />
      )}
    </main>
  );
}

function IdleBody({ showLine }: { showLine: boolean }) {
  return (
    <div className="pv-recording-overlay-idle-body">
      {showLine && (
        <p className="pv-recording-overlay-line">
          <Icon name="info" size={14} />
          進行中の録音はありません。
        </p>
      )}
      {desktopBridge.isDesktop() && (
        <button type="button" onClick={() => desktopBridge.invoke("focus_main_window").catch(() => {})}>
          <Icon name="externalLink" size={14} />
          メイン画面を開く
        </button>
      )}
    </div>
  );
}

function ReminderBody({ recording, derived, props }: { recording: RecordingStatus; derived: ControlDerived; props: RecordingControlSurfaceProps }) {
  return (
    <>
      <RouteWarning text={derived.routeWarning} />
      <section className="pv-recording-overlay-reminder" role="alert" aria-label="録音終了忘れの確認">
        <Icon name="clock" size={16} />
        <strong>この録音を終了しますか？</strong>
        <span>{recording.end_reminder?.reason === "application_ended" ? "選択した会議アプリが終了したようです。" : "30分以上、聞き取れる音声がありません。"}</span>
        <span>自動停止はしていません。</span>
        <div className="pv-recording-overlay-reminder-actions">
          <button type="button" className="stop" disabled={props.busy} onClick={props.onStop}>
            終了して保存
          </button>
          <button type="button" disabled={props.busy} onClick={props.onContinueAfterEndReminder}>
            続ける
          </button>
          <button type="button" disabled={props.busy} onClick={props.onSnoozeEndReminder}>
            10分後
          </button>
        </div>
      </section>
    </>
  );
}

function LiveBody({
  recording,
  derived,
  stream,
  now,
  busy,
  sourceAction,
  props,
}: {
  recording: RecordingStatus;
  derived: ControlDerived;
  stream: RecordingStreamState;
  now: number;
  busy: boolean;
  sourceAction: string | null;
  props: RecordingControlSurfaceProps;
}) {
  const wave = waveformLevels(stream.waveform, now, CONTROL_WAVEFORM_BARS);
  const capture = derived.captureLost
    ? (["lost", "停止"] as const)
    : derived.partlyStopped
      ? (["warning", "一部停止"] as const)
      : wave.stale
        ? (["waiting", "待機"] as const)
        : (["active", "PCM"] as const);
  const asr = derived.interrupted ? (["lost", "中断"] as const) : recording.live.available ? (["active", "LIVE"] as const) : (["waiting", "待機"] as const);
  const sourceBusy = (name: string) => sourceAction?.startsWith(name + ":") === true;
  const pauseBlocked = busy || Boolean(recording.failure) || derived.captureLost;
  return (
    <>
      <RouteWarning text={derived.routeWarning} />
      <div className="pv-recording-overlay-live">
        <div
          className="pv-recording-overlay-meter"
          role="img"
          aria-label={wave.stale ? "PCM音声を待っています" : "実PCMから受信した音声波形"}
          data-waveform-stale={wave.stale ? "true" : "false"}
        >
          {wave.levels.map((level, index) => (
            <span key={index} className="pv-recording-overlay-bar" style={{ height: `${Math.max(2, Math.round(2 + level * 31))}px` }} />
          ))}
        </div>
        <span className="pv-recording-overlay-duration">{formatDuration(recording.duration_us)}</span>
        <span className="pv-recording-overlay-badge" data-tone={capture[0]}>
          {"Capture " + capture[1]}
        </span>
        {derived.route && (
          <span className="pv-recording-overlay-badge" data-tone={derived.route.tone} aria-label="BOTアプリ音声経路">
            {"BOT " + derived.route.label}
          </span>
        )}
        <span className="pv-recording-overlay-badge" data-tone={asr[0]}>
          {"ASR " + asr[1]}
        </span>
      </div>
      <div className="pv-recording-overlay-mutes" role="group" aria-label="音声入力の個別ミュート">
        <button
          type="button"
          aria-pressed={derived.microphone?.muted === true}
          disabled={busy || derived.microphone === null}
          onClick={() => derived.microphone && props.onToggleSourceMute("microphone", !derived.microphone.muted)}
        >
          <Icon name="mic" size={14} />
          {sourceBusy("microphone") ? "変更中" : derived.microphone?.muted ? "マイク戻す" : "マイクOFF"}
        </button>
        {derived.other && (
          <button
            type="button"
            aria-pressed={derived.other.muted}
            disabled={busy}
            onClick={() => derived.other && props.onToggleSourceMute(derived.other.name, !derived.other.muted)}
          >
            <Icon name="wave" size={14} />
            {sourceBusy(derived.other.name) ? "変更中" : derived.other.muted ? "PC音声戻す" : "PC音声OFF"}
          </button>
        )}
        {derived.bothMuted && <span className="pv-recording-overlay-muted-note">両方ミュート中・録音継続</span>}
      </div>
      <div className="pv-recording-overlay-controls">
        <button
          type="button"
          aria-label={derived.paused ? "録音を再開" : "録音を一時停止"}
          disabled={pauseBlocked}
          onClick={derived.paused ? props.onResume : props.onPause}
        >
          <Icon name={derived.paused ? "play" : "pause"} size={14} />
          {derived.paused ? "再開" : "一時停止"}
        </button>
        <button type="button" className="stop" aria-label="録音を停止して原音を保存" disabled={busy} onClick={props.onStop}>
          <Icon name="stop" size={14} />
          {busy ? "保存中…" : "停止・保存"}
        </button>
      </div>
    </>
  );
}
