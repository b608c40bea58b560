import { bootstrapLocalSession, SessionStatus, useLocalSession, type SessionOpener } from "../foundation";

// The recording control window's root: it opens the window's local session, and the control mounts here.
export function RecordingControlRoot({ openSession = bootstrapLocalSession }: { openSession?: SessionOpener }) {
  const state = useLocalSession(openSession);
  return (
    <main
      className="pv-recording-overlay"
      data-surface="recording-control"
      data-session-state={state.kind}
      aria-busy={state.kind === "opening"}
    >
      <SessionStatus state={state} className="pv-recording-overlay-session-error" />
    </main>
  );
}
