// The two live panel windows: the real-time translation of the stable transcript, or a real-time summary whose
// items lead back to the transcript in the main window. Both keep translations and a summary; a failure of either
// never touches the recording, and every text says so.
import { useMemo, useState } from "react";
import { desktopBridge, DRAG_REGION_ATTRIBUTE, Icon, readDisplaySettings, saveDisplaySettings, type DisplaySettings } from "../foundation";
import { CaptureProtectionBadge, captureProtectionWarning, CaptureProtectionWarning, captureProtectionWatch } from "./capture-protection";
import {
  segmentsFingerprint,
  stableSegments,
  summaryItemCount,
  summaryReady,
  translationOf,
  translationReady,
  type AssistantSegment,
  type SummaryItem,
} from "./live-assistant";
import { useAssistantStatus, useSummaryLoop, useTranslationLoop, type StatusCheck } from "./live-panel-loops";
import { LivePanelResizeHandles } from "./resize-handles";
import { GlassThemeToggle, lookClasses, useSecondaryLook } from "./secondary-look";
import type { RecordingStatus } from "./secondary-requests";
import type { SecondarySession } from "./secondary-recording";
import { panelGripTexts, WindowMoveGrip } from "./window-move-grip";

export const LIVE_EVIDENCE_EVENT = "vornai-live-evidence";
export const PANEL_LANGUAGES: ReadonlyArray<readonly [string, string]> = [
  ["en", "English"],
  ["ja", "日本語"],
  ["zh", "中文"],
  ["ko", "한국어"],
  ["es", "Español"],
  ["fr", "Français"],
  ["de", "Deutsch"],
];
export const SUMMARY_LANGUAGES = [PANEL_LANGUAGES[1]!, PANEL_LANGUAGES[0]!, ...PANEL_LANGUAGES.slice(2)];

const TEXTS = {
  updateFailed: "翻訳またはAI要点の更新に失敗しました。録音と保存は継続しています。",
  liveError: "文字起こしを更新できません。録音と保存は継続しています。",
  statusFailed: "ローカル補助機能の準備状態を確認できません。録音と保存は継続しています。",
  languageNotSaved: "要約言語をこの端末へ保存できませんでした。この録音中だけ変更します。",
};

export type LivePanelSurfaceProps = {
  recording: RecordingStatus | null;
  session: SecondarySession;
  fixedView: "translation" | "canvas";
  surfaceError: string | null;
};

const twoDigits = (value: number) => String(value).padStart(2, "0");
export const minutesSeconds = (startUs: number) => {
  const seconds = Math.max(0, Math.floor(startUs / 1_000_000));
  return `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(seconds % 60)}`;
};

function readLanguage(pick: (settings: DisplaySettings) => string): string {
  try {
    return pick(readDisplaySettings());
  } catch {
    return "";
  }
}

export function LivePanelSurface({ recording, session, fixedView, surfaceError }: LivePanelSurfaceProps) {
  const sessionReady = session === "ready";
  const panel = fixedView === "canvas" ? "summary" : "translation";
  const title = panel === "summary" ? "リアルタイム要約" : "リアルタイム翻訳";
  const look = useSecondaryLook();
  const capture = captureProtectionWatch();
  const check = useAssistantStatus();
  const [language, setLanguage] = useState(() => readLanguage((s) => s.realtimeTranslationLanguage) || "en");
  const [summaryLanguage, setSummaryLanguage] = useState(() => readLanguage((s) => s.realtimeSummaryLanguage) || "ja");
  const [display, setDisplay] = useState<"both" | "translated">("both");
  const [paused, setPaused] = useState(false);
  const [retry, setRetry] = useState(0);
  const [languageNotSaved, setLanguageNotSaved] = useState(false);
  const segments = useMemo(() => stableSegments(recording?.live.segments), [recording]);
  const fingerprint = useMemo(() => segmentsFingerprint(segments), [segments]);
  const translation = useTranslationLoop({
    meetingId: recording?.meeting_id ?? null,
    segments,
    fingerprint,
    language,
    paused,
    status: check.status,
    retry,
    onAccepted: check.markRunning,
  });
  const summary = useSummaryLoop({ segments, fingerprint, language: summaryLanguage, status: check.status, retry });
  const updateFailed = translation.failed || summary.failed;
  const liveError = typeof recording?.live.last_error === "string";
  const errorText = surfaceError ?? (updateFailed ? TEXTS.updateFailed : liveError ? TEXTS.liveError : check.failed ? TEXTS.statusFailed : null);
  const warningShown = capture !== null && captureProtectionWarning(capture) !== null;

  const classes = ["companion-shell", "companion-panel-only", `companion-panel-${panel}`, ...lookClasses("companion", look.look, "panel-theme")];
  if (warningShown) classes.push("companion-capture-protection-warning-visible");
  if (errorText) classes.push("companion-panel-error-visible");

  const retryUpdates = () => {
    translation.clearFailure();
    summary.clearFailure();
    setRetry((value) => value + 1);
  };
  const changeSummaryLanguage = (next: string) => {
    setSummaryLanguage(next);
    summary.reset();
    try {
      saveDisplaySettings({ ...readDisplaySettings(), realtimeSummaryLanguage: next as DisplaySettings["realtimeSummaryLanguage"] });
      setLanguageNotSaved(false);
    } catch {
      setLanguageNotSaved(true);
    }
  };

  return (
    <main className={classes.join(" ")} style={{ ["--companion-text-scale" as string]: 1 }} data-surface="live-panel" data-session-state={session} data-live-panel={panel}>
      <header className="companion-titlebar" {...{ [DRAG_REGION_ATTRIBUTE]: "true" }}>
        <h1 className="companion-title">{title}</h1>
        <WindowMoveGrip title={title} texts={panelGripTexts(title)} />
        {capture && <CaptureProtectionBadge status={capture} />}
        <GlassThemeToggle look={look.look} onToggle={look.toggleGlassTheme} className="companion-theme-toggle" />
        <button
          type="button"
          className="companion-close"
          aria-label={(panel === "summary" ? "要約" : "リアルタイム翻訳") + "を閉じる"}
          onClick={() => desktopBridge.invoke("hide_live_panel", { panel }).catch(() => {})}
        >
          <Icon name="close" size={16} />
        </button>
      </header>
      <CaptureProtectionWarning status={capture} />
      {panel === "translation" ? (
        <TranslationView
          segments={segments}
          recording={recording}
          check={check}
          language={language}
          onLanguage={setLanguage}
          display={display}
          onDisplay={setDisplay}
          paused={paused}
          onPause={() => setPaused((value) => !value)}
          cacheText={(segment) => translationOf(translation.cache, language, segment)}
          translating={translation.translating}
          failed={translation.failed || summary.failed}
          surfaceError={surfaceError}
        />
      ) : (
        <SummaryView
          segments={segments}
          recording={recording}
          sessionReady={sessionReady}
          check={check}
          language={summaryLanguage}
          onLanguage={changeSummaryLanguage}
          languageNotSaved={languageNotSaved}
          summary={summary}
          failed={updateFailed}
          surfaceError={surfaceError}
        />
      )}
      <LivePanelResizeHandles panel={panel} />
      {errorText && (
        <div className="companion-panel-error" role="alert" aria-label="ライブ画面のエラー">
          <p>{errorText}</p>
          {updateFailed && (
            <button type="button" onClick={retryUpdates}>
              更新を再試行
            </button>
          )}
        </div>
      )}
    </main>
  );
}

function FeaturePending({ check, name, pendingTitle, idleTitle, note }: { check: StatusCheck; name: string; pendingTitle: string; idleTitle: string; note: string }) {
  const downloading = check.status?.state === "downloading";
  const done = check.status?.downloaded_bytes ?? 0;
  const total = check.status?.download_total_bytes ?? 0;
  return (
    <div className="companion-feature-pending">
      <strong>{downloading ? pendingTitle : idleTitle}</strong>
      <p>{note}</p>
      {downloading && !check.failed ? (
        <progress aria-label={pendingTitle} value={total > 0 ? done : undefined} max={total > 0 ? total : undefined} />
      ) : downloading ? (
        <button type="button" onClick={check.recheck} disabled={check.checking}>
          {check.checking ? "状態を確認中…" : "状態を再確認"}
        </button>
      ) : (
        <button type="button" onClick={check.setup} disabled={check.checking}>
          {check.checking ? "準備を確認中…" : name}
        </button>
      )}
    </div>
  );
}

export function LanguageSelect({ label, ariaLabel, value, onChange, options }: { label: string; ariaLabel?: string; value: string; onChange: (value: string) => void; options: ReadonlyArray<readonly [string, string]> }) {
  return (
    <label className="companion-language">
      <span>{label}</span>
      <select aria-label={ariaLabel} value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map(([code, name]) => (
          <option key={code} value={code}>
            {name}
          </option>
        ))}
      </select>
    </label>
  );
}

function TranslationView(props: {
  segments: AssistantSegment[];
  recording: RecordingStatus | null;
  check: StatusCheck;
  language: string;
  onLanguage: (value: string) => void;
  display: "both" | "translated";
  onDisplay: (value: "both" | "translated") => void;
  paused: boolean;
  onPause: () => void;
  cacheText: (segment: AssistantSegment) => string | null;
  translating: boolean;
  failed: boolean;
  surfaceError: string | null;
}) {
  const { segments, check, translating, failed } = props;
  const ready = translationReady(check.status);
  const shown = segments.map((segment) => [segment, props.cacheText(segment)] as const).filter(([, text]) => text !== null) as Array<readonly [AssistantSegment, string]>;
  const busy = check.checking || translating;
  const state = props.surfaceError || failed || check.failed ? "error" : busy ? "processing" : shown.length > 0 ? "content" : ready ? "waiting" : "setup";
  const count = props.recording?.live.stable_segments_total ?? segments.length;
  const line = failed
    ? "更新に失敗"
    : check.failed
      ? "準備状態の確認に失敗"
      : props.paused
        ? "一時停止"
        : busy
          ? "準備中"
          : shown.length > 0
            ? `${count}件を表示`
            : ready
              ? "発言待ち"
              : "未準備";
  const copy = () => {
    void navigator.clipboard?.writeText(shown.map(([, text]) => text).join("\n")).catch(() => {});
  };
  return (
    <section className="companion-translation" aria-label="リアルタイム翻訳" aria-busy={busy} data-panel-state={state}>
      <p className="pv-visually-hidden" role="status">
        {"翻訳の状態: " + line}
      </p>
      <div className="companion-language-row">
        <span>原文を自動判定</span>
        <LanguageSelect label="翻訳先" value={props.language} onChange={props.onLanguage} options={PANEL_LANGUAGES} />
      </div>
      <div className="companion-translation-controls" role="group" aria-label="翻訳表示">
        <button type="button" aria-pressed={props.display === "both"} onClick={() => props.onDisplay("both")}>
          原文と翻訳
        </button>
        <button type="button" aria-pressed={props.display === "translated"} onClick={() => props.onDisplay("translated")}>
          翻訳のみ
        </button>
        <button type="button" onClick={props.onPause}>
          {props.paused ? "翻訳を再開" : "翻訳を一時停止"}
        </button>
        <button type="button" disabled={shown.length === 0} onClick={copy}>
          コピー
        </button>
      </div>
      {shown.length > 0 && (!ready || failed || check.failed) && (
        <p className="companion-stale">
          {failed || check.failed ? "最新の翻訳を更新できません。最後に確認できた翻訳を表示しています。" : "保存済みの翻訳を表示しています。ライブ更新は未準備です。"}
        </p>
      )}
      {!ready && shown.length === 0 ? (
        <FeaturePending
          check={check}
          name="翻訳機能を準備"
          pendingTitle="翻訳機能を準備中"
          idleTitle="翻訳機能は未準備です"
          note="準備が完了した機能だけを表示します。利用可能になるまで、字幕と録音はそのまま続けられます。"
        />
      ) : shown.length > 0 ? (
        <ol className="companion-translation-list">
          {shown.map(([segment, text]) => (
            <li key={segment.segment_key} className="companion-translation-entry">
              <span className="companion-speaker">{(segment.speaker_ids ?? []).filter((id) => id.trim() !== "").join(" + ") || "話者未確定"}</span>
              <span className="companion-time">{minutesSeconds(segment.start_us)}</span>
              {props.display === "both" && <p className="companion-source">{segment.text}</p>}
              <p className="companion-translated">{text}</p>
            </li>
          ))}
        </ol>
      ) : (
        <p className="companion-empty">{translating ? "翻訳しています…" : "安定した発言を待っています…"}</p>
      )}
    </section>
  );
}

export function EvidenceList({ meetingId, title, items, empty }: { meetingId: string | null; title: string; items: SummaryItem[]; empty: string }) {
  const open = (segmentKey: string) => {
    desktopBridge
      .emit(LIVE_EVIDENCE_EVENT, { meetingId, segmentKey })
      .catch(() => {})
      .then(() => desktopBridge.invoke("focus_main_window"))
      .catch(() => {});
  };
  return (
    <section className="companion-evidence-list">
      <h2>{title}</h2>
      {items.length === 0 ? (
        <p className="companion-empty">{empty}</p>
      ) : (
        <ul>
          {items.map((item, index) => (
            <li key={index}>
              <button type="button" onClick={() => open(item.evidence[0]!)}>
                <span>{item.text}</span>
                <small>{item.evidence.length}件の発言 · クリックで原文</small>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

type Cell = { state: string; value: string };

export function pipelineCells(input: {
  recording: RecordingStatus | null;
  sessionReady: boolean;
  stableCount: number;
  summaryReady: boolean;
  summaryItems: number;
  checking: boolean;
  downloading: boolean;
}): { capture: Cell; asr: Cell; summary: Cell } {
  const { recording } = input;
  const recordingNow = recording?.active === true;
  const capture: Cell = recording
    ? recordingNow
      ? { state: "active", value: "録音中" }
      : { state: "ready", value: "原音保存済み" }
    : { state: "waiting", value: input.sessionReady ? "待機中" : "接続中" };
  const live = recording?.live;
  const diagnostics = live?.engine_diagnostics;
  const slow =
    typeof diagnostics?.decode_duration_ms_p95 === "number" &&
    typeof diagnostics.window_seconds === "number" &&
    diagnostics.decode_duration_ms_p95 > diagnostics.window_seconds * 1_000;
  const asr: Cell =
    typeof live?.last_error === "string"
      ? { state: "warning", value: "中断" }
      : slow
        ? { state: "warning", value: "処理遅延" }
        : live?.available
          ? input.stableCount > 0
            ? { state: "active", value: `${input.stableCount}件更新` }
            : { state: "waiting", value: (diagnostics?.silent_windows_total ?? 0) > 0 ? "無音を除外" : recordingNow ? "音声待ち" : "準備済み" }
          : recordingNow
            ? { state: "warning", value: "録音のみ" }
            : { state: "waiting", value: "未準備" };
  const summary: Cell = input.summaryReady
    ? input.summaryItems > 0
      ? { state: "active", value: `${input.summaryItems}件更新` }
      : { state: "waiting", value: "発言待ち" }
    : input.checking || input.downloading
      ? { state: "active", value: "準備中" }
      : { state: "warning", value: "未準備" };
  return { capture, asr, summary };
}

function SummaryView(props: {
  segments: AssistantSegment[];
  recording: RecordingStatus | null;
  sessionReady: boolean;
  check: StatusCheck;
  language: string;
  onLanguage: (value: string) => void;
  languageNotSaved: boolean;
  summary: ReturnType<typeof useSummaryLoop>;
  failed: boolean;
  surfaceError: string | null;
}) {
  const { check, summary } = props;
  const ready = summaryReady(check.status);
  const busy = check.checking || summary.summarizing;
  const items = summaryItemCount(summary.summary);
  const state = props.surfaceError || props.failed || check.failed ? "error" : busy ? "processing" : ready ? "content" : "setup";
  const line = props.failed ? "更新に失敗" : check.failed ? "準備状態の確認に失敗" : busy ? "準備中" : ready ? `${items}件を表示` : "未準備";
  const cells = pipelineCells({
    recording: props.recording,
    sessionReady: props.sessionReady,
    stableCount: props.segments.length,
    summaryReady: ready,
    summaryItems: items,
    checking: check.checking,
    downloading: check.status?.state === "downloading",
  });
  const meetingId = props.recording?.meeting_id ?? null;
  return (
    <section className="companion-canvas" aria-label="リアルタイム要約" aria-busy={busy} data-panel-state={state}>
      <p className="pv-visually-hidden" role="status">
        {"AI要点の状態: " + line}
      </p>
      <div className="companion-canvas-heading">
        <h2>リアルタイム要約</h2>
        <span>会議の現在地</span>
        <span>{ready ? "根拠付きで自動更新" : "未準備"}</span>
      </div>
      <div className="companion-language-row">
        <span>選択した言語で要約</span>
        <LanguageSelect label="要約言語" ariaLabel="リアルタイム要約の言語" value={props.language} onChange={props.onLanguage} options={SUMMARY_LANGUAGES} />
      </div>
      {props.languageNotSaved && <p className="companion-note">{TEXTS.languageNotSaved}</p>}
      <ul className="companion-pipeline" aria-label="録音・文字起こし・要約の状態">
        {(
          [
            ["Capture", cells.capture],
            ["ASR", cells.asr],
            ["要約", cells.summary],
          ] as const
        ).map(([name, cell]) => (
          <li key={name} data-state={cell.state}>
            <span>{name}</span>
            <strong>{cell.value}</strong>
          </li>
        ))}
      </ul>
      {ready ? (
        <>
          <EvidenceList
            meetingId={meetingId}
            title="要点"
            items={summary.summary.points}
            empty={summary.summarizing ? "AIが整理しています…" : "安定した発言を待っています。"}
          />
          <EvidenceList meetingId={meetingId} title="決定" items={summary.summary.decisions} empty="まだ明示された決定はありません。" />
          <EvidenceList meetingId={meetingId} title="次のアクション" items={summary.summary.actions} empty="担当や期限を含む発言を待っています。" />
          <EvidenceList meetingId={meetingId} title="注意・リスク" items={summary.summary.risks} empty="現在、明示されたリスクはありません。" />
        </>
      ) : (
        <FeaturePending
          check={check}
          name="AI要点を準備"
          pendingTitle="AI要点を準備中"
          idleTitle="AI要点は未準備です"
          note="準備が完了した機能だけを表示します。未確認の内容を要点として断定しません。"
        />
      )}
    </section>
  );
}
