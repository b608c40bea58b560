export { LivePanelRoot } from "./live-panel-root";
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
  waveformLevels,
  WAVEFORM_SAMPLES,
} from "./recording-event-stream";
export type { AsrInterruption, CaptureLoss, EventSourceFactory, RecordingStreamState, StreamTranscript, StreamWaveform } from "./recording-event-stream";
