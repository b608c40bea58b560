// The notes: a meeting's detail and project tags, its transcript pages, drafts, structural edits and revision
// history. Each handler checks its request exactly and answers from the store's notes.
import { json, jsonBody, Reply, Request, RouteTable } from "../http.js";
import type { NoteRecord } from "../notes-model.js";
import { noBody, refuse } from "../request-shape.js";
import { finalProcessingDetail } from "./final-processing.js";
import * as revisions from "../revisions.js";
import type { Store } from "../store.js";
import type { Meeting } from "../workspace-state.js";
import { comments } from "./review.js";

type Check = (value: unknown) => boolean;
const text: Check = (value) => typeof value === "string";
const filled: Check = (value) => typeof value === "string" && value.trim() !== "";
const integer: Check = (value) => Number.isSafeInteger(value);
const counter: Check = (value) => Number.isSafeInteger(value) && (value as number) >= 0;
const flag: Check = (value) => typeof value === "boolean";
const isFalse: Check = (value) => value === false;
const texts: Check = (value) => Array.isArray(value) && value.every((entry) => typeof entry === "string");
const exactly = (expected: string): Check => (value) => value === expected;
const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const uuidV7: Check = (value) => typeof value === "string" && UUID_V7.test(value);

// A JSON object with exactly these keys, each passing its check; the object, or the refusal (listed as a violation).
function body(store: Store, request: Request, shape: Record<string, Check>): { ok: true; value: Record<string, any> } | { ok: false; reply: Reply } {
  const parsed = jsonBody(request);
  if (!parsed.ok) return { ok: false, reply: refuse(store, request, "the body must be one JSON value sent as application/json") };
  const value = parsed.value;
  if (typeof value !== "object" || value === null || Array.isArray(value)) return { ok: false, reply: refuse(store, request, "the body must be a JSON object") };
  const record = value as Record<string, unknown>;
  const missing = Object.keys(shape).filter((key) => !(key in record));
  const extra = Object.keys(record).filter((key) => !(key in shape));
  if (missing.length || extra.length)
    return { ok: false, reply: refuse(store, request, `keys differ: missing ${JSON.stringify(missing)}, extra ${JSON.stringify(extra)}`) };
  for (const [key, check] of Object.entries(shape)) if (!check(record[key])) return { ok: false, reply: refuse(store, request, `${key} has the wrong form`) };
  return { ok: true, value: record };
}

function meetingOf(store: Store, request: Request): Meeting | undefined {
  return store.state.meetings.find((meeting) => meeting.meeting_id === request.params.meeting);
}

function notFound(code: string): Reply {
  return json(404, { detail: { code } });
}

// The one detail of a meeting: its note, and what its recording and FINAL processing say.
function detailReply(store: Store, meeting: Meeting, status = 200): Reply {
  const note = store.state.notes?.[meeting.meeting_id] ?? null;
  const processing = finalProcessingDetail(store, meeting, note === null);
  // A finished recording's stored live translations stay readable after the recording itself is gone.
  const recording = processing.recording ?? (note?.live ? { active: false, live: note.live } : null);
  return json(status, {
    ...revisions.meetingDetail(meeting, note, store.state.workspace.workspace_id),
    ...processing,
    recording,
  });
}

// The meeting and its note, or the reply that says which is missing.
function withNote(handle: (store: Store, request: Request, meeting: Meeting, note: NoteRecord) => Reply) {
  return (store: Store, request: Request): Reply => {
    const meeting = meetingOf(store, request);
    if (!meeting) return notFound("meeting_not_found");
    const note = store.state.notes?.[meeting.meeting_id];
    if (!note) return notFound("transcript_not_found");
    return handle(store, request, meeting, note);
  };
}

// A change that makes a revision answers the full detail of the meeting afterwards.
function change(shape: Record<string, Check>, run: (note: NoteRecord, value: Record<string, any>, request: Request, now: string) => revisions.Outcome<null>) {
  return withNote((store, request, meeting, note) => {
    const checked = body(store, request, shape);
    if (!checked.ok) return checked.reply;
    const outcome = run(note, checked.value, request, new Date().toISOString());
    if (!outcome.ok) return json(outcome.failure.status, { detail: outcome.failure.detail });
    store.changed();
    return detailReply(store, meeting);
  });
}

function answer(outcome: revisions.Outcome<Record<string, unknown>>, store?: Store): Reply {
  if (!outcome.ok) return json(outcome.failure.status, { detail: outcome.failure.detail });
  store?.changed();
  return json(200, outcome.value);
}

// A query of exactly these names, each a whole number within its bounds.
function numbers(request: Request, allowed: Record<string, (value: number) => boolean>, optional: string[] = []): Record<string, number> | null {
  const found: Record<string, number> = {};
  for (const name of request.query.keys()) if (!(name in allowed)) return null;
  for (const [name, check] of Object.entries(allowed)) {
    const raw = request.query.get(name);
    if (raw === null) {
      if (optional.includes(name)) continue;
      return null;
    }
    if (!/^-?\d+$/.test(raw) || !check(Number(raw))) return null;
    found[name] = Number(raw);
  }
  return found;
}

const SPEAKER_SHAPE = { expected_revision_id: filled, anchor_segment_id: filled, scope: (value: unknown) => ["segment", "same_cluster", "selected"].includes(value as string), selected_segment_ids: texts, speaker_ids: texts };
const REPLACE_SHAPE = { expected_revision_id: filled, query: (value: unknown) => filled(value) && (value as string).length <= 500, replacement: (value: unknown) => text(value) && (value as string).length <= 20_000, case_sensitive: flag };

function putProjects(store: Store, request: Request): Reply {
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  const checked = body(store, request, { expected_version: integer, project_ids: texts, operation_id: uuidV7 });
  if (!checked.ok) return checked.reply;
  const ids: string[] = checked.value.project_ids;
  if (new Set(ids).size !== ids.length || ids.length > 20) return refuse(store, request, "project_ids must be at most 20 distinct ids");
  if (checked.value.expected_version !== meeting.record_version)
    return json(409, { detail: { code: "version_conflict", current_version: meeting.record_version } });
  meeting.project_ids = ids;
  meeting.record_version += 1;
  store.changed();
  return json(200, meeting);
}

const page = withNote((store, request, meeting, note) => {
  const query = numbers(request, { after_sequence: (value) => value >= -1, limit: (value) => value === 200 || value === 500 }, ["after_sequence"]);
  if (!query) return refuse(store, request, "the query takes after_sequence (at least -1) and limit 200 or 500");
  const revision = revisions.findRevision(note, request.params.revision ?? "");
  if (!revision) return notFound("revision_not_found");
  return json(200, revisions.revisionPage(note, meeting.meeting_id, revision, query.after_sequence ?? -1, query.limit ?? 200));
});

const diff = withNote((store, request, _meeting, note) => {
  const names = [...request.query.keys()];
  const from = request.query.get("from_revision_id");
  const to = request.query.get("to_revision_id");
  const query = numbers(
    { ...request, query: new URLSearchParams([...request.query].filter(([name]) => name === "limit" || name === "offset")) },
    { limit: (value) => value >= 1 && value <= 500, offset: (value) => value >= 0 },
  );
  if (!from || !to || !query || names.length !== 4) return refuse(store, request, "the query takes from_revision_id, to_revision_id, limit and offset");
  const before = revisions.findRevision(note, from);
  const after = revisions.findRevision(note, to);
  if (!before || !after) return notFound("revision_not_found");
  return json(200, revisions.revisionDiff(before, after, query.limit ?? 500, query.offset ?? 0));
});

const history = withNote((store, request, _meeting, note) => {
  const names = [...request.query.keys()];
  const limit = request.query.get("limit");
  const cursor = request.query.get("cursor");
  if (limit !== "100" || names.some((name) => name !== "limit" && name !== "cursor") || (cursor !== null && !/^\d+$/.test(cursor)))
    return refuse(store, request, "the query takes limit 100 and an optional cursor");
  return json(200, revisions.revisionList(note, 100, cursor === null ? 0 : Number(cursor)));
});

function commentCounts(store: Store, request: Request): Reply {
  const meeting = meetingOf(store, request);
  if (!meeting) return notFound("meeting_not_found");
  const ids = (request.query.get("segment_ids") ?? "").split(",").filter((id) => id !== "");
  if ([...request.query.keys()].some((name) => name !== "segment_ids") || ids.length > 200 || !ids.every((id) => UUID_V7.test(id)))
    return refuse(store, request, "segment_ids must be at most 200 UUID version 7 ids");
  // A segment without comments is left out; tombstoned comments never count.
  const asked = new Set(ids);
  const counts: Record<string, number> = {};
  for (const entry of comments(store))
    if (entry.meeting_id === meeting.meeting_id && entry.anchor_type === "transcript_segment" && entry.tombstoned_at === null && typeof entry.anchor_id === "string" && asked.has(entry.anchor_id))
      counts[entry.anchor_id] = (counts[entry.anchor_id] ?? 0) + 1;
  return json(200, { counts, processing_route: "local" });
}

const M = "/api/v1/meetings/:meeting";

// The difference is listed before "<revision>" so that "diff" is never taken for a revision id.
export const NOTES_ROUTES: RouteTable = {
  [`GET ${M}`]: (store, request) => {
    const refused = noBody(store, request);
    if (refused) return refused;
    const meeting = meetingOf(store, request);
    return meeting ? detailReply(store, meeting) : notFound("meeting_not_found");
  },
  [`PUT ${M}/projects`]: putProjects,
  [`GET ${M}/transcript-revisions/diff`]: diff,
  [`GET ${M}/transcript-revisions/:revision`]: page,
  [`GET ${M}/transcript-revisions`]: history,
  [`GET ${M}/comments/counts`]: commentCounts,
  [`PUT ${M}/segments/:segment/draft`]: withNote((store, request, meeting, note) => {
    const checked = body(store, request, { expected_revision_id: filled, expected_edit_version: counter, after_text: (value) => text(value) && (value as string).length <= 20_000, change_reason: exactly("文字起こしを自動保存") });
    if (!checked.ok) return checked.reply;
    return answer(revisions.saveDraft(note, meeting.meeting_id, request.params.segment ?? "", checked.value as any, new Date().toISOString()), store);
  }),
  [`POST ${M}/transcript/drafts/materialize`]: change({ expected_revision_id: filled, change_reason: exactly("自動保存した文字起こしを版として確定") }, (note, value, _request, now) =>
    revisions.materialize(note, value.expected_revision_id, value.change_reason, now),
  ),
  [`POST ${M}/transcript/speakers/preview`]: withNote((store, request, _meeting, note) => {
    const checked = body(store, request, SPEAKER_SHAPE);
    return checked.ok ? answer(revisions.previewSpeakers(note, checked.value as revisions.SpeakerRequest)) : checked.reply;
  }),
  [`POST ${M}/transcript/speakers/apply`]: change(
    { ...SPEAKER_SHAPE, preview_fingerprint: filled, confirmed_with_audio: isFalse, change_reason: exactly("話者を修正") },
    (note, value, _request, now) => revisions.applySpeakers(note, value as any, now),
  ),
  [`POST ${M}/segments/:segment/split`]: change(
    { expected_revision_id: filled, split_at_us: counter, left_text: filled, right_text: filled, confirmed_with_audio: isFalse, change_reason: exactly("文字起こし区間を分割") },
    (note, value, request, now) => revisions.split(note, request.params.segment ?? "", value as any, now),
  ),
  [`POST ${M}/transcript/merge`]: change(
    { expected_revision_id: filled, segment_ids: texts, merged_text: filled, confirmed_with_audio: isFalse, change_reason: exactly("連続する文字起こし区間を結合") },
    (note, value, _request, now) => revisions.merge(note, value as any, now),
  ),
  [`POST ${M}/segments/:segment/timing`]: change(
    { expected_revision_id: filled, start_us: counter, end_us: counter, change_reason: exactly("発言区間の時刻境界を修正") },
    (note, value, request, now) => revisions.timing(note, request.params.segment ?? "", value as any, now),
  ),
  [`POST ${M}/transcript/search-replace/preview`]: withNote((store, request, _meeting, note) => {
    const checked = body(store, request, REPLACE_SHAPE);
    return checked.ok ? answer(revisions.previewReplace(note, checked.value as revisions.ReplaceRequest)) : checked.reply;
  }),
  [`POST ${M}/transcript/search-replace/apply`]: change(
    { ...REPLACE_SHAPE, preview_fingerprint: filled, change_reason: exactly("文字起こしを検索置換") },
    (note, value, _request, now) => revisions.applyReplace(note, value as any, now),
  ),
  [`POST ${M}/transcript-revisions/:revision/restore`]: change(
    { expected_revision_id: filled, change_reason: exactly("確認した過去版を新しい版として復元") },
    (note, value, request, now) => revisions.restore(note, request.params.revision ?? "", value as any, now),
  ),
};
