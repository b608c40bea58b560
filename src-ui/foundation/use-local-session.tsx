import { useEffect, useState } from "react";
import { LocalResponseParseError, LocalSessionError } from "./local-api";
import { localErrorMessage } from "./local-errors";
import type { LocalSession } from "./local-session";

export type SessionOpener = () => Promise<LocalSession>;

export type SessionState = { kind: "opening" } | { kind: "ready"; session: LocalSession } | { kind: "failed"; text: string };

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

// The failed opening as text, where each surface shows it; nothing while opening or ready.
export function SessionStatus({ state, className }: { state: SessionState; className: string }) {
  if (state.kind !== "failed") return null;
  return (
    <p className={className} role="alert">
      {state.text}
    </p>
  );
}
