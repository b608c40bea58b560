// A meeting's note and its FINAL job: the detail, the process request with its five bodies, the receipt that
// moves queued → running → completed over reads (or fails as a test chose), and the catalog title.
import { badRequest, json, jsonBody, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import { makeRevision, type NoteRecord } from "../notes-model.js";
import { finalRevision, newReceipt, statusOf } from "../recording-sim.js";
import type { Store } from "../store.js";
import type { FinalJobState, Meeting, MeetingDetailState } from "../workspace-state.js";

const BOOL = (value: unknown) => typeof value === "boolean";
const TEXT = (value: unknown) => typeof value === "string" && value !== "";

// The five bodies a process request may carry, by their key sets.
const BODIES: ReadonlyArray<Record<string, (value: unknown) => boolean>> = [
  {},
  { reprocess_existing_final: BOOL, expected_final_processing_job_id: TEXT, expected_source_audio_sha256: TEXT },
  { reprocess_existing_final: (value) => value === true, idempotency_key: TEXT },
  { reprocess_existing_final: (value) => value === true, idempotency_key: TEXT, replace_failed_final_processing_job: (value) => value === true },
  { idempotency_key: TEXT, replace_failed_final_processing_job: (value) => value === true },
];

export function processBodyProblem(value: unknown): string | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return "the process body must be a JSON object";
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record).sort().join();
  const shape = BODIES.find((body) => Object.keys(body).sort().join() === keys);
  if (!shape) return `the process body has no known key set: ${JSON.stringify(Object.keys(record))}`;
  for (const [key, check] of Object.entries(shape)) if (!check(record[key])) return `${key} has the wrong value`;
  const key = record.idempotency_key;
  if (key !== undefined && !/^desktop-final-reprocess-v1:[^:]+:[0-9a-f-]{36}$/.test(String(key))) return "idempotency_key has the wrong form";
  return null;
}

function meetingOf(store: Store, request: Request): Meeting | undefined {
  return store.state.meetings.find((meeting) => meeting.meeting_id === request.params.id);
}
const meetingNotFound = () => json(404, { detail: { code: "meeting_not_found" } });

function jobs(store: Store): Record<string, FinalJobState> {
  return (store.state.final_jobs ??= {});
}
function details(store: Store): Record<string, MeetingDetailState> {
  return (store.state.meeting_details ??= {});
}

// What the meeting's detail tells of its recording and FINAL processing; with `withRevision`, also the revision
// the last FINAL run made (for a meeting that has no note of its own).
export function finalProcessingDetail(store: Store, meeting: Meeting, withRevision: boolean): Record<string, unknown> {
  const recording = store.recordings.get(meeting.meeting_id);
  const fields: Record<string, unknown> = {
    final_processing: meeting.final_processing ?? null,
    recording: recording ? statusOf(recording, Date.now(), "none") : null,
  };
  const detail = details(store)[meeting.meeting_id];
  if (!withRevision || !detail) return fields;
  return { ...fields, revision_id: detail.revision_id, revision_kind: detail.revision_kind, segments: detail.segments, minutes: detail.minutes };
}

function touch(job: FinalJobState, meeting: Meeting): void {
  job.receipt.updated_at = new Date().toISOString();
  meeting.final_processing = { ...job.receipt };
}

// A run on a meeting that has a note of its own adds its FINAL as the note's new current revision; the earlier
// ones are kept, and the drafts typed against the old revision go with it.
function appendFinalRevision(note: NoteRecord, meeting: Meeting, at: string): string {
  const made = finalRevision(meeting.meeting_id, meeting.duration_us);
  const segments = made.segments.map((entry, index) => {
    const { speaker_id, ...segment } = entry as { segment_id: string; start_us: number; end_us: number; speaker_id: string; text: string };
    return {
      ...segment,
      sequence: index,
      speaker_label: speaker_id,
      speaker_ids: [speaker_id],
      speaker_basis: "final_diarization",
      confidence: 0.9,
      review_required: false,
      overlap: false,
      flags: [],
      uncertainty_reasons: [],
    };
  });
  const revision = makeRevision(made.revision_id, "final", "FINAL再処理", at, segments);
  note.revisions.push(revision);
  note.current = revision.revision_id;
  note.drafts = {};
  note.edit_versions = {};
  return revision.revision_id;
}

// One read moves the job one step: queued → running, then completed (or failed) once enough reads passed.
function advance(store: Store, meeting: Meeting): void {
  const job = jobs(store)[meeting.meeting_id];
  if (!job || (job.receipt.status !== "queued" && job.receipt.status !== "running")) return;
  job.reads += 1;
  if (job.receipt.status === "queued") {
    job.receipt.status = "running";
    job.receipt.started_at = new Date().toISOString();
  } else if (job.reads >= store.knobs.final_reads) {
    const at = new Date().toISOString();
    if (job.failure) {
      Object.assign(job.receipt, {
        status: "failed",
        retryable: job.failure.retryable,
        failure_code: job.failure.code,
        failure_stage: job.failure.stage,
        engine_failure: job.failure.engine_failure,
        engine_failure_reason: job.failure.engine_failure_reason,
      });
    } else {
      const note = store.state.notes?.[meeting.meeting_id];
      let revisionId: string;
      if (note) revisionId = appendFinalRevision(note, meeting, at);
      else {
        const revision = finalRevision(meeting.meeting_id, meeting.duration_us);
        details(store)[meeting.meeting_id] = { revision_id: revision.revision_id, revision_kind: "final", segments: revision.segments, minutes: revision.minutes };
        revisionId = revision.revision_id;
      }
      Object.assign(job.receipt, { status: "completed", completed_at: at, terminal_revision_id: revisionId });
      meeting.status = "ready";
      meeting.record_version += 1;
    }
  }
  touch(job, meeting);
  store.changed();
}

// A FINAL job queued for a meeting that arrived with its audio, as an import does.
export function queueFinalJob(store: Store, meeting: Meeting): void {
  const job: FinalJobState = { receipt: newReceipt(meeting.meeting_id, 1, 0), reads: 0, failure: null };
  jobs(store)[meeting.meeting_id] = job;
  touch(job, meeting);
}

function process(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return refuse(store, request, "the body must be one JSON value sent as application/json");
  const problem = processBodyProblem(body.value);
  if (problem) return refuse(store, request, problem);
  const meeting = meetingOf(store, request);
  if (!meeting) return meetingNotFound();
  if (!meeting.audio_available) return json(409, { detail: { code: "meeting_audio_unavailable" } });
  const given = body.value as Record<string, unknown>;
  const held = jobs(store)[meeting.meeting_id];
  const expected = given.expected_final_processing_job_id;
  if (expected !== undefined) {
    if (!held || held.receipt.job_id !== expected || held.receipt.source_audio_sha256 !== given.expected_source_audio_sha256)
      return json(409, { detail: { code: "final_processing_binding_mismatch" } });
    if (held.receipt.status === "failed" && held.receipt.retryable === true) {
      held.receipt.status = "queued";
      held.receipt.attempt_count = Number(held.receipt.attempt_count) + 1;
      held.reads = 0;
      held.failure = null;
      touch(held, meeting);
      store.changed();
    }
    return json(200, { final_processing: held.receipt });
  }
  // A resubmission of the same first request finds its running job; only an explicit reprocess starts another.
  if (held && (held.receipt.status === "queued" || held.receipt.status === "running" || (given.idempotency_key === undefined && Object.keys(given).length === 0)))
    return json(200, { final_processing: held.receipt });
  const note = store.state.notes?.[meeting.meeting_id];
  const finals = note ? note.revisions.filter((revision) => revision.kind === "final").length : details(store)[meeting.meeting_id]?.revision_kind === "final" ? 1 : 0;
  const job: FinalJobState = { receipt: newReceipt(meeting.meeting_id, 1, finals), reads: 0, failure: null };
  const pending = pendingFailures.get(store)?.get(meeting.meeting_id);
  if (pending) job.failure = pending;
  jobs(store)[meeting.meeting_id] = job;
  touch(job, meeting);
  store.changed();
  return json(202, { final_processing: job.receipt });
}

function receipt(store: Store, request: Request): Reply {
  const meeting = meetingOf(store, request);
  if (!meeting) return meetingNotFound();
  advance(store, meeting);
  return json(200, { final_processing: meeting.final_processing ?? null });
}

function catalog(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { expected_version: "integer", title: "nonempty" });
  if (!body.ok) return body.reply;
  const meeting = meetingOf(store, request);
  if (!meeting) return meetingNotFound();
  if (body.value.expected_version !== meeting.record_version)
    return json(409, { detail: { code: "version_conflict", current_version: meeting.record_version } });
  meeting.title = String(body.value.title).trim();
  meeting.record_version += 1;
  store.changed();
  return json(200, meeting);
}

// Failures the tests choose for the next job of a meeting.
const pendingFailures = new WeakMap<Store, Map<string, NonNullable<FinalJobState["failure"]>>>();

function failNext(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return body.reply;
  const value = body.value as Record<string, unknown> | null;
  if (typeof value?.stage !== "string") return badRequest("stage is required");
  const failure = {
    stage: value.stage,
    code: typeof value.code === "string" ? value.code : "transcription_failed",
    engine_failure: typeof value.engine_failure === "string" ? value.engine_failure : null,
    engine_failure_reason: typeof value.engine_failure_reason === "string" ? value.engine_failure_reason : null,
    retryable: value.retryable !== false,
  };
  const map = pendingFailures.get(store) ?? new Map();
  pendingFailures.set(store, map);
  map.set(request.params.id ?? "", failure);
  const held = jobs(store)[request.params.id ?? ""];
  if (held && (held.receipt.status === "queued" || held.receipt.status === "running")) held.failure = failure;
  return json(200, { failing: request.params.id });
}

export const FINAL_PROCESSING_ROUTES: RouteTable = {
  "POST /api/v1/meetings/:id/process": process,
  "GET /api/v1/meetings/:id/final-processing": (store, request) => noBody(store, request) ?? receipt(store, request),
  "PATCH /api/v1/meetings/:id/catalog": catalog,
};

export const FINAL_PROCESSING_CONTROL_ROUTES: RouteTable = {
  "POST /__control/meetings/:id/fail-final": failNext,
};
