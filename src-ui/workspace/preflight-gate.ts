// The application audio preflight gate the bot's route check hands over, kept for the record page: it lapses at
// its expiry and with every change of the bot session, while the required source stays so that the page asks for
// a new confirmation; preferences saved away from the required source forget both.
import { useCallback, useEffect, useRef, useState } from "react";
import { desktopBridge, type ProductPreferences } from "../foundation";
import type { ApplicationAudioPreflightGate } from "../recording";

// The expiry timer fires just after expiresAt, so the gate is never dropped while it still counts.
const EXPIRY_MARGIN_MS = 10;

export type PreflightGateHold = {
  gate: ApplicationAudioPreflightGate | null;
  requiredSourceId: string | null;
  handOver: (gate: ApplicationAudioPreflightGate | null) => void;
  drop: () => void;
};

type GatePreferences = Pick<ProductPreferences, "captureSystemAudio" | "systemAudioScope" | "selectedApplicationAudioSourceId" | "allowDeviceWideFallback">;

export function matchesRequiredSource(preferences: GatePreferences, sourceId: string): boolean {
  return (
    preferences.captureSystemAudio &&
    preferences.systemAudioScope === "application" &&
    preferences.selectedApplicationAudioSourceId === sourceId &&
    !preferences.allowDeviceWideFallback
  );
}

const NOTHING_HELD = { gate: null, requiredSourceId: null, matched: false };

export function usePreflightGate(preferences: GatePreferences, now: () => number = Date.now): PreflightGateHold {
  // matched: the preferences matched the required source since the hand-over. A gate is usually handed over
  // before they do (the bot settings save them on the way to the record page), so only leaving a match forgets it.
  const [held, setHeld] = useState<{ gate: ApplicationAudioPreflightGate | null; requiredSourceId: string | null; matched: boolean }>(NOTHING_HELD);
  const nowRef = useRef(now);
  nowRef.current = now;

  const handOver = useCallback((gate: ApplicationAudioPreflightGate | null) => {
    setHeld(gate ? { gate, requiredSourceId: gate.sourceId, matched: false } : NOTHING_HELD);
  }, []);
  const drop = useCallback(() => setHeld((current) => (current.gate ? { ...current, gate: null } : current)), []);

  const gate = held.gate;
  useEffect(() => {
    if (!gate) return;
    const timer = setTimeout(drop, Math.max(0, gate.expiresAt - nowRef.current()) + EXPIRY_MARGIN_MS);
    return () => clearTimeout(timer);
  }, [gate, drop]);

  useEffect(() => {
    if (!desktopBridge.isDesktop()) return;
    let disposed = false;
    let stop: (() => void) | null = null;
    desktopBridge.listen("local-meeting-bot-session-changed", drop).then(
      (unsubscribe) => (disposed ? unsubscribe() : (stop = unsubscribe)),
      () => {},
    );
    return () => {
      disposed = true;
      stop?.();
    };
  }, [drop]);

  const required = held.requiredSourceId;
  const matching = required !== null && matchesRequiredSource(preferences, required);
  const forgotten = held.matched && !matching;
  useEffect(() => {
    if (forgotten) setHeld(NOTHING_HELD);
    else if (matching && !held.matched) setHeld((current) => ({ ...current, matched: true }));
  }, [forgotten, matching, held.matched]);

  return { gate: forgotten ? null : held.gate, requiredSourceId: forgotten ? null : required, handOver, drop };
}

// The bot settings' way to the record page: an unexpired gate saves exactly the preferences it was confirmed for,
// so it still counts there; an expired one is dropped and the page stays.
export function openRecordingWithGate(
  hold: PreflightGateHold,
  preferences: ProductPreferences,
  steps: { now: number; save: (preferences: ProductPreferences) => boolean; refreshApplications: () => void; openRecordPage: () => void },
): boolean {
  const gate = hold.gate;
  if (!gate) return false;
  if (gate.expiresAt < steps.now) {
    hold.drop();
    return false;
  }
  const matching = { ...preferences, captureSystemAudio: true, systemAudioScope: "application" as const, selectedApplicationAudioSourceId: gate.sourceId, allowDeviceWideFallback: false };
  if (!steps.save(matching)) return false;
  steps.refreshApplications();
  steps.openRecordPage();
  return true;
}
