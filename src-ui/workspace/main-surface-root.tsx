import { bootstrapLocalSession, SessionStatus, useLocalSession, type SessionOpener } from "../foundation";

// The main window's root: it opens the window's local session, and the workspace's pages mount here.
export function MainSurfaceRoot({ openSession = bootstrapLocalSession }: { openSession?: SessionOpener }) {
  const state = useLocalSession(openSession);
  return (
    <main className="pv-workspace-root" data-surface="main" data-session-state={state.kind} aria-busy={state.kind === "opening"}>
      <SessionStatus state={state} className="pv-session-error" />
    </main>
  );
}
