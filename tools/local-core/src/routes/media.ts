// A note's media and files: the playback audio (a generated WAV) with byte ranges, on-demand exports of the current
// revision, the audio upload queue, the removal of the recorded audio and the minutes' Japanese localisation.
import { createHash } from "node:crypto";
import { json, Reply, Request, RouteTable } from "../http.js";
import type { NoteRecord } from "../notes-model.js";
import { currentRevision } from "../notes-model.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import { draftCount } from "../revisions.js";
import { uuidV7 } from "../session.js";
import type { Store } from "../store.js";
import type { Meeting } from "../workspace-state.js";
import { assistantSummaryReady } from "./assistant.js";

const SAMPLE_RATE = 8_000;
const SECONDS = 10;

// Ten seconds of a quiet 440 Hz tone, 8 kHz mono 16-bit: small, and playable by every engine.
function makeWav(): Buffer {
  const samples = SAMPLE_RATE * SECONDS;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0, "ascii");
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8, "ascii");
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(SAMPLE_RATE, 24);
  wav.writeUInt32LE(SAMPLE_RATE * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36, "ascii");
  wav.writeUInt32LE(samples * 2, 40);
  for (let index = 0; index < samples; index += 1) wav.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * index) / SAMPLE_RATE) * 2_000), 44 + index * 2);
  return wav;
}

const WAV = makeWav();

function meetingOf(store: Store, request: Request): Meeting | undefined {
  return store.state.meetings.find((meeting) => meeting.meeting_id === request.params.meeting);
}

const notFound = (code: string): Reply => json(404, { detail: { code } });

// Bytes with "Range" answered 206 (one range), "download=1" as an attachment, anything else as inline media.
function bytes(store: Store, request: Request, body: Buffer, type: string, name: string): Reply {
  const names = [...request.query.keys()];
  if (names.some((key) => key !== "download") || (request.query.has("download") && request.query.get("download") !== "1"))
    return refuse(store, request, "the query takes only download=1");
  const headers: Record<string, string> = { "Accept-Ranges": "bytes", "X-Content-Type-Options": "nosniff" };
  if (request.query.get("download") === "1") headers["Content-Disposition"] = `attachment; filename="${name}"`;
  const range = String(request.headers.range ?? "");
  if (range === "") return { status: 200, contentType: type, body, headers };
  const match = /^bytes=(\d*)-(\d*)$/.exec(range);
  const start = match?.[1] ? Number(match[1]) : match?.[2] ? body.length - Number(match[2]) : 0;
  const end = match?.[1] && match[2] ? Math.min(Number(match[2]), body.length - 1) : body.length - 1;
  if (!match || (match[1] === "" && match[2] === "") || start < 0 || start > end || start >= body.length)
    return { status: 416, contentType: "text/plain", body: "", headers: { "Content-Range": `bytes */${body.length}` } };
  return { status: 206, contentType: type, body: body.subarray(start, end + 1), headers: { ...headers, "Content-Range": `bytes ${start}-${end}/${body.length}` } };
}

function audio(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  if (!meeting.audio_available) return notFound("meeting_audio_unavailable");
  return bytes(store, request, WAV, "audio/wav", `meeting-${meeting.meeting_id}.wav`);
}

function track(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  // Only the microphone track exists in the demo's artifacts.
  if (!meeting.audio_available || request.params.track !== "microphone") return notFound("recording_track_not_found");
  return bytes(store, request, WAV, "audio/wav", `meeting-${meeting.meeting_id}-microphone.wav`);
}

function uploadedSource(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const meeting = meetingOf(store, request);
  const source = meeting ? store.state.notes?.[meeting.meeting_id]?.uploaded_source : undefined;
  if (!meeting || !source) return notFound("uploaded_source_not_found");
  return bytes(store, request, WAV, "audio/wav", source.source_name);
}

const FORMATS: Record<string, { extension: string; type: string }> = {
  minutes: { extension: "minutes.md", type: "text/markdown; charset=utf-8" },
  md: { extension: "md", type: "text/markdown; charset=utf-8" },
  srt: { extension: "srt", type: "application/x-subrip; charset=utf-8" },
  vtt: { extension: "vtt", type: "text/vtt; charset=utf-8" },
  csv: { extension: "csv", type: "text/csv; charset=utf-8" },
  json: { extension: "json", type: "application/json" },
  txt: { extension: "txt", type: "text/plain; charset=utf-8" },
  package: { extension: "zip", type: "application/zip" },
};

function stamp(us: number, separator: string): string {
  const ms = Math.floor(us / 1000);
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(Math.floor(ms / 3_600_000))}:${two(Math.floor(ms / 60_000) % 60)}:${two(Math.floor(ms / 1000) % 60)}${separator}${String(ms % 1000).padStart(3, "0")}`;
}

// The file of one format, made from the current revision's segments.
function exportFile(note: NoteRecord, meeting: Meeting, format: string): Buffer {
  const segments = currentRevision(note).segments;
  const lines = (() => {
    switch (format) {
      case "srt":
        return segments.map((segment, index) => `${index + 1}\n${stamp(segment.start_us, ",")} --> ${stamp(segment.end_us, ",")}\n${segment.speaker_label}: ${segment.text}\n`);
      case "vtt":
        return ["WEBVTT\n", ...segments.map((segment) => `${stamp(segment.start_us, ".")} --> ${stamp(segment.end_us, ".")}\n${segment.speaker_label}: ${segment.text}\n`)];
      case "csv":
        return ["start_us,end_us,speaker,text", ...segments.map((segment) => [segment.start_us, segment.end_us, segment.speaker_label, `"${segment.text.replaceAll('"', '""')}"`].join(","))];
      case "json":
        return [JSON.stringify({ meeting_id: meeting.meeting_id, revision_id: note.current, segments })];
      case "minutes":
      case "md":
        return [`# ${meeting.title}`, "", ...segments.map((segment) => `- ${stamp(segment.start_us, ".")} ${segment.speaker_label}: ${segment.text}`)];
      case "package":
        return [`${meeting.title}\n`, ...segments.map((segment) => `${segment.speaker_label}: ${segment.text}`)];
      default:
        return segments.map((segment) => `${segment.speaker_label}: ${segment.text}`);
    }
  })();
  return Buffer.from(`${lines.join("\n")}\n`, "utf8");
}

// What each meeting has prepared: the download serves only a prepared file, of the revision it was prepared for.
// Kept beside the workspace data, so that a reset of the data forgets them too.
const prepared = new WeakMap<object, Map<string, { revision: string; file: Buffer }>>();
function preparedOf(store: Store): Map<string, { revision: string; file: Buffer }> {
  let map = prepared.get(store.state);
  if (!map) prepared.set(store.state, (map = new Map()));
  return map;
}

function prepareExport(store: Store, request: Request): Reply {
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  const checked = exactBody(store, request, { export_format: "nonempty", expected_revision_id: "nonempty" });
  if (!checked.ok) return checked.reply;
  const format = String(checked.value.export_format);
  if (!(format in FORMATS)) return refuse(store, request, "export_format is not a known format");
  const note = store.state.notes?.[meeting.meeting_id];
  if (!note) return notFound("transcript_not_found");
  if (checked.value.expected_revision_id !== note.current) return json(409, { detail: { code: "revision_conflict", current_revision_id: note.current } });
  const pending = draftCount(note);
  if (pending > 0) return json(409, { detail: { code: "draft_pending", pending_draft_count: pending } });
  const key = `${meeting.meeting_id}/${format}`;
  const reused = preparedOf(store).get(key)?.revision === note.current;
  const file = exportFile(note, meeting, format);
  preparedOf(store).set(key, { revision: note.current, file });
  return json(200, {
    meeting_id: meeting.meeting_id,
    revision_id: note.current,
    export_format: format,
    status: "ready",
    reused_existing: reused,
    size_bytes: file.length,
    sha256: createHash("sha256").update(file).digest("hex"),
    download_url: `/api/v1/meetings/${encodeURIComponent(meeting.meeting_id)}/exports/${format}`,
    processing_route: "local",
  });
}

function downloadExport(store: Store, request: Request): Reply | undefined {
  // A share package lives beside the exports and is named by its share; its own route answers it.
  if (request.query.has("share_id")) return undefined;
  const refused = noBody(store, request);
  if (refused) return refused;
  if ([...request.query.keys()].length > 0) return refuse(store, request, "the export download takes no query");
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  const format = request.params.format ?? "";
  const entry = preparedOf(store).get(`${meeting.meeting_id}/${format}`);
  const spec = FORMATS[format];
  if (!entry || !spec) return notFound("export_not_prepared");
  return {
    status: 200,
    contentType: spec.type,
    body: entry.file,
    headers: { "Content-Disposition": `attachment; filename="meeting-${meeting.meeting_id}.${spec.extension}"`, "X-Content-Type-Options": "nosniff" },
  };
}

// One queue entry per meeting: a second opt-in answers the same transfer.
const queued = new WeakMap<object, Map<string, Record<string, unknown>>>();

function enqueueAudio(store: Store, request: Request): Reply {
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  const checked = exactBody(store, request, { explicit_opt_in: "true" });
  if (!checked.ok) return checked.reply;
  if (!meeting.audio_available) return json(409, { detail: { code: "meeting_audio_unavailable" } });
  let map = queued.get(store.state);
  if (!map) queued.set(store.state, (map = new Map()));
  const entry = map.get(meeting.meeting_id) ?? {
    transfer_id: uuidV7(),
    meeting_id: meeting.meeting_id,
    audio_artifact_id: uuidV7(),
    expected_artifact_sha256: createHash("sha256").update(WAV).digest("hex"),
    expected_artifact_size_bytes: WAV.length,
    state: "queued",
    direction: "upload",
    policy: "audio_explicit_opt_in",
    bytes_opened: false,
    network_used: false,
  };
  map.set(meeting.meeting_id, entry);
  return json(200, entry);
}

const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function quarantineAudio(store: Store, request: Request): Reply {
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  const checked = exactBody(store, request, { expected_version: "integer", operation_id: "nonempty", confirmation: "nonempty" });
  if (!checked.ok) return checked.reply;
  if (!UUID_V7.test(String(checked.value.operation_id))) return refuse(store, request, "operation_id must be a UUID version 7");
  if (checked.value.confirmation !== "REMOVE_MEETING_AUDIO_KEEP_TEXT") return refuse(store, request, "the confirmation text differs");
  if (checked.value.expected_version !== meeting.record_version) return json(409, { detail: { code: "version_conflict", current_version: meeting.record_version } });
  if (!meeting.audio_available) return json(409, { detail: { code: "meeting_audio_unavailable" } });
  meeting.audio_available = false;
  meeting.record_version += 1;
  store.changed();
  return json(200, { meeting_id: meeting.meeting_id, audio_retention: { state: "quarantined" }, record_version: meeting.record_version });
}

function localize(store: Store, request: Request): Reply {
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  const checked = exactBody(store, request, { expected_revision_id: "nonempty" });
  if (!checked.ok) return checked.reply;
  const note = store.state.notes?.[meeting.meeting_id];
  if (!note) return notFound("transcript_not_found");
  if (checked.value.expected_revision_id !== note.current) return json(409, { detail: { code: "revision_conflict", current_revision_id: note.current } });
  if (!assistantSummaryReady(store)) return json(409, { detail: { code: "meeting_assistant_not_ready" } });
  note.minutes_localization = { status: "localized", language: "ja" };
  store.changed();
  return json(200, { meeting_id: meeting.meeting_id, localization: note.minutes_localization });
}

const M = "/api/v1/meetings/:meeting";

export const MEDIA_ROUTES: RouteTable = {
  [`GET ${M}/audio`]: audio,
  [`POST ${M}/exports/prepare`]: prepareExport,
  [`GET ${M}/exports/:format`]: downloadExport,
  [`GET ${M}/tracks/:track`]: track,
  [`GET ${M}/uploaded-source`]: uploadedSource,
  [`POST ${M}/audio-retention/quarantine`]: quarantineAudio,
  [`POST ${M}/minutes/localize`]: localize,
  "POST /api/v1/sync/product/audio/:meeting/enqueue": enqueueAudio,
};
