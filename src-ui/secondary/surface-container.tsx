// The page of a secondary window: it opens the local session, holds the active recording and hands it to the
// surface the window's fragment named.
import { bootstrapLocalSession, type LocalSession } from "../foundation";
import { RecordingControlSurface } from "./recording-control";
import { useSecondaryRecording } from "./secondary-recording";

export type SecondarySurface = { kind: "recording-control" } | { kind: "live-panel"; panel: "translation" | "summary" };

export function SecondarySurfaceContainer({
  surface,
  bootstrapSession = bootstrapLocalSession,
}: {
  surface: SecondarySurface;
  bootstrapSession?: () => Promise<LocalSession>;
}) {
  const hold = useSecondaryRecording(surface.kind === "live-panel", bootstrapSession);
  return (
    <RecordingControlSurface
      recording={hold.recording}
      meetingTitle={hold.meetingTitle}
      surfaceError={hold.surfaceError}
      busy={hold.busy}
      onPause={hold.pause}
      onResume={hold.resume}
      onStop={hold.stop}
      onContinueAfterEndReminder={hold.continueAfterEndReminder}
      onSnoozeEndReminder={hold.snoozeEndReminder}
      sourceAction={hold.sourceAction}
      onToggleSourceMute={hold.toggleSourceMute}
    />
  );
}
