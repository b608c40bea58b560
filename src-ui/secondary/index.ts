export { LivePanelRoot } from "./live-panel-root";
export { RecordingControlRoot } from "./recording-control-root";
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
