import { useEffect, useState } from "react";
import { LocalResponseParseError, LocalSessionError } from "./local-api";
import { localErrorMessage } from "./local-errors";
import { bootstrapLocalSession, type LocalSession } from "./local-session";
import type { Surface } from "./surface";

export type SessionOpener = () => Promise<LocalSession>;

type SessionState = { kind: "opening" } | { kind: "ready"; session: LocalSession } | { kind: "failed"; text: string };

const SESSION_FALLBACK = "ローカルセッションを開始できませんでした。";

// Texts of the opening itself are shown as they are; an error answer or a network failure gets the table's text or
// the opening's general one, never a raw body.
export function describeSessionError(error: unknown): string {
  if (error instanceof LocalSessionError || error instanceof LocalResponseParseError) return error.message;
  return localErrorMessage(error, SESSION_FALLBACK);
}

export function useLocalSession(open: SessionOpener): SessionState {
  const [state, setState] = useState<SessionState>({ kind: "opening" });
  useEffect(() => {
    let current = true;
    open().then(
      (session) => current && setState({ kind: "ready", session }),
      (error: unknown) => current && setState({ kind: "failed", text: describeSessionError(error) }),
    );
    return () => {
      current = false;
    };
  }, [open]);
  return state;
}

function SessionStatus({ state, className }: { state: SessionState; className: string }) {
  if (state.kind !== "failed") return null;
  return (
    <p className={className} role="alert">
      {state.text}
    </p>
  );
}

// The roots of the three surfaces; each opens its window's local session, and the surface's content mounts here.
export function MainSurfaceRoot({ openSession = bootstrapLocalSession }: { openSession?: SessionOpener }) {
  const state = useLocalSession(openSession);
  return (
    <main className="pv-workspace-root" data-surface="main" data-session-state={state.kind} aria-busy={state.kind === "opening"}>
      <SessionStatus state={state} className="pv-session-error" />
    </main>
  );
}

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

export function SurfaceRoot({ surface }: { surface: Surface }) {
  switch (surface.kind) {
    case "main":
      return <MainSurfaceRoot />;
    case "live-panel":
      return <LivePanelRoot panel={surface.panel} />;
    case "recording-control":
      return <RecordingControlRoot />;
  }
}
