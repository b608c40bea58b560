// A recording's routes: the start with its key order checked, the status with its live segments, the controls,
// and the server-sent event stream; the tests' controls raise reminders, losses and failures on it.
import { badRequest, json, jsonBody, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody, refuse, type Field } from "../request-shape.js";
import { elapsedMs, emit, newRecording, segmentsOf, statusOf, type SimulatedRecording } from "../recording-sim.js";
import type { Store } from "../store.js";
import { preflightSource } from "./settings.js";
import { newRecordId } from "../workspace-state.js";

type Check = (value: unknown) => boolean;
const isString: Check = (value) => typeof value === "string";
const isBoolean: Check = (value) => typeof value === "boolean";
const isRecord: Check = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
const stringList: Check = (value) => Array.isArray(value) && value.every(isString);

// The start request's keys in the order the web UI must send them; the last three only when they apply.
const START_KEYS: ReadonlyArray<readonly [string, Check, boolean]> = [
  ["device_id", (value) => isString(value) && value !== "", true],
  ["title", (value) => isString(value) && value !== "" && [...(value as string)].length <= 500, true],
  ["project_ids", stringList, true],
  ["capture_system_audio", isBoolean, true],
  ["application_audio_source_id", (value) => value === null || isString(value), true],
  ["allow_device_wide_fallback", isBoolean, true],
  ["end_reminder_enabled", isBoolean, true],
  ["language_hints", (value) => stringList(value) && (value as string[]).length === 1, true],
  ["processing_mode", (value) => value === "local" || value === "vornai_vizez_ai", true],
  ["realtime_transcription", isBoolean, true],
  ["live_translation", (value) => isRecord(value) && (value as Record<string, unknown>).type === "one_way" && isString((value as Record<string, unknown>).target_language), false],
  ["structured_context", isRecord, false],
  ["application_audio_preflight_id", isString, false],
];

export function startRequestProblem(value: unknown): string | null {
  if (!isRecord(value)) return "the start request must be a JSON object";
  const given = Object.keys(value as object);
  const expected = START_KEYS.filter(([key, , required]) => required || given.includes(key)).map(([key]) => key);
  if (given.join() !== expected.join()) return `start keys out of order or unknown: ${JSON.stringify(given)}, expected ${JSON.stringify(expected)}`;
  for (const [key, check] of START_KEYS) if (given.includes(key) && !check((value as Record<string, unknown>)[key])) return `${key} has the wrong type`;
  const body = value as Record<string, unknown>;
  if (body.application_audio_source_id === null && body.allow_device_wide_fallback === true) return "a fallback needs an application source";
  return null;
}

function active(store: Store): SimulatedRecording | null {
  for (const recording of store.recordings.values()) if (recording.active) return recording;
  return null;
}

function start(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return refuse(store, request, "the body must be one JSON value sent as application/json");
  const problem = startRequestProblem(body.value);
  if (problem) return refuse(store, request, problem);
  if (active(store)) return json(409, { detail: { code: "recording_start_conflict" } });
  const now = Date.now();
  const requestBody = body.value as Record<string, unknown>;
  const meetingId = newRecordId(now);
  const at = new Date(now).toISOString();
  store.state.meetings.unshift({
    meeting_id: meetingId,
    title: String(requestBody.title),
    status: "recording",
    record_version: 1,
    started_at: at,
    created_at: at,
    duration_us: 0,
    participant_ids: [],
    project_ids: requestBody.project_ids as string[],
    review_required_count: 0,
    audio_available: false,
    final_processing: null,
  });
  const recording = newRecording(meetingId, requestBody, now);
  store.recordings.set(meetingId, recording);
  store.changed();
  return json(201, statusOf(recording, now, "recent"));
}

// The meeting list names a paused recording apart from a running one.
function listedStatus(store: Store, recording: SimulatedRecording, status: string): void {
  const meeting = store.state.meetings.find((entry) => entry.meeting_id === recording.meeting_id);
  if (meeting) meeting.status = status;
  store.changed();
}

function ended(store: Store, recording: SimulatedRecording, now: number): void {
  recording.active = false;
  recording.ended_at_ms = now;
  const meeting = store.state.meetings.find((entry) => entry.meeting_id === recording.meeting_id);
  if (meeting) {
    meeting.status = "recorded";
    meeting.audio_available = true;
    meeting.duration_us = elapsedMs(recording, now) * 1000;
    meeting.record_version += 1;
  }
  store.changed();
  for (const listener of recording.listeners) listener("", null);
}

function find(store: Store, request: Request): SimulatedRecording | Reply {
  return store.recordings.get(request.params.id ?? "") ?? json(404, { detail: { code: "recording_not_found" } });
}

function status(store: Store, request: Request): Reply {
  const recording = find(store, request);
  if ("status" in recording) return recording;
  const now = Date.now();
  if (recording.active && recording.stop_requested && ++recording.reads_after_stop >= store.knobs.recording_stop_reads) ended(store, recording, now);
  const segments = request.query.get("live_segments") ?? "recent";
  if (!["recent", "full", "none"].includes(segments)) return badRequest("live_segments must be recent, full or none");
  return json(200, statusOf(recording, now, segments as "recent" | "full" | "none"));
}

function control(kind: "pause" | "resume" | "stop") {
  return (store: Store, request: Request): Reply => {
    const shape: Record<string, Field> = kind === "stop" ? { timeout_seconds: "integer" } : {};
    const body = exactBody(store, request, shape);
    if (!body.ok) return body.reply;
    const recording = find(store, request);
    if ("status" in recording) return recording;
    const now = Date.now();
    if (!recording.active) return json(200, statusOf(recording, now, "none"));
    if (kind === "pause" && recording.paused_since === null) {
      recording.paused_since = now;
      listedStatus(store, recording, "recording_paused");
    }
    if (kind === "resume" && recording.paused_since !== null) {
      recording.paused_ms += now - recording.paused_since;
      recording.paused_since = null;
      listedStatus(store, recording, "recording");
    }
    if (kind === "stop") {
      recording.stop_requested = true;
      if (store.knobs.recording_stop_reads === 0) ended(store, recording, now);
    }
    return json(200, statusOf(recording, now, "none"));
  };
}

function mute(muted: boolean) {
  return (store: Store, request: Request): Reply => {
    const body = exactBody(store, request, {});
    if (!body.ok) return body.reply;
    const recording = find(store, request);
    if ("status" in recording) return recording;
    const source = recording.sources[request.params.source ?? ""];
    if (!source) return json(404, { detail: { code: "recording_source_not_found" } });
    source.intentional_mute = muted;
    return json(200, statusOf(recording, Date.now(), "none"));
  };
}

function reminder(answer: "continue" | "snooze") {
  return (store: Store, request: Request): Reply => {
    const body = exactBody(store, request, answer === "snooze" ? { snooze_seconds: "integer" } : {});
    if (!body.ok) return body.reply;
    const recording = find(store, request);
    if ("status" in recording) return recording;
    recording.end_reminder = { ...recording.end_reminder, state: answer === "snooze" ? "snoozed" : "acknowledged" };
    return json(200, statusOf(recording, Date.now(), "none"));
  };
}

function liveSegment(store: Store, request: Request): Reply {
  const recording = find(store, request);
  if ("status" in recording) return recording;
  const segment = segmentsOf(recording, Date.now()).find((entry) => entry.segment_key === request.params.key);
  return segment ? json(200, segment) : json(404, { detail: { code: "live_segment_not_found" } });
}

const WAVEFORM_MS = 100;

// Waveform every 100 ms; each new stable segment first as interim, then as stable tokens. Ends with the recording.
function events(store: Store, request: Request): Reply {
  const found = find(store, request);
  if ("status" in found) return found;
  const recording: SimulatedRecording = found;
  return {
    status: 200,
    contentType: "text/event-stream",
    body: "",
    stream: (write, end, onClose) => {
      if (!recording.active) return end();
      let sent = segmentsOf(recording, Date.now()).length;
      const send = (type: string, envelope: unknown) => write(`event: ${type}\ndata: ${JSON.stringify(envelope)}\n\n`);
      const listener = (type: string, envelope: unknown) => {
        if (type === "") stop();
        else send(type, envelope);
      };
      recording.listeners.add(listener);
      const tick = setInterval(() => {
        const now = Date.now();
        if (!recording.active) return stop();
        if (recording.paused_since !== null || recording.capture_lost) return;
        const level = 0.05 + 0.04 * Math.abs(Math.sin(now / 300));
        const at = elapsedMs(recording, now);
        emit(recording, "audio.waveform", {
          capture_state: "recording",
          start_ms: Math.max(0, at - WAVEFORM_MS),
          end_ms: at,
          duration_ms: WAVEFORM_MS,
          channels: 1,
          rms_by_channel: [level],
          peak_by_channel: [Math.min(1, level * 2)],
          level,
          peak: Math.min(1, level * 2),
        });
        const segments = segmentsOf(recording, now);
        for (const segment of segments.slice(sent)) {
          const base = {
            asr_state: "streaming",
            segment_key: segment.segment_key,
            start_ms: segment.start_us / 1000,
            end_ms: segment.end_us / 1000,
            speaker_ids: segment.speaker_ids,
            languages: segment.languages,
            replaces_text: true,
          };
          const half = [...segment.text].slice(0, Math.ceil([...segment.text].length / 2)).join("");
          emit(recording, "transcript.tokens", { ...base, revision: 1, segment_state: "interim", text: half, text_delta: half });
          emit(recording, "transcript.tokens", { ...base, revision: 2, segment_state: "stable", text: segment.text, text_delta: segment.text.slice(half.length), endpoint_detected: true });
        }
        sent = segments.length;
      }, WAVEFORM_MS);
      let stopped = false;
      function stop() {
        if (stopped) return;
        stopped = true;
        clearInterval(tick);
        recording.listeners.delete(listener);
        end();
      }
      onClose(stop);
      write(": open\n\n");
    },
  };
}

// The tests raise states on the active recording: an end reminder, a capture loss, a failed source and its
// recovery, a route monitor state, a live last error, an interruption of the live transcription.
function raise(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return body.reply;
  const recording = find(store, request);
  if ("status" in recording) return recording;
  const given = (isRecord(body.value) ? body.value : {}) as Record<string, unknown>;
  switch (given.kind) {
    case "end_reminder":
      recording.end_reminder = {
        state: "pending",
        reason: typeof given.reason === "string" ? given.reason : "silence",
        notification_sequence: recording.end_reminder.notification_sequence + 1,
      };
      break;
    case "capture_loss":
      recording.capture_lost = true;
      emit(recording, "capture.lost", { capture_state: "lost_recoverable", reason: "capture_unavailable", recoverable: true, audio_saved: true });
      break;
    case "failed_source": {
      const source = recording.sources[String(given.source ?? "microphone")];
      if (!source) return badRequest("no such source");
      source.state = "failed";
      source.failure_code = typeof given.code === "string" ? given.code : "source_unavailable";
      break;
    }
    case "source_recovered": {
      const source = recording.sources[String(given.source ?? "microphone")];
      if (!source) return badRequest("no such source");
      source.state = "active";
      source.failure_code = null;
      break;
    }
    case "route_monitor":
      recording.route_monitor = isRecord(given.monitor) ? (given.monitor as Record<string, unknown>) : null;
      break;
    case "last_error":
      recording.last_error = typeof given.code === "string" ? given.code : null;
      break;
    case "asr_interrupted":
      emit(recording, "asr.interrupted", { asr_state: "interrupted", reason: String(given.reason ?? "decoder_error"), audio_capture_unaffected: true });
      break;
    default:
      return badRequest("unknown kind");
  }
  return json(200, statusOf(recording, Date.now(), "none"));
}

export const RECORDING_ROUTES: RouteTable = {
  "POST /api/v1/recordings": start,
  "GET /api/v1/recordings/:id": (store, request) => noBody(store, request) ?? status(store, request),
  "GET /api/v1/recordings/:id/live-segments/:key": (store, request) => noBody(store, request) ?? liveSegment(store, request),
  "GET /api/v1/recordings/:id/events": (store, request) => noBody(store, request) ?? events(store, request),
  "POST /api/v1/recordings/:id/pause": control("pause"),
  "POST /api/v1/recordings/:id/resume": control("resume"),
  "POST /api/v1/recordings/:id/stop": control("stop"),
  "POST /api/v1/recordings/:id/sources/:source/mute": mute(true),
  "POST /api/v1/recordings/:id/sources/:source/unmute": mute(false),
  "POST /api/v1/recordings/:id/end-reminder/continue": reminder("continue"),
  "POST /api/v1/recordings/:id/end-reminder/snooze": reminder("snooze"),
};

export const RECORDING_CONTROL_ROUTES: RouteTable = {
  "POST /__control/recordings/:id/raise": raise,
  "GET /__control/recordings": (store) =>
    json(200, {
      recordings: [...store.recordings.values()].map((recording) => ({
        meeting_id: recording.meeting_id,
        active: recording.active,
        application_audio_source_id: recording.request.application_audio_source_id ?? null,
        // The source the stand-in gave the start's preflight id out for, null for none or an id it never gave.
        preflight_source: preflightSource(store, recording.request.application_audio_preflight_id),
      })),
    }),
};
