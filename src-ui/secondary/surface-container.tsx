// The page of a secondary window: it opens the local session, holds the active recording and hands it to the
// surface the window's fragment named.
import { bootstrapLocalSession, type LocalSession } from "../foundation";
import { LivePanelSurface } from "./live-panel";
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
  if (surface.kind === "live-panel")
    return (
      // A new recording starts a new panel, with empty translations and summary.
      <LivePanelSurface
        key={hold.recording?.meeting_id ?? ""}
        recording={hold.recording}
        session={hold.session}
        fixedView={surface.panel === "summary" ? "canvas" : "translation"}
        surfaceError={hold.surfaceError}
      />
    );
  return (
    <RecordingControlSurface
      recording={hold.recording}
      session={hold.session}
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
