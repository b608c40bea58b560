export { LivePanelRoot } from "./live-panel-root";
export { RecordingControlRoot } from "./recording-control-root";
