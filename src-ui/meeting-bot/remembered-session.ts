// Which session the page follows, kept across reloads. Only the id and the service: the meeting link is never
// stored. Storage failures are silent; the host holds the session either way.
import { isOneOf, isRecord, STORAGE_KEYS } from "../foundation";
import { MEETING_BOT_SERVICES, type MeetingBotService } from "./meeting-url";
import { SESSION_ID } from "./session-views";

export type RememberedMeetingBotSession = { schemaVersion: 1; sessionId: string; service: MeetingBotService };

const KEY = STORAGE_KEYS.localMeetingBotActiveSession;

export function checkRememberedSession(value: unknown): RememberedMeetingBotSession | null {
  if (!isRecord(value) || Object.keys(value).length !== 3 || value.schemaVersion !== 1) return null;
  if (typeof value.sessionId !== "string" || !SESSION_ID.test(value.sessionId) || !isOneOf(value.service, MEETING_BOT_SERVICES)) return null;
  return { schemaVersion: 1, sessionId: value.sessionId, service: value.service };
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// An unusable stored value is removed when `clean` is set (the card), kept when it is not (the status line).
export function readRememberedSession(clean = true): RememberedMeetingBotSession | null {
  const store = storage();
  let text: string | null = null;
  try {
    text = store?.getItem(KEY) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  let found: RememberedMeetingBotSession | null = null;
  try {
    found = checkRememberedSession(JSON.parse(text));
  } catch {
    found = null;
  }
  if (!found && clean) {
    try {
      store?.removeItem(KEY);
    } catch {
      // nothing to do: the next read tries again
    }
  }
  return found;
}

export function writeRememberedSession(sessionId: string, service: MeetingBotService): void {
  try {
    storage()?.setItem(KEY, JSON.stringify({ schemaVersion: 1, sessionId, service }));
  } catch {
    // the session still runs in the host; only the reload would lose track of it
  }
}

// Removes the record only when it names this session, so a newer session's record survives an older end.
export function forgetRememberedSession(sessionId: string): void {
  const store = storage();
  try {
    const text = store?.getItem(KEY);
    if (text === null || text === undefined) return;
    let named: unknown = null;
    try {
      named = JSON.parse(text);
    } catch {
      return;
    }
    if (isRecord(named) && named.sessionId === sessionId) store?.removeItem(KEY);
  } catch {
    // as above
  }
}
