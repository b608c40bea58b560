// The meeting draft handoff as the page sees it: the host's status, watched at once, every 2 s and whenever a
// card announces a change; the one-time ticket; the draft taken into the bot form.
import { useState } from "react";
import { desktopBridge, isOneOf, isRecord } from "../foundation";
import { useSingleFlightPoll } from "./single-flight-poll";
import { isHandoffMeetingUrl, MEETING_BOT_SERVICES, type MeetingBotService } from "./meeting-url";

export const HANDOFF_STATUS_CHANGED_EVENT = "vornai-meeting-handoff-status-changed";
export const HANDOFF_POLL_MS = 2_000;

export type MeetingBotHandoffStatus = { enabled: boolean; expiresAtMs: number | null; pending: boolean; accepted: boolean };
export type MeetingBotHandoffTicket = { code: string; expiresAtMs: number };
export type MeetingBotHandoffDraft = { schemaVersion: 1; service: MeetingBotService; meetingUrl: string };

export function readHandoffStatus(value: unknown): MeetingBotHandoffStatus | null {
  if (!isRecord(value) || value.schemaVersion !== 1) return null;
  const expires = typeof value.expiresAtMs === "number" && Number.isFinite(value.expiresAtMs) ? value.expiresAtMs : null;
  return { enabled: value.enabled === true, expiresAtMs: expires, pending: value.pending === true, accepted: value.accepted === true };
}

export function readHandoffTicket(value: unknown): MeetingBotHandoffTicket | null {
  if (!isRecord(value) || typeof value.code !== "string" || !/^[a-f0-9]{32}$/.test(value.code)) return null;
  if (typeof value.expiresAtMs !== "number" || !Number.isFinite(value.expiresAtMs)) return null;
  return { code: value.code, expiresAtMs: value.expiresAtMs };
}

export function readHandoffDraft(value: unknown): MeetingBotHandoffDraft | null {
  if (!isRecord(value) || value.schemaVersion !== 1 || !isOneOf(value.service, MEETING_BOT_SERVICES)) return null;
  if (typeof value.meetingUrl !== "string" || !isHandoffMeetingUrl(value.service, value.meetingUrl)) return null;
  return { schemaVersion: 1, service: value.service, meetingUrl: value.meetingUrl };
}

export function announceHandoffChange(target: Window = window): void {
  target.dispatchEvent(new Event(HANDOFF_STATUS_CHANGED_EVENT));
}

// Inside the desktop program only; a failed call counts as no status and the next call tries again.
export function watchHandoffStatus(): MeetingBotHandoffStatus | null {
  const [status, setStatus] = useState<MeetingBotHandoffStatus | null>(null);
  useSingleFlightPoll(async () => readHandoffStatus(await desktopBridge.invoke("get_meeting_bot_handoff", {})), setStatus, {
    periodMs: HANDOFF_POLL_MS,
    windowEvents: [HANDOFF_STATUS_CHANGED_EVENT],
  });
  return status;
}
