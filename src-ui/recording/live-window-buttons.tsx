// The live view's buttons for the desktop's own windows: the panels, the recording control and the sound settings.
// Shown only when the workspace hands their operations over.
export type LiveWindowOperations = {
  // Settles true once the panel's window is shown, so a pane that moved out can close.
  onOpenFloatingPanel?: (panel: "translation" | "summary") => void | Promise<boolean>;
  onOpenRecordingControl?: () => void;
  onCloseRecordingControl?: () => void;
  recordingControlVisible?: boolean;
  onOpenWindowsVolumeSettings?: () => void;
  soundSettingsLabel?: string;
};

export function LiveWindowButtons(props: LiveWindowOperations) {
  const { onOpenFloatingPanel, onOpenRecordingControl, onCloseRecordingControl } = props;
  if (!onOpenFloatingPanel && !onOpenRecordingControl && !props.onOpenWindowsVolumeSettings) return null;
  return (
    <div className="pv-live-windows" role="group" aria-label="翻訳・要約を小窓で表示">
      {onOpenFloatingPanel && (
        <>
          <button type="button" onClick={() => onOpenFloatingPanel("translation")}>
            翻訳の小窓を開く
          </button>
          <button type="button" onClick={() => onOpenFloatingPanel("summary")}>
            要約の小窓を開く
          </button>
        </>
      )}
      {props.recordingControlVisible && onCloseRecordingControl ? (
        <button type="button" onClick={onCloseRecordingControl}>
          録音小窓を閉じる
        </button>
      ) : (
        onOpenRecordingControl && (
          <button type="button" onClick={onOpenRecordingControl}>
            録音を小窓で表示
          </button>
        )
      )}
      {props.onOpenWindowsVolumeSettings && (
        <button type="button" onClick={props.onOpenWindowsVolumeSettings}>
          {props.soundSettingsLabel ?? "音声設定"}
        </button>
      )}
    </div>
  );
}
