import { bootstrapLocalSession, SessionStatus, useLocalSession, type SessionOpener } from "../foundation";

// A live panel's root: it opens the panel window's local session, and the panel's content mounts here.
export function LivePanelRoot({
  panel,
  openSession = bootstrapLocalSession,
}: {
  panel: "translation" | "summary";
  openSession?: SessionOpener;
}) {
  const state = useLocalSession(openSession);
  return (
    <main
      className="companion-panel"
      data-surface="live-panel"
      data-live-panel={panel}
      data-session-state={state.kind}
      aria-busy={state.kind === "opening"}
    >
      <SessionStatus state={state} className="companion-session-error" />
    </main>
  );
}
