// The live view's translation, summary and questions, as tabs beside the transcript. They run on the local
// assistant with the live panels' rules; switching them never touches the capture, and in the managed processing
// mode the translation switch also changes the recording's own live translation at the local core.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import {
  isRecord,
  localApiRequest,
  localApiRequestWithin,
  readDisplaySettings,
  readTranscriptionProcessingSettings,
  saveDisplaySettings,
  type DisplaySettings,
} from "../foundation";
import {
  contextReadiness,
  meetingAssistantRequest,
  minutesSeconds,
  LanguageSelect,
  PANEL_LANGUAGES,
  SUMMARY_LANGUAGES,
  QUESTION_WINDOW,
  questionsReady,
  repeatsTranscript,
  segmentsFingerprint,
  speakerText,
  stableSegments,
  summaryReady,
  translationOf,
  translationReady,
  useAssistantStatus,
  useSummaryLoop,
  useTranslationLoop,
  type AssistantSegment,
  type SummaryItem,
} from "../secondary";
import { checkRecordingStatus, type RecordingStatus } from "./recording-status";
import { initialPaneLayout, paneTexts, readStoredPaneSizes, storePaneSize, writePaneSizes, type PaneLayout, type SizedPane } from "./live-pane-layout";
import { LivePaneBoard, usePaneLayout } from "./live-panes";
import { SavedQuestionsPanel } from "./saved-questions-panel";

const TABS = [
  ["transcript", "文字起こし"],
  ["translation", "翻訳"],
  ["summary", "要約"],
  ["questions", "AIに質問"],
] as const;
type Tab = (typeof TABS)[number][0];
const SECTION_TITLES = [
  ["points", "要点"],
  ["decisions", "決定"],
  ["actions", "次のアクション"],
  ["risks", "注意・リスク"],
] as const;
const LENGTH_ITEMS: Record<string, number> = { short: 2, standard: 3, detailed: 6 };
const QUESTION_LIMIT = 2_000;
export const SUGGESTED_QUESTIONS = ["今日のアジェンダの要点は何ですか？", "決定事項と担当者を教えてください。", "次のステップは何ですか？", "リスクや懸念点はありますか？"];

export const LIVE_ASSISTANT_TEXTS = {
  switchFailed: "翻訳の接続を切り替えられませんでした。変更前の状態で録音を継続しています。",
  switchFailedPane: "翻訳の接続を切り替えられませんでした。変更前の状態に戻し、録音は継続しています。",
  settingsNotSaved: "処理の設定をこの端末へ保存できませんでした。この録音中の変更は維持しています。",
  translationNotSaved: "翻訳設定をこの端末へ保存できませんでした。この録音中だけ変更し、録音と原音保存は継続します。",
  translationError: "補完翻訳を更新できません。録音と原音保存は継続しています。",
  summaryError: "ローカル要約を更新できません。録音と原音保存は継続しています。",
  summaryLanguageNotSaved: "要約言語をこの端末へ保存できませんでした。この録音中だけ変更し、録音と原音保存は継続します。",
  answerFailed: "ローカルAIから回答を取得できません。録音と原音保存は継続しています。",
  noEvidence: "文字起こしから根拠のある回答を確認できませんでした。",
} as const;

export type QuestionAnswer = { answer: string | null; evidence: string[] };

// An answer counts only from the sent transcript: none with no evidence, or a text whose every key was sent.
export function checkQuestionAnswer(value: unknown, sent: ReadonlySet<string>): QuestionAnswer | null {
  if (!isRecord(value) || !Array.isArray(value.evidence)) return null;
  const evidence = value.evidence;
  if (!evidence.every((key) => typeof key === "string")) return null;
  if (value.answer === null) return evidence.length === 0 ? { answer: null, evidence: [] } : null;
  if (typeof value.answer !== "string" || value.answer.trim() === "" || evidence.length === 0) return null;
  if (!evidence.every((key) => sent.has(key as string))) return null;
  return { answer: value.answer, evidence: [...new Set(evidence as string[])] };
}

export type SummaryCell = { label: string; small: string };

const READINESS_LABELS: Record<ReturnType<typeof contextReadiness>, string> = { ready: "整理中", collecting_context: "文脈収集中", waiting_for_speech: "発言待ち" };

// The summary's cell of the live view's status line.
export function summaryCell(state: { failed: boolean; hasItems: boolean; on: boolean; usable: boolean; readiness: ReturnType<typeof contextReadiness> }): SummaryCell {
  if (state.failed) return { label: "更新中断", small: "録音は継続" };
  if (state.hasItems) return { label: "更新済み", small: "根拠付きで更新" };
  const label = !state.on ? "オフ" : !state.usable ? "準備中" : READINESS_LABELS[state.readiness];
  return { label, small: "確定発言から生成" };
}

// The summary sections as shown: without items that repeat the transcript, each cut to the length's last items.
function shownSections(summary: ReturnType<typeof useSummaryLoop>["summary"], segments: AssistantSegment[], length: string) {
  const keep = LENGTH_ITEMS[length] ?? 2;
  return SECTION_TITLES.map(([name, title]) => [title, summary[name].filter((item) => !repeatsTranscript(item.text, segments)).slice(-keep)] as const).filter(
    ([, items]) => items.length > 0,
  );
}

const contextSegments = (window: readonly AssistantSegment[]) =>
  window.map((s) => ({ segment_key: s.segment_key, text: s.text, start_us: s.start_us, speaker: speakerText(s) }));

function saveSettings(change: Partial<DisplaySettings>): boolean {
  try {
    saveDisplaySettings({ ...readDisplaySettings(), ...change });
    return true;
  } catch {
    return false;
  }
}

// The live translation connection of a managed recording; a refusal (a stale generation) is a failure.
async function switchLiveTranslation(recording: RecordingStatus, on: boolean, language: string): Promise<void> {
  const generation = (recording.live as { translation_control?: { generation?: unknown } } | undefined)?.translation_control?.generation;
  if (!recording.active || !Number.isSafeInteger(generation)) throw new Error("recording_live_translation_unavailable");
  const answer = await localApiRequest(`/api/v1/recordings/${encodeURIComponent(recording.meeting_id)}/live-translation`, {
    method: "POST",
    body: JSON.stringify({ expected_generation: generation, live_translation: on ? { type: "one_way", target_language: language } : null }),
  });
  if (!isRecord(answer) || answer.meeting_id !== recording.meeting_id) throw new Error("recording_live_translation_response_invalid");
}

const REREAD_LIMIT_MS = 5_000;

export function LiveAssistantTabs({
  recording,
  display,
  transcript,
  focusRequest = null,
  onFocusSegment,
  onOpenFloatingPanel,
  onRecordingStatus,
  onSummaryCell,
}: {
  recording: RecordingStatus;
  display: DisplaySettings;
  transcript: ReactNode;
  // The live view's latest evidence focus, whoever asked for it.
  focusRequest?: object | null;
  onFocusSegment: (key: string) => void;
  onOpenFloatingPanel?: (panel: "translation" | "summary") => void | Promise<boolean>;
  onRecordingStatus?: (status: RecordingStatus) => void;
  onSummaryCell?: (cell: SummaryCell) => void;
}) {
  const meetingId = recording.meeting_id;
  const processing = useMemo(() => readTranscriptionProcessingSettings(), []);
  const allowed = {
    translation: processing.realtime_transcription && processing.realtime_translation,
    summary: processing.realtime_transcription && processing.realtime_summary,
    questions: processing.meeting_qa,
  };
  const [tab, setTab] = useState<Tab>("transcript");
  // An evidence press from a panel window comes to the live view, not through these tabs: the transcript is shown in
  // the very render that carries the request, since the live view looks for the row once that render is committed,
  // and on another tab there was no row to find.
  const [focusShown, setFocusShown] = useState(focusRequest);
  if (focusRequest !== focusShown) {
    setFocusShown(focusRequest);
    if (focusRequest) setTab("transcript");
  }
  const [panesShown, setPanesShown] = useState(false);
  const [translationOverride, setTranslationOverride] = useState<boolean | null>(null);
  const [summaryOverride, setSummaryOverride] = useState<boolean | null>(null);
  const [language, setLanguage] = useState<string>(display.realtimeTranslationLanguage);
  const [summaryLanguage, setSummaryLanguage] = useState<string>(display.realtimeSummaryLanguage);
  const [switching, setSwitching] = useState(false);
  const [switchError, setSwitchError] = useState("");
  const [saveNote, setSaveNote] = useState("");
  const [translationUnsaved, setTranslationUnsaved] = useState(false);
  const [retry, setRetry] = useState(0);
  const [sizes, setSizes] = useState(readStoredPaneSizes);
  const [sizeNote, setSizeNote] = useState("");
  const meetingRef = useRef(meetingId);
  meetingRef.current = meetingId;

  const translationOn = (translationOverride ?? display.realtimeTranslationEnabled) && allowed.translation;
  const summaryOn = (summaryOverride ?? display.realtimeSummaryEnabled) && allowed.summary;
  const defaultPanes = (): PaneLayout =>
    initialPaneLayout({
      translation: (display.realtimeTranslationEnabled && allowed.translation) || false,
      summary: (display.realtimeSummaryEnabled && allowed.summary) || false,
      sizes: readStoredPaneSizes(),
    });
  const panes = usePaneLayout(defaultPanes);
  const firstMeeting = useRef(true);
  useEffect(() => {
    if (firstMeeting.current) {
      firstMeeting.current = false;
      return;
    }
    setTranslationOverride(null);
    setSummaryOverride(null);
    setSwitchError("");
    panes.reset(defaultPanes());
  }, [meetingId]);

  const status = useAssistantStatus({
    pauseMs: 750,
    enabled: translationOn || summaryOn || allowed.questions,
    trigger: `${meetingId}:${translationOn}:${summaryOn}`,
  });
  const segments = useMemo(() => stableSegments(recording.live?.segments), [recording.live?.segments]);
  const fingerprint = useMemo(() => segmentsFingerprint(segments), [segments]);
  const readiness = contextReadiness(segments);
  const translation = useTranslationLoop({
    meetingId,
    segments,
    fingerprint,
    language,
    paused: !translationOn,
    status: status.status,
    retry,
    onAccepted: status.markRunning,
    keepCompletedKey: true,
  });
  const summary = useSummaryLoop({
    segments,
    fingerprint,
    language: summaryLanguage,
    status: status.status,
    retry,
    delays: [150, 900],
    enabled: summaryOn && readiness === "ready",
  });

  const cell = summaryCell({
    failed: summary.failed,
    hasItems: shownSections(summary.summary, segments, display.realtimeSummaryLength).length > 0,
    on: summaryOn,
    usable: summaryReady(status.status),
    readiness,
  });
  const reportCell = useRef(onSummaryCell);
  reportCell.current = onSummaryCell;
  useEffect(() => {
    reportCell.current?.({ label: cell.label, small: cell.small });
  }, [cell.label, cell.small]);

  // After a refused switch the recording may have moved on (a new generation): read it before saying so.
  const rereadRecording = async () => {
    const asked = meetingId;
    try {
      const answer = await localApiRequestWithin(`/api/v1/recordings/${encodeURIComponent(asked)}?live_segments=recent`, {}, REREAD_LIMIT_MS);
      const status = checkRecordingStatus(answer);
      if (status && status.meeting_id === asked && meetingRef.current === asked) onRecordingStatus?.(status);
    } catch {
      // The failure is reported either way; the status poll catches up.
    }
  };

  // A switch opens or closes its pane; the other becomes the front one when only it stays on.
  const showPane = (name: "translation" | "summary", on: boolean, otherOn: boolean) => {
    panes.setOpen(name, on);
    if (!on && otherOn) panes.raise(name === "translation" ? "summary" : "translation");
  };
  const managed = recording.processing_mode === "vornai_vizez_ai";
  const changeTranslation = async (on: boolean, nextLanguage: string) => {
    const before = { override: translationOverride, language, pane: panes.layout.translation };
    setTranslationOverride(on);
    setLanguage(nextLanguage);
    if (on !== translationOn) showPane("translation", on, summaryOn);
    if (!on) translation.clearFailure();
    if (managed) {
      setSwitching(true);
      try {
        await switchLiveTranslation(recording, on, nextLanguage);
      } catch {
        await rereadRecording();
        setTranslationOverride(before.override);
        setLanguage(before.language);
        if (on !== translationOn) panes.setOpen("translation", before.pane.open);
        setSwitchError(LIVE_ASSISTANT_TEXTS.switchFailed);
        return;
      } finally {
        setSwitching(false);
      }
    }
    setSwitchError("");
    saveTranslation({ realtimeTranslationEnabled: on, realtimeTranslationLanguage: nextLanguage as DisplaySettings["realtimeTranslationLanguage"] });
  };
  // A failed save keeps the change for this recording and says so in the toolbar and in the pane.
  const saveTranslation = (change: Partial<DisplaySettings>) => {
    const saved = saveSettings(change);
    setSaveNote(saved ? "" : LIVE_ASSISTANT_TEXTS.settingsNotSaved);
    setTranslationUnsaved(!saved);
  };
  // The target of a managed recording's own live translation changes through the switch's road; otherwise it is
  // only the view's language, saved like the switch.
  const changeLanguage = (next: string) => {
    if (translationOn && managed) return void changeTranslation(true, next);
    setLanguage(next);
    saveTranslation({ realtimeTranslationLanguage: next as DisplaySettings["realtimeTranslationLanguage"] });
  };
  const changeSummary = (on: boolean) => {
    setSummaryOverride(on);
    showPane("summary", on, translationOn);
    if (!on) summary.abort();
    setSaveNote(saveSettings({ realtimeSummaryEnabled: on }) ? "" : LIVE_ASSISTANT_TEXTS.settingsNotSaved);
  };
  const changeSummaryLanguage = (next: string) => {
    setSummaryLanguage(next);
    summary.reset();
    setSaveNote(saveSettings({ realtimeSummaryLanguage: next as DisplaySettings["realtimeSummaryLanguage"] }) ? "" : LIVE_ASSISTANT_TEXTS.summaryLanguageNotSaved);
  };
  const retryUpdates = () => {
    translation.clearFailure();
    summary.clearFailure();
    setRetry((value) => value + 1);
  };
  const changeSize = (name: SizedPane, width: number, height: number) => {
    const next = storePaneSize(sizes, name, width, height);
    setSizes(next);
    try {
      writePaneSizes(next);
      setSizeNote("");
    } catch {
      setSizeNote(paneTexts.sizeNotSaved);
    }
    return next[name];
  };
  const togglePanes = () => {
    if (!panesShown) {
      panes.setOpen("translation", allowed.translation);
      panes.setOpen("summary", allowed.summary);
      panes.setOpen("questions", allowed.questions);
    }
    setPanesShown(!panesShown);
  };

  const tabRefs = useRef<Array<HTMLButtonElement | null>>([]);
  const onTabKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const last = TABS.length - 1;
    const next =
      event.key === "ArrowRight" ? (index + 1) % TABS.length : event.key === "ArrowLeft" ? (index + last) % TABS.length : event.key === "Home" ? 0 : event.key === "End" ? last : null;
    if (next === null) return;
    event.preventDefault();
    setTab(TABS[next]![0]);
    tabRefs.current[next]?.focus();
  };
  const showEvidence = (key: string) => {
    setTab("transcript");
    onFocusSegment(key);
  };

  const translationView = (
    <TranslationTab
      segments={segments}
      recording={recording}
      language={language}
      onLanguage={changeLanguage}
      on={translationOn}
      usable={translationReady(status.status)}
      text={(segment) => translationOf(translation.cache, language, segment)}
      failed={translation.failed}
      switchError={switchError ? LIVE_ASSISTANT_TEXTS.switchFailedPane : ""}
      unsaved={translationUnsaved}
      onRetry={retryUpdates}
    />
  );
  const summaryView = (
    <SummaryTab
      segments={segments}
      on={summaryOn}
      usable={summaryReady(status.status)}
      readiness={readiness}
      summary={summary}
      length={display.realtimeSummaryLength}
      language={summaryLanguage}
      onLanguage={changeSummaryLanguage}
      onRetry={retryUpdates}
      onEvidence={showEvidence}
    />
  );
  const questionsView = <QuestionsTab allowed={allowed.questions} segments={segments} status={status} meetingId={meetingId} onEvidence={showEvidence} />;

  return (
    <div className="pv-live-assistant" data-layout={panesShown ? "panes" : "tabs"}>
      <div className="pv-live-switches" role="group" aria-label="翻訳・要約の切替">
        <button
          type="button"
          aria-pressed={translationOn}
          disabled={!allowed.translation || switching}
          onClick={() => void changeTranslation(!translationOn, language)}
        >
          {"翻訳 " + (switching ? "切替中" : translationOn ? "オン" : "オフ")}
        </button>
        {allowed.summary && (
          <button type="button" aria-pressed={summaryOn} onClick={() => changeSummary(!summaryOn)}>
            {"要約 " + (summaryOn ? "オン" : "オフ")}
          </button>
        )}
        <button type="button" aria-pressed={panesShown} onClick={togglePanes}>
          {panesShown ? "本文に戻る" : "画面内ミニ表示"}
        </button>
        {switchError && <span role="alert">{switchError}</span>}
        {saveNote && <span role="status">{saveNote}</span>}
      </div>
      {panesShown ? (
        <LivePaneBoard
          panes={panes}
          contents={{ translation: translationView, summary: summaryView, questions: questionsView }}
          effective={{ translation: translationOn, summary: summaryOn, questions: allowed.questions }}
          transcript={transcript}
          transcriptSize={sizes.transcript}
          onSizeChange={changeSize}
          sizeNote={sizeNote}
          onPopOut={onOpenFloatingPanel}
        />
      ) : (
        <>
          <div role="tablist" aria-label="ライブ表示">
            {TABS.map(([id, label], index) => (
              <button
                key={id}
                ref={(element) => {
                  tabRefs.current[index] = element;
                }}
                type="button"
                role="tab"
                id={`pv-live-tab-${id}`}
                aria-selected={tab === id}
                aria-controls={`pv-live-panel-${id}`}
                tabIndex={tab === id ? 0 : -1}
                onClick={() => setTab(id)}
                onKeyDown={(event) => onTabKey(event, index)}
              >
                {label}
              </button>
            ))}
          </div>
          <div role="tabpanel" id={`pv-live-panel-${tab}`} aria-labelledby={`pv-live-tab-${tab}`} className="pv-live-tabpanel">
            {tab === "transcript" ? transcript : tab === "translation" ? translationView : tab === "summary" ? summaryView : questionsView}
          </div>
        </>
      )}
    </div>
  );
}

function UpdateFailed({ text, onRetry }: { text: string; onRetry: () => void }) {
  return (
    <p role="alert">
      {text}
      <button type="button" onClick={onRetry}>
        更新を再試行
      </button>
    </p>
  );
}

function TranslationTab(props: {
  segments: AssistantSegment[];
  recording: RecordingStatus;
  language: string;
  onLanguage: (value: string) => void;
  on: boolean;
  usable: boolean;
  text: (segment: AssistantSegment) => string | null;
  failed: boolean;
  switchError: string;
  unsaved: boolean;
  onRetry: () => void;
}) {
  const shown = props.segments.flatMap((segment) => {
    const text = props.text(segment);
    return text === null ? [] : [[segment, text] as const];
  });
  const own = props.segments.some((segment) => typeof segment.translations?.[props.language] === "string");
  const engine = props.recording.live?.engine_id;
  const external = props.on && (props.recording.processing_mode === "vornai_vizez_ai" || engine === "vornai-voice-ai-realtime" || engine === "soniox-realtime");
  const empty = external
    ? "外部LIVEの安定した原文・翻訳トークンを待っています。"
    : !props.on
      ? "翻訳はオフです。上の翻訳スイッチで開始できます。タブを開くだけでは開始しません。"
      : props.usable
        ? "安定した発言を待っています。翻訳結果が届いた場合だけ表示します。"
        : "利用可能なローカル翻訳が確認できるまで録音だけを継続します。";
  return (
    <section className="pv-live-translation" aria-label="翻訳">
      <h2>{own || external ? "LIVE翻訳・ローカル補完" : "完全ローカル"}</h2>
      <LanguageSelect label="翻訳先" value={props.language} onChange={props.onLanguage} options={PANEL_LANGUAGES} />
      {external && <p>会議中でも翻訳の接続だけを切り替えます。録音と原音保存は止まりません。</p>}
      {props.switchError && <p role="alert">{props.switchError}</p>}
      {props.unsaved && <p role="status">{LIVE_ASSISTANT_TEXTS.translationNotSaved}</p>}
      {props.failed && <UpdateFailed text={LIVE_ASSISTANT_TEXTS.translationError} onRetry={props.onRetry} />}
      {!props.on && shown.length > 0 && <p>翻訳はオフです。受信済みの訳文を表示しています。</p>}
      {shown.length === 0 ? (
        <p className="pv-live-empty-text">{empty}</p>
      ) : (
        <ol>
          {shown.map(([segment, text]) => (
            <li key={segment.segment_key}>
              <span>{segment.speaker_ids?.[0] ? "話者 " + segment.speaker_ids[0] : "話者未確定"}</span> <time>{minutesSeconds(segment.start_us)}</time>
              <p>{segment.text}</p>
              <p className="pv-live-translated">{text}</p>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

function SummaryTab(props: {
  segments: AssistantSegment[];
  on: boolean;
  usable: boolean;
  readiness: ReturnType<typeof contextReadiness>;
  summary: ReturnType<typeof useSummaryLoop>;
  length: string;
  language: string;
  onLanguage: (value: string) => void;
  onRetry: () => void;
  onEvidence: (key: string) => void;
}) {
  const sections = shownSections(props.summary.summary, props.segments, props.length);
  const any = SECTION_TITLES.some(([name]) => props.summary.summary[name].length > 0);
  const empty = !props.on
    ? any
      ? "要約はオフです。更新済みの内容を表示しています。"
      : "要約はオフです。上の要約スイッチで開始できます。タブを開くだけでは開始しません。"
    : !props.usable
      ? "録音を優先して継続しています。利用可能なローカル要約がないため、推測した内容は表示しません。"
      : props.readiness === "waiting_for_speech"
        ? "安定した発言を待っています。要約できる内容が届くまでは何も表示しません。"
        : props.readiness === "collecting_context"
          ? "要約に必要な文脈を集めています。短い発話や文字起こしの丸写しは表示しません。"
          : any
            ? "要約を整理しています。文字起こしと同じ文章は要約として表示しません。"
            : "確定した発言から要点を整理しています。";
  return (
    <section className="pv-live-summary" aria-label="要約">
      <LanguageSelect label="要約言語" value={props.language} onChange={props.onLanguage} options={SUMMARY_LANGUAGES} />
      {props.summary.failed && <UpdateFailed text={LIVE_ASSISTANT_TEXTS.summaryError} onRetry={props.onRetry} />}
      {sections.length === 0 ? (
        <p className="pv-live-empty-text">{empty}</p>
      ) : (
        sections.map(([title, items]) => (
          <section key={title} aria-label={title}>
            <h3>{title}</h3>
            <ul>
              {items.map((item: SummaryItem, index) => (
                <li key={index}>
                  <button type="button" onClick={() => props.onEvidence(item.evidence[0]!)}>
                    {item.text}
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ))
      )}
    </section>
  );
}

function QuestionsTab({
  allowed,
  segments,
  status,
  meetingId,
  onEvidence,
}: {
  allowed: boolean;
  segments: AssistantSegment[];
  status: ReturnType<typeof useAssistantStatus>;
  meetingId: string;
  onEvidence: (key: string) => void;
}) {
  const [question, setQuestion] = useState("");
  const [pending, setPending] = useState(false);
  const [result, setResult] = useState<{ text: string; evidence: string[] } | null>(null);
  const flight = useRef<AbortController | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => () => flight.current?.abort(), []);
  useEffect(() => {
    flight.current?.abort();
    flight.current = null;
    setPending(false);
    setResult(null);
  }, [meetingId, allowed]);
  if (!allowed) return <p className="pv-live-empty-text">AIへの質問はオフです。設定の「文字起こし・AI」で利用を許可すると質問できます。</p>;
  const usable = questionsReady(status.status);
  const ask = (text: string) => {
    const trimmed = text.trim();
    if (trimmed === "" || pending) return;
    if (segments.length === 0) return setResult({ text: "確定した発言がまだありません。録音は継続し、字幕が確定すると質問できます。", evidence: [] });
    if (!usable) return setResult({ text: "ローカルAIはまだ準備できていません。録音は継続しています。状態を再確認してください。", evidence: [] });
    const window = segments.slice(-QUESTION_WINDOW);
    const sent = new Set(window.map((segment) => segment.segment_key));
    const controller = new AbortController();
    flight.current = controller;
    setPending(true);
    setResult(null);
    meetingAssistantRequest("/api/v1/meeting-assistant/answer", {
      body: { question: trimmed, segments: contextSegments(window) },
      signal: controller.signal,
      fallback: "local_assistant_request_failed",
    })
      .then(
        (answer) => {
          const checked = checkQuestionAnswer(answer, sent);
          if (!checked) return { text: LIVE_ASSISTANT_TEXTS.answerFailed, evidence: [] };
          return { text: checked.answer ?? LIVE_ASSISTANT_TEXTS.noEvidence, evidence: checked.evidence };
        },
        () => ({ text: LIVE_ASSISTANT_TEXTS.answerFailed, evidence: [] }),
      )
      .then((shown) => {
        if (flight.current !== controller || controller.signal.aborted) return;
        flight.current = null;
        setPending(false);
        setResult(shown);
      });
  };
  const startOf = new Map(segments.map((segment) => [segment.segment_key, segment.start_us]));
  const intro =
    status.status === null
      ? "ローカルAIの状態を確認できません。録音は継続しています。"
      : usable
        ? `会議の内容について質問できます。確定した発言 ${segments.length}件だけを根拠に回答します。`
        : "会議の内容について質問できます。ローカルAIの準備中も録音は継続します。";
  return (
    <section className="pv-live-questions" aria-label="AIに質問">
      <p>{intro}</p>
      {!usable && (
        <button type="button" onClick={status.recheck} disabled={status.checking}>
          ローカル状態を再確認
        </button>
      )}
      <form
        onSubmit={(event) => {
          event.preventDefault();
          ask(question);
        }}
      >
        <label>
          <span>質問</span>
          <textarea ref={field} value={question} maxLength={QUESTION_LIMIT} onChange={(event) => setQuestion(event.target.value)} />
        </label>
        <button type="submit" disabled={pending || question.trim() === ""}>
          質問する
        </button>
      </form>
      <div className="pv-live-suggestions" role="group" aria-label="質問の例">
        {SUGGESTED_QUESTIONS.map((suggested) => (
          <button key={suggested} type="button" onClick={() => setQuestion(suggested)}>
            {suggested}
          </button>
        ))}
      </div>
      <SavedQuestionsPanel
        question={question}
        disabled={pending}
        onInsert={(text) => {
          setQuestion(text);
          setResult(null);
          field.current?.focus();
        }}
        onSend={(text) => {
          setQuestion(text);
          ask(text);
        }}
      />
      {pending && <p role="status">文字起こしだけを使って確認しています…</p>}
      {result && (
        <div className="pv-live-answer" role="status">
          <p>{result.text}</p>
          {result.evidence.map((key) => (
            <button key={key} type="button" onClick={() => onEvidence(key)}>
              {"根拠 " + (startOf.has(key) ? minutesSeconds(startOf.get(key)!) : key)}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
