// The secondary windows' requests to the local core: the strict check of a recording status, the search for the
// active recording and the recording actions, each under its deadline.
import { isRecord, readLocalJson, withRecordingDeadline, type JsonRecord } from "../foundation";
import type { AssistantSegment } from "./live-assistant";

// The recording status as the secondary windows read it, after isRecordingStatus.
export type RecordingStatus = {
  meeting_id: string;
  active: boolean;
  state: string;
  duration_us: number;
  failure?: { code?: string } | null;
  sources?: Record<string, { state?: string; intentional_mute?: boolean }>;
  end_reminder?: { state?: string; reason?: string | null; notification_sequence?: number } | null;
  application_audio_route_monitor?: unknown;
  audio_quality?: { silence_chunks?: number };
  live: {
    available: boolean;
    last_error: string | null;
    segments: AssistantSegment[];
    segments_total?: number;
    stable_segments_total?: number;
    stable_speaker_order?: string[];
    engine_diagnostics?: {
      decoded_windows_total?: number;
      silent_windows_total?: number;
      decode_duration_ms_p95?: number;
      window_seconds?: number;
    };
  };
} & JsonRecord;

export const SECONDARY_FALLBACK = "secondary_surface_request_failed";
const SEGMENT_LIMIT = 10_000;
const MEETING_LIMIT = 100_000;
export const STATUS_DEADLINE_MS = 5_000;
export const ACTION_DEADLINE_MS = 5_000;
export const STOP_DEADLINE_MS = 45_000;

export async function secondarySurfaceRequest(path: string, options: { method?: string; body?: unknown; signal?: AbortSignal } = {}): Promise<unknown> {
  const init: RequestInit = { method: options.method ?? "GET", credentials: "same-origin", cache: "no-store", signal: options.signal };
  if (options.body !== undefined) {
    init.headers = { "content-type": "application/json" };
    init.body = JSON.stringify(options.body);
  }
  return readLocalJson(await fetch(path, init), SECONDARY_FALLBACK);
}

const count = (value: unknown) => value === undefined || (Number.isSafeInteger(value) && (value as number) >= 0);

export function isRecordingStatus(value: unknown): value is RecordingStatus {
  if (!isRecord(value) || typeof value.meeting_id !== "string" || value.meeting_id === "") return false;
  if (typeof value.active !== "boolean" || typeof value.state !== "string") return false;
  if (typeof value.duration_us !== "number" || !Number.isFinite(value.duration_us)) return false;
  const live = value.live;
  if (!isRecord(live) || typeof live.available !== "boolean") return false;
  if (!(live.last_error === null || typeof live.last_error === "string")) return false;
  if (!Array.isArray(live.segments) || live.segments.length > SEGMENT_LIMIT) return false;
  if (!count(live.segments_total) || !count(live.stable_segments_total)) return false;
  const order = live.stable_speaker_order;
  if (order !== undefined) {
    if (!Array.isArray(order) || order.length > SEGMENT_LIMIT) return false;
    if (!order.every((id) => typeof id === "string" && id !== "" && id.length <= 512)) return false;
  }
  return true;
}

export type SecondaryMeeting = { meeting_id: string; title: string; status: string };

function checkMeetingList(value: unknown): SecondaryMeeting[] {
  if (!isRecord(value) || !Array.isArray(value.meetings) || value.meetings.length > MEETING_LIMIT) throw new Error("secondary_meeting_list_invalid");
  const meetings = value.meetings as unknown[];
  if (!meetings.every((m) => isRecord(m) && typeof m.meeting_id === "string" && typeof m.title === "string" && typeof m.status === "string"))
    throw new Error("secondary_meeting_list_invalid");
  return meetings as SecondaryMeeting[];
}

const recordingPath = (meetingId: string, tail = "") => `/api/v1/recordings/${encodeURIComponent(meetingId)}${tail}`;

// One status read; an answer for another meeting or of another shape is a failure, never a recording to show.
export async function readRecordingStatus(
  meetingId: string,
  includeLive: boolean,
  deadline = STATUS_DEADLINE_MS,
  signal?: AbortSignal,
): Promise<RecordingStatus> {
  const segments = includeLive && !(typeof document !== "undefined" && document.hidden) ? "recent" : "none";
  const answer = await withRecordingDeadline(
    deadline,
    (inner) => secondarySurfaceRequest(recordingPath(meetingId, `?live_segments=${segments}`), { signal: inner }),
    { operation: "status", signal },
  );
  if (!isRecordingStatus(answer) || answer.meeting_id !== meetingId) throw new Error("secondary_recording_response_invalid");
  return answer;
}

export const FIRST_CANDIDATES = 4;

// The first active recording among the first four "recording" meetings; a failed read is skipped, an abort ends it.
export async function findActiveSecondaryRecording(
  signal: AbortSignal,
  includeLive: boolean,
): Promise<{ recording: RecordingStatus; title: string } | null> {
  const meetings = checkMeetingList(await secondarySurfaceRequest("/api/v1/meetings", { signal }));
  const candidates = meetings.filter((meeting) => meeting.status === "recording").slice(0, FIRST_CANDIDATES);
  for (const meeting of candidates) {
    if (signal.aborted) throw signal.reason ?? new DOMException("aborted", "AbortError");
    try {
      const recording = await readRecordingStatus(meeting.meeting_id, includeLive, STATUS_DEADLINE_MS, signal);
      if (recording.active) return { recording, title: meeting.title };
    } catch (failure) {
      if (signal.aborted) throw failure;
    }
  }
  return null;
}

export type RecordingAction =
  | { kind: "pause" | "resume" }
  | { kind: "stop" }
  | { kind: "source"; source: string; mute: boolean }
  | { kind: "continue" | "snooze" };

// One recording action with its path, body and deadline; the answer must be the status of the same meeting.
export async function postRecordingAction(meetingId: string, action: RecordingAction, invalid: string): Promise<RecordingStatus> {
  const path =
    action.kind === "source"
      ? recordingPath(meetingId, `/sources/${encodeURIComponent(action.source)}/${action.mute ? "mute" : "unmute"}`)
      : action.kind === "continue" || action.kind === "snooze"
        ? recordingPath(meetingId, `/end-reminder/${action.kind}`)
        : recordingPath(meetingId, `/${action.kind}`);
  const body = action.kind === "stop" ? { timeout_seconds: 10 } : action.kind === "snooze" ? { snooze_seconds: 600 } : {};
  const stop = action.kind === "stop";
  const answer = await withRecordingDeadline(
    stop ? STOP_DEADLINE_MS : ACTION_DEADLINE_MS,
    (signal) => secondarySurfaceRequest(path, { method: "POST", body, signal }),
    { operation: stop ? "stop" : "action" },
  );
  if (!isRecordingStatus(answer) || answer.meeting_id !== meetingId) throw new Error(invalid);
  return answer;
}
