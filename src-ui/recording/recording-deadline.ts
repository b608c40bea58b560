// The recording requests' deadline lives with the foundation, so that the secondary windows share it.
export { RecordingDeadlineError as RecordingRequestTimeoutError, withRecordingDeadline } from "../foundation";
export type { RecordingOperation } from "../foundation";
