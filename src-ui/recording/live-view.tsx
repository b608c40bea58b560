// The live view of an active recording: title bar, status, waveform, cells, banners, transcript, mute, end
// reminder, markers and controls. Nothing here stops or changes the recording because of a failure it shows.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  desktopBridge,
  DRAG_REGION_ATTRIBUTE,
  followHostEvent,
  isRecord,
  localApiRequest,
  ProductMark,
  WordMark,
  type DisplaySettings,
} from "../foundation";
import { recordingEventStream, useWaveformClock, waveformLevels, liveInterruption, type EventSourceFactory } from "../secondary";
import {
  asrCell,
  botRouteCell,
  captureCell,
  captureLoss as captureLossOf,
  failedSources,
  failureFingerprint,
  otherSourceName,
  sourceLabel,
  transitionSentences,
  veryLowInput,
} from "./live-cells";
import { newMarkerId, readLiveMarkers, writeLiveMarkers, type LiveMarker } from "./live-markers";
import { LiveAssistantTabs, type SummaryCell } from "./live-assistant-tabs";
import { LiveWindowButtons, type LiveWindowOperations } from "./live-window-buttons";
import { clockText, durationText, politeLine, pushedRows, speakerNumbers, transcriptRows, type TranscriptRow } from "./live-transcript";
import { isLiveSegment, isPaused, ROUTE_MONITOR_REASONS, type LiveSegment, type RecordingStatus } from "./recording-status";

export type LiveRecordingViewProps = {
  recording: RecordingStatus;
  title: string;
  busy: boolean;
  sourceBusy: string | null;
  error: string;
  notice: string;
  onDismissNotice: () => void;
  liveTranscription: boolean;
  display: DisplaySettings;
  onControl: (action: "pause" | "resume" | "stop") => void;
  onEndReminder: (answer: "continue" | "snooze") => void;
  onToggleMute: (source: string, mute: boolean) => void;
  onRetryCapture: () => Promise<void>;
  onRecordingStatus?: (status: RecordingStatus) => void;
  onOpenMicrophoneSettings: () => void;
  eventSourceFactory?: EventSourceFactory;
  now?: () => number;
} & LiveWindowOperations;

const MARKERS_SAVE_FAILED = "マーカーをこの端末へ保存できませんでした。録音と原音保存は継続しています。";
const REMINDER_REASONS: Record<string, string> = { application_ended: "選択した会議アプリが、再接続を試した後も終了したままです。" };

// A row is drawn again only when what it shows changed: a poll rebuilds every row record, so identity says nothing.
type RowProps = { row: TranscriptRow; speaker: number | undefined; meetingId: string };
function sameRow(a: RowProps, b: RowProps): boolean {
  const x = a.row;
  const y = b.row;
  return (
    a.speaker === b.speaker &&
    a.meetingId === b.meetingId &&
    x.key === y.key &&
    x.text === y.text &&
    x.startUs === y.startUs &&
    x.pushed === y.pushed &&
    x.final === y.final &&
    x.endpointDetected === y.endpointDetected &&
    x.keys.join(" ") === y.keys.join(" ") &&
    x.languages.join(" ") === y.languages.join(" ")
  );
}

// Each row names its meeting, so that an evidence press for another meeting finds nothing to scroll to.
const Row = memo(function Row({ row, speaker, meetingId }: RowProps) {
  const speakerText = speaker !== undefined ? `話者${speaker}` : row.pushed ? "話者確認中" : "確定字幕";
  return (
    <li id={"live-" + row.key} data-meeting-id={meetingId} data-segment-keys={row.keys.join(" ")} className={`pv-live-row speaker-${(speaker ?? 0) % 4}`} tabIndex={-1}>
      <header>
        <span className="pv-live-speaker">{speakerText}</span>
        {row.languages.length > 0 && <span>{row.languages.join(" / ").toUpperCase()}</span>}
        {row.endpointDetected && <span>発話確定</span>}
        <time>{clockText(row.startUs)}</time>
        {row.pushed && <span className="pv-live-state">{row.final ? "LIVE・確定" : "LIVE・修正中"}</span>}
      </header>
      <p>
        {row.text}
        {row.pushed && !row.final && <span className="pv-live-cursor" aria-hidden="true" />}
      </p>
    </li>
  );
}, sameRow);

export function LiveRecordingView(props: LiveRecordingViewProps) {
  const { recording } = props;
  const meetingId = recording.meeting_id;
  const now = props.now ?? Date.now;
  const stream = recordingEventStream(meetingId, recording.active, { factory: props.eventSourceFactory });
  const pushed = stream.state;
  const tick = useWaveformClock(pushed.waveform?.receivedAt ?? null, now);
  const [evidence, setEvidence] = useState<LiveSegment | null>(null);
  const [markers, setMarkers] = useState<LiveMarker[]>(() => readLiveMarkers(meetingId));
  const [markerError, setMarkerError] = useState("");
  const [menu, setMenu] = useState<"markers" | "more" | null>(null);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [retrying, setRetrying] = useState(false);
  const [summaryCell, setSummaryCell] = useState<SummaryCell | null>(null);
  const markerButton = useRef<HTMLButtonElement>(null);
  const moreButton = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLOListElement>(null);

  useEffect(() => {
    setMarkers(readLiveMarkers(meetingId));
    setMarkerError("");
    setEvidence(null);
    setMenu(null);
  }, [meetingId]);

  const segments = recording.live?.segments ?? [];
  const stableKeys = useMemo(() => new Set(segments.filter((segment) => segment.state === "stable").map((segment) => segment.segment_key)), [segments]);
  const rows = useMemo(() => {
    if (!props.liveTranscription) return [];
    const base = evidence && !stableKeys.has(evidence.segment_key) ? [...segments, evidence] : segments;
    return transcriptRows(base, props.display.transcriptLayout);
  }, [segments, evidence, stableKeys, props.liveTranscription, props.display.transcriptLayout]);
  const pushedList = useMemo(() => (props.liveTranscription ? pushedRows(pushed.transcripts, stableKeys) : []), [pushed.transcripts, stableKeys, props.liveTranscription]);
  const speakers = useMemo(() => speakerNumbers(recording.live?.stable_speaker_order, segments), [recording.live?.stable_speaker_order, segments]);

  // Evidence focus: a key from the summary panel or a question; a segment not shown yet is fetched once. The row is
  // looked for once the render that holds it is committed: a fetched row exists only from then on, and the next
  // frame, where the look used to be, can come before that render.
  const [focusing, setFocusing] = useState<{ key: string } | null>(null);
  const focusSegment = useCallback(
    async (key: string) => {
      if (!stableKeys.has(key)) {
        try {
          const answer = await localApiRequest(`/api/v1/recordings/${encodeURIComponent(meetingId)}/live-segments/${encodeURIComponent(key)}`);
          if (isLiveSegment(answer) && answer.segment_key === key && answer.segment_key.length <= 512 && answer.state === "stable") setEvidence(answer);
        } catch {
          return;
        }
      }
      setFocusing({ key });
    },
    [meetingId, stableKeys],
  );
  useEffect(() => {
    if (!focusing) return;
    const { key } = focusing;
    const element =
      document.getElementById("live-" + key) ??
      [...(listRef.current?.querySelectorAll<HTMLElement>("[data-segment-keys]") ?? [])].find((row) => row.dataset.segmentKeys?.split(" ").includes(key)) ??
      null;
    element?.scrollIntoView?.({ behavior: "smooth", block: "center" });
    element?.focus({ preventScroll: true });
  }, [focusing]);
  // One subscription per meeting: focusSegment changes with every status read, and following it anew each time left a
  // gap, between the old subscription's end and the host's answer to the new one, in which a press was lost.
  const focusSegmentNow = useRef(focusSegment);
  focusSegmentNow.current = focusSegment;
  useEffect(() => {
    if (!desktopBridge.isDesktop()) return;
    return followHostEvent("vornai-live-evidence", (payload) => {
      // A press that names no meeting is followed too; one that names another meeting is not.
      if (isRecord(payload) && (payload.meetingId === undefined || payload.meetingId === meetingId) && typeof payload.segmentKey === "string")
        void focusSegmentNow.current(payload.segmentKey);
    });
  }, [meetingId]);

  // Menus: one open at a time; Escape or a press outside closes it and gives the focus back to its button.
  useEffect(() => {
    if (!menu) return;
    const button = menu === "markers" ? markerButton.current : moreButton.current;
    const close = () => {
      setMenu(null);
      button?.focus();
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && close();
    const onPointer = (event: PointerEvent | MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (menuRef.current?.contains(target) || button?.contains(target))) return;
      close();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("mousedown", onPointer);
    menuRef.current?.querySelector<HTMLElement>("button")?.focus();
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("mousedown", onPointer);
    };
  }, [menu]);

  const saveMarkers = (next: LiveMarker[]) => {
    const kept = next.slice(-500);
    setMarkers(kept);
    try {
      writeLiveMarkers(meetingId, kept);
      setMarkerError("");
    } catch {
      setMarkerError(MARKERS_SAVE_FAILED);
    }
  };
  const addMarker = (definition: { id: string; label: string; tone: LiveMarker["tone"] }) => {
    saveMarkers([
      ...markers,
      {
        id: newMarkerId(),
        meetingId,
        definitionId: definition.id,
        label: definition.label,
        tone: definition.tone,
        atUs: Math.max(0, Math.round(recording.duration_us ?? 0)),
        createdAt: new Date(now()).toISOString(),
      },
    ]);
    const button = menu === "markers" ? markerButton.current : moreButton.current;
    setMenu(null);
    button?.focus();
  };

  const loss = captureLossOf(recording, pushed.captureLoss);
  const interruption = liveInterruption({
    meetingId,
    pushedInterruption: pushed.asrInterruption,
    lastError: recording.live?.last_error,
    liveAvailable: recording.live?.available === true,
    hasTokens: rows.length + pushedList.length > 0,
    decodedWindowsTotal: recording.live?.engine_diagnostics?.decoded_windows_total,
    silentWindowsTotal: recording.live?.engine_diagnostics?.silent_windows_total,
    silenceChunks: recording.audio_quality?.silence_chunks,
    now: tick,
  });
  const wave = waveformLevels(pushed.waveform, tick);
  const waveAge = pushed.waveform ? Math.max(0, tick - pushed.waveform.receivedAt) : null;
  const liveWave = pushed.waveform !== null && !wave.stale;
  const asr = asrCell({ liveOn: props.liveTranscription, interruption, status: recording, hasRows: rows.length + pushedList.length > 0, connection: pushed.connection, liveWaveform: liveWave });
  const capture = captureCell(recording, loss, liveWave ? waveAge : null);
  const route = botRouteCell(recording);
  const monitor = recording.application_audio_route_monitor;
  const failedNames = failedSources(recording);
  const fingerprint = failureFingerprint(recording);
  const sources = recording.sources ?? {};
  const otherName = otherSourceName(recording);
  const mutedCount = Object.values(sources).filter((source) => source.intentional_mute).length;
  const allMuted = Object.keys(sources).length > 0 && mutedCount === Object.keys(sources).length;
  const paused = isPaused(recording);
  const reminder = recording.end_reminder?.state === "pending" ? recording.end_reminder : null;
  const lowInput = veryLowInput(recording, loss);
  const transitions = transitionSentences(recording);
  const liveUsable = props.liveTranscription && !asr.engineUnavailable;
  const polite = politeLine({ stableCount: stableKeys.size, pushed: pushedList, rows: [...rows, ...pushedList], liveUsable, active: recording.active });
  const showReconnect = props.liveTranscription && !!interruption?.retryable && !["capture_lost", "engine_disabled"].includes(interruption.reason) && pushed.connection !== "unsupported";

  const soundSettings = desktopBridge.isDesktop() ? (
    <button type="button" onClick={() => void desktopBridge.invoke("open_windows_sound_settings", {}).catch(() => {})}>
      音声設定
    </button>
  ) : (
    <button type="button" disabled title="この環境では音声設定をアプリから開けません">
      音声設定
    </button>
  );
  const retry = async () => {
    if (retrying) return;
    setRetrying(true);
    stream.reconnect();
    try {
      await props.onRetryCapture();
    } finally {
      setRetrying(false);
    }
  };

  const inputHelp = (retryDisabled: boolean) => (
    <>
      <button type="button" disabled={retryDisabled || retrying} onClick={() => void retry()}>
        {retrying ? "確認中…" : "再試行"}
      </button>
      <button type="button" onClick={props.onOpenMicrophoneSettings}>
        マイク設定
      </button>
      {soundSettings}
    </>
  );

  const markerMenu = (
    <div className="pv-menu" role="menu" ref={menuRef}>
      <p>現在位置にマーカー</p>
      {props.display.markerDefinitions.length === 0 ? (
        <p>カスタマイズでマーカーを追加すると、ここから時刻付きで保存できます。</p>
      ) : (
        props.display.markerDefinitions.map((definition) => (
          <button key={definition.id} type="button" role="menuitem" className={`tone-${definition.tone}`} onClick={() => addMarker(definition)}>
            {definition.label} <time>{durationText(recording.duration_us)}</time>
          </button>
        ))
      )}
    </div>
  );

  return (
    <section
      className={`pv-live-view theme-${props.display.theme} font-${props.display.fontFamily} density-${props.display.density} note-${props.display.noteFontSize} glass-${props.display.liquidGlassTransparency}`}
      data-meeting={meetingId}
      aria-label="録音中"
    >
      <header className="pv-live-titlebar" {...{ [DRAG_REGION_ATTRIBUTE]: "true" }}>
        <ProductMark />
        <WordMark />
        <h1>{props.title + " · " + (recording.processing_mode === "vornai_vizez_ai" ? "VornAI Daruv AI" : "ローカル処理")}</h1>
      </header>
      <p className="pv-live-status" role="status">
        <span>{paused ? "一時停止中" : "録音中"}</span> <time>{durationText(recording.duration_us)}</time>{" "}
        <span>{speakers.size > 0 ? `話者 ${speakers.size}名を検出` : "確認中"}</span>
        {summaryCell && (
          <span className="pv-live-status-cell" data-cell="summary">
            <span className="pv-live-status-name">要約</span> <strong>{summaryCell.label}</strong> <small>{summaryCell.small}</small>
          </span>
        )}
      </p>
      <div
        className="pv-live-waveform"
        role="img"
        data-live={liveWave ? "true" : "false"}
        aria-label={allMuted ? "すべての音声入力をミュート中です。録音は継続しています" : liveWave ? "実PCMから受信した音声波形" : "PCM音声を待っています"}
      >
        {wave.levels.map((level, index) => (
          <span key={index} className="pv-wave-bar" style={{ height: `${Math.max(3, Math.round(3 + 25 * level))}px` }} />
        ))}
      </div>
      <div className="pv-live-cells">
        <div className="pv-live-cell" data-cell="capture">
          <strong>{capture.label}</strong>
          <small>{capture.small}</small>
        </div>
        {route && (
          <div className="pv-live-cell" data-cell="route">
            <strong>{route.label}</strong>
            <small>{route.small}</small>
          </div>
        )}
        <div className="pv-live-cell" data-cell="asr">
          <strong>{asr.label}</strong>
          <small>{asr.small}</small>
          <p>{asr.guidance + " " + (interruption ? "録音と原音保存はこの状態に依存せず継続します。" : "Capture・ASR・要約は独立して動作します。")}</p>
          {showReconnect && (
            <button type="button" onClick={stream.reconnect} disabled={pushed.connection === "connecting"}>
              {pushed.connection === "connecting" ? "再接続中…" : "LIVEを再接続"}
            </button>
          )}
        </div>
      </div>
      <div className="pv-live-banners">
        {props.error && (
          <div className="pv-message error" role="alert" data-banner="error">
            {props.error}
          </div>
        )}
        {props.notice && (
          <div className="pv-message notice" role="status" data-banner="notice">
            <span>{props.notice}</span>
            <button type="button" onClick={props.onDismissNotice} aria-label="お知らせを閉じる">
              ×
            </button>
          </div>
        )}
        {recording.failure && !loss && (
          <div className="pv-message error" data-banner="failure">
            <strong>録音状態を確認してください</strong>
            <span>{recording.failure.detail ?? ""}</span>
            <span>{recording.failure.recoverable ? "保存済み範囲から復旧できます。" : "安全に終了してください。"}</span>
          </div>
        )}
        {monitor?.status === "lost" && monitor.reason && (
          <div className="pv-message warning" data-banner="route">
            <strong>BOTのアプリ音声経路を確認してください</strong>
            <span>{ROUTE_MONITOR_REASONS[monitor.reason]}</span>
            <span>録音と原音保存は継続しています。自動停止も別経路への自動切替もしていません。</span>
          </div>
        )}
        {reminder && (
          <div className="pv-message warning" data-banner="end-reminder">
            <strong>この録音を終了しますか？</strong>
            <span>{REMINDER_REASONS[reminder.reason ?? ""] ?? "30分以上、聞き取れる音声がありません。無音だけでは会議終了と断定しません。"}</span>
            <span>録音は現在も継続中です。自動停止はしません。</span>
            <button type="button" disabled={props.busy} onClick={() => props.onControl("stop")}>
              録音を終了して保存
            </button>
            <button type="button" disabled={props.busy} onClick={() => props.onEndReminder("continue")}>
              録音を続ける
            </button>
            <button type="button" disabled={props.busy} onClick={() => props.onEndReminder("snooze")}>
              10分後に知らせる
            </button>
          </div>
        )}
        {loss && (
          <div className="pv-message error" data-banner="capture-loss">
            <strong>{sourceLabel(loss.source) + "の取得が止まりました"}</strong>
            <span>{loss.detail}</span>
            <span>録音停止と原音保存はこの警告やLIVEイベントに依存せず利用できます。</span>
            {inputHelp(!loss.retryable)}
          </div>
        )}
        {!recording.failure && !loss && failedNames.length > 0 && dismissed !== fingerprint && (
          <div className="pv-message warning" data-banner="partial-failure">
            <strong>一部の音声入力が停止しました</strong>
            <span>{failedNames.map(sourceLabel).join("・") + "を取得できません。残りの音声は保存を継続します。"}</span>
            <span>停止後、取得できた各原トラックを確認できます。</span>
            {inputHelp(false)}
            <button type="button" aria-label="警告を閉じる" onClick={() => setDismissed(fingerprint)}>
              ×
            </button>
          </div>
        )}
        {transitions.length > 0 && (
          <div className="pv-message notice" data-banner="transitions">
            {transitions.join("")}
          </div>
        )}
        {lowInput && (
          <div className="pv-message warning" data-banner="very-low">
            <strong>{lowInput.title}</strong>
            <span>{lowInput.body}</span>
          </div>
        )}
      </div>
      <div className="pv-live-controls">
        <button type="button" disabled={props.busy || !!recording.failure || !!loss} onClick={() => props.onControl(paused ? "resume" : "pause")}>
          {paused ? "再開" : "一時停止"}
        </button>
        <button type="button" className="danger" disabled={props.busy} onClick={() => props.onControl("stop")}>
          {props.busy ? "保存中" : "停止"}
        </button>
        <button type="button" disabled={props.sourceBusy !== null} onClick={() => props.onToggleMute("microphone", !sources.microphone?.intentional_mute)}>
          {props.sourceBusy === "microphone" ? "変更中…" : sources.microphone?.intentional_mute ? "マイクを戻す" : "マイクをミュート"}
        </button>
        {otherName && (
          <button type="button" disabled={props.sourceBusy !== null} onClick={() => props.onToggleMute(otherName, !sources[otherName]?.intentional_mute)}>
            {props.sourceBusy === otherName ? "変更中…" : sources[otherName]?.intentional_mute ? "PC音声を戻す" : "PC音声をミュート"}
          </button>
        )}
        <small>{mutedCount === 0 ? "マイクとPC音声は別々に操作できます" : allMuted ? "両方ミュート中・録音は停止しません" : `${mutedCount}入力をミュート中・他の音声は保存継続`}</small>
        <div className="pv-menu-anchor">
          <button type="button" ref={markerButton} aria-haspopup="menu" aria-expanded={menu === "markers"} onClick={() => setMenu(menu === "markers" ? null : "markers")}>
            マーカー
          </button>
          {menu === "markers" && markerMenu}
        </div>
        <div className="pv-menu-anchor">
          <button type="button" ref={moreButton} aria-haspopup="menu" aria-expanded={menu === "more"} onClick={() => setMenu(menu === "more" ? null : "more")}>
            その他
          </button>
          {menu === "more" && markerMenu}
        </div>
      </div>
      <LiveWindowButtons {...props} />
      <div className="pv-live-markers" aria-label="マーカー">
        <span>{`${markers.length}件・この会議に保存`}</span>
        {markerError && <span role="alert">{markerError}</span>}
        <ul>
          {markers.slice(-12).map((marker) => (
            <li key={marker.id} className={`tone-${marker.tone}`}>
              {marker.label} <time>{durationText(marker.atUs)}</time>
              <button type="button" aria-label={`${marker.label}のマーカーを削除`} onClick={() => saveMarkers(markers.filter((kept) => kept.id !== marker.id))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      </div>
      <p className="pv-visually-hidden" aria-live="polite">
        {polite}
      </p>
      <LiveAssistantTabs recording={recording} display={props.display} focusRequest={focusing} onFocusSegment={(key) => void focusSegment(key)} onOpenFloatingPanel={props.onOpenFloatingPanel} onRecordingStatus={props.onRecordingStatus} onSummaryCell={setSummaryCell} transcript={rows.length + pushedList.length === 0 ? (
        <div className="pv-live-empty">
          <strong>
            {!props.liveTranscription
              ? "リアルタイム文字起こしはオフです"
              : asr.engineUnavailable
                ? "録音中です。LIVE文字起こしは利用できません"
                : interruption
                  ? "LIVE文字起こしが中断しました"
                  : "音声を待っています"}
          </strong>
          <p>
            {!props.liveTranscription
              ? "録音と原音保存は継続しています。次回の録音から表示するには、設定の「文字起こし・AI」でオンにしてください。"
              : interruption
                ? interruption.detail + " 原音保存は継続しています。"
                : asr.engineUnavailable
                  ? "原音は保存中です。停止後にFINAL文字起こしを実行できます。"
                  : "安定した字幕またはpush tokenが届くと、ここに表示されます。"}
          </p>
        </div>
      ) : (
        <>
          {liveUsable && (
            <p className="pv-live-note">
              <strong>LIVEは暫定表示</strong> <span>後続の文脈で自動修正します。</span> <span>停止後にFINALで補正</span>
            </p>
          )}
          <ol className="pv-live-transcript" ref={listRef} aria-label="LIVE字幕">
            {[...rows, ...pushedList].map((row) => (
              <Row key={(row.pushed ? "pushed:" : "") + row.key} row={row} speaker={row.speaker ? speakers.get(row.speaker) : undefined} meetingId={meetingId} />
            ))}
          </ol>
        </>
      )} />
    </section>
  );
}
