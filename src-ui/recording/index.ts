import "./recording.css";
export { RecordPage, startEnabled } from "./record-page";
export type { RecordPageProps } from "./record-page";
export { InputLevelMeter } from "./input-level-meter";
export { LiveRecordingView } from "./live-view";
export { useRecordingWorkspace, findActiveRecording, confirmRecordingStopped, backgroundProcessingOf, RECORDING_TEXTS } from "./recording-workspace";
export type { RecordingWorkspace, RecordingWorkspaceHost, MeetingSummary } from "./recording-workspace";
export { useRecordingStatusPoll } from "./status-poll";
export { withRecordingDeadline, RecordingRequestTimeoutError } from "./recording-deadline";
export { FinalizeCoordinator } from "./finalize-coordinator";
export { FinalProcessingWatch, pollFinalProcessingReceipt, FINAL_TEXTS } from "./final-watch";
export type { FinalWatchContext, OpenNote, PollOutcome } from "./final-watch";
export {
  checkFinalProcessingReceipt,
  completionProven,
  describeFinalProcessingFailure,
  finalProcessingEstimate,
  isDefaultTitle,
  receiptFingerprint,
  summaryLines,
  summaryTitle,
} from "./final-receipt";
export type { FinalProcessingReceipt } from "./final-receipt";
export { emptyRecordingDraft, gateSessionHolds } from "./start-request";
export type { ApplicationAudioPreflightGate, RecordingDraft } from "./start-request";
export { checkRecordingStatus, RECORDING_STATUS_INVALID } from "./recording-status";
export { readLiveMarkers } from "./live-markers";
export type { LiveMarker } from "./live-markers";
export type { RecordingStatus } from "./recording-status";
export { RecordRoute } from "./record-route";
export type { RecordRouteProps } from "./record-route";
export { useRecordingRecovery, focusRecoveredMeeting, RECOVERED_MEETING_FOCUS } from "./recovery-workspace";
export type { RecordingRecovery, RecoveryTarget } from "./recovery-workspace";
export { RecoveryNotice, RecoveryPage } from "./recovery-page";
export { useCalendarWorkspace } from "./calendar-workspace";
export type { CalendarWorkspace } from "./calendar-workspace";
export { SchedulePage } from "./schedule-page";
export { formatCandidateStart } from "./calendar-checks";
export type { CalendarCandidate } from "./calendar-checks";
export { probeInputLevel } from "./audio-devices";
export { useMeetingImport } from "./import-workspace";
export type { MeetingImport } from "./import-workspace";
export { MeetingDataTransferPage } from "./transfer-page";
