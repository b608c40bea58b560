import "./secondary.css";
export { SecondarySurfaceContainer } from "./surface-container";
export type { SecondarySurface } from "./surface-container";
export {
  captureProtectionTitle,
  captureProtectionWarning,
  checkCaptureProtectionStatus,
} from "./capture-protection";
export type { CaptureProtectionStatus } from "./capture-protection";
export {
  foldRecordingEvent,
  initialStreamState,
  INTERRUPTION_TEXTS,
  interruptionText,
  liveInterruption,
  parseRecordingEvent,
  recordingEventStream,
  useWaveformClock,
  waveformLevels,
  WAVEFORM_SAMPLES,
} from "./recording-event-stream";
export type { AsrInterruption, CaptureLoss, EventSourceFactory, RecordingStreamState, StreamTranscript, StreamWaveform } from "./recording-event-stream";
export {
  cacheTranslations,
  checkAssistantStatus,
  checkSummaryAnswer,
  checkTranslationAnswer,
  contextReadiness,
  EMPTY_SUMMARY,
  meetingAssistantRequest,
  normaliseForContext,
  QUESTION_WINDOW,
  questionsReady,
  repeatsTranscript,
  segmentsFingerprint,
  speakerText,
  stableSegments,
  summaryItemCount,
  summaryKey,
  summaryReady,
  summaryRequestSegments,
  summaryWindow,
  translationBatch,
  translationOf,
  translationReady,
} from "./live-assistant";
export type { AssistantSegment, AssistantStatus, BatchItem, ContextReadiness, LiveSummary, SummaryItem, TranslationCache } from "./live-assistant";
export { LIVE_EVIDENCE_EVENT } from "./live-panel";
export { useAssistantStatus, useSummaryLoop, useTranslationLoop } from "./live-panel-loops";
export type { StatusCheck, SummaryLoop, TranslationLoop } from "./live-panel-loops";
export { LanguageSelect, LivePanelSurface, minutesSeconds, PANEL_LANGUAGES, SUMMARY_LANGUAGES } from "./live-panel";
