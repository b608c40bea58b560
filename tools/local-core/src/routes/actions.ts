// The meetings' to-do items: each tied to segments of a definite revision; listed with filters, created by hand or
// as AI drafts, updated with their record version, and with an event per version.
import { createHash } from "node:crypto";
import { json, jsonBody, Reply, Request, RouteTable } from "../http.js";
import { currentRevision, type NoteRecord, type Segment } from "../notes-model.js";
import { audioUrl } from "../revisions.js";
import { noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import { newRecordId, type ActionRecord } from "../workspace-state.js";

export const LOCAL_USER_ID = "019a2b3c-8000-7a00-8b00-000000000001";
const STATUSES = ["DRAFT", "CONFIRMED", "IN_PROGRESS", "BLOCKED", "DONE", "DISCARDED"];
const PRIORITIES = ["LOW", "NORMAL", "HIGH", "URGENT"];
const DUE = /^\d{4}-\d{2}-\d{2}$/;
const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function actionEvidence(meetingId: string, revisionId: string, segment: Segment): ActionRecord["evidence"][number] {
  return {
    meeting_id: meetingId,
    revision_id: revisionId,
    segment_id: segment.segment_id,
    sequence: segment.sequence,
    start_us: segment.start_us,
    end_us: segment.end_us,
    text_snapshot: segment.text,
    evidence_sha256: createHash("sha256").update(`${revisionId}:${segment.segment_id}:${segment.text}`).digest("hex"),
    audio_url: audioUrl(meetingId),
  };
}

const today = () => new Date().toISOString().slice(0, 10);

// An item as it is answered: the stored record with what follows from the note and the date.
function shown(store: Store, action: ActionRecord): Record<string, unknown> {
  const meeting = store.state.meetings.find((entry) => entry.meeting_id === action.meeting_id);
  const note = store.state.notes?.[action.meeting_id];
  const current = note?.current ?? null;
  return {
    ...withoutEvents(action),
    meeting_title: meeting?.title ?? "",
    owner_display_name: store.state.participants.find((participant) => participant.participant_id === action.owner_participant_id)?.display_name ?? null,
    stale_evidence: action.evidence.some((entry) => entry.revision_id !== current),
    owner_unassigned: action.owner_participant_id === null,
    overdue: action.due_date !== null && action.due_date < today() && action.status !== "DONE" && action.status !== "DISCARDED",
    processing_route: "local",
  };
}

function actions(store: Store): ActionRecord[] {
  return (store.state.actions ??= []);
}

function event(action: ActionRecord, type: "CREATED" | "UPDATED", reason: string, now: string): void {
  action.events.push({ action_event_id: newRecordId(), from_version: action.record_version - 1, to_version: action.record_version, event_type: type, actor_id: LOCAL_USER_ID, change_reason: reason, occurred_at: now });
}

const LIST_NAMES = ["limit", "offset", "meeting_id", "project_id", "owner_participant_id", "status", "due_from", "due_to", "overdue", "owner_unassigned", "stale_evidence"];

function list(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const query = request.query;
  const limit = Number(query.get("limit"));
  const offset = Number(query.get("offset"));
  if ([...query.keys()].some((name) => !LIST_NAMES.includes(name)) || limit !== 50 || !Number.isSafeInteger(offset) || offset < 0 || !query.get("meeting_id"))
    return refuse(store, request, "the list takes limit 50, an offset, a meeting_id and the known filters");
  for (const flag of ["overdue", "owner_unassigned", "stale_evidence"]) if (query.has(flag) && query.get(flag) !== "true") return refuse(store, request, `${flag} is only ever true`);
  const status = query.get("status");
  if (status !== null && !STATUSES.includes(status)) return refuse(store, request, "status is not known");
  const items = actions(store)
    .filter((action) => action.meeting_id === query.get("meeting_id"))
    .map((action) => shown(store, action))
    .filter(
      (item) =>
        (!query.has("project_id") || item.project_id === query.get("project_id")) &&
        (!query.has("owner_participant_id") || item.owner_participant_id === query.get("owner_participant_id")) &&
        (status === null || item.status === status) &&
        (!query.has("due_from") || (typeof item.due_date === "string" && item.due_date >= query.get("due_from")!)) &&
        (!query.has("due_to") || (typeof item.due_date === "string" && item.due_date <= query.get("due_to")!)) &&
        (!query.has("overdue") || item.overdue === true) &&
        (!query.has("owner_unassigned") || item.owner_unassigned === true) &&
        (!query.has("stale_evidence") || item.stale_evidence === true),
    );
  return json(200, { processing_route: "local", items: items.slice(offset, offset + limit), total: items.length, limit, offset });
}

type Shape = Record<string, (value: unknown) => boolean>;
const nullableId = (value: unknown) => value === null || (typeof value === "string" && UUID_V7.test(value));
const nullableDue = (value: unknown) => value === null || (typeof value === "string" && DUE.test(value));
const titled = (value: unknown) => typeof value === "string" && value.trim() !== "" && value.length <= 500;
const described = (value: unknown) => typeof value === "string" && value.length <= 4000;

function body(store: Store, request: Request, shape: Shape): { ok: true; value: Record<string, any> } | { ok: false; reply: Reply } {
  const parsed = jsonBody(request);
  if (!parsed.ok || typeof parsed.value !== "object" || parsed.value === null || Array.isArray(parsed.value)) return { ok: false, reply: refuse(store, request, "the body must be a JSON object") };
  const record = parsed.value as Record<string, unknown>;
  const keys = Object.keys(record);
  if (keys.length !== Object.keys(shape).length || !keys.every((key) => key in shape)) return { ok: false, reply: refuse(store, request, `the keys differ from ${JSON.stringify(Object.keys(shape))}`) };
  for (const [key, check] of Object.entries(shape)) if (!check(record[key])) return { ok: false, reply: refuse(store, request, `${key} has the wrong form`) };
  return { ok: true, value: record };
}

function withNote(store: Store, request: Request): { meetingId: string; note: NoteRecord } | Reply {
  const meetingId = request.params.meeting ?? "";
  const note = store.state.notes?.[meetingId];
  if (!store.state.meetings.some((meeting) => meeting.meeting_id === meetingId)) return json(404, { detail: { code: "meeting_not_found" } });
  if (!note) return json(404, { detail: { code: "transcript_not_found" } });
  return { meetingId, note };
}

const stale = (note: NoteRecord) => json(409, { detail: { code: "action_evidence_stale", current_revision_id: note.current } });

function create(store: Store, request: Request): Reply {
  const found = withNote(store, request);
  if ("status" in found) return found;
  const checked = body(store, request, {
    expected_revision_id: (value) => typeof value === "string",
    title: titled,
    description: described,
    owner_participant_id: nullableId,
    due_date: nullableDue,
    priority: (value) => PRIORITIES.includes(value as string),
    evidence_segment_ids: (value) => Array.isArray(value) && value.length === 1 && typeof value[0] === "string",
    change_reason: (value) => value === "ToDo画面で根拠発言を選んで作成",
  });
  if (!checked.ok) return checked.reply;
  const { note, meetingId } = found;
  if (checked.value.expected_revision_id !== note.current) return stale(note);
  const segment = currentRevision(note).segments.find((entry) => entry.segment_id === checked.value.evidence_segment_ids[0]);
  if (!segment) return json(422, { detail: { code: "action_evidence_not_found" } });
  const now = new Date().toISOString();
  const action: ActionRecord = {
    action_id: newRecordId(),
    meeting_id: meetingId,
    project_id: null,
    title: checked.value.title.trim(),
    description: checked.value.description.trim(),
    owner_participant_id: checked.value.owner_participant_id,
    due_date: checked.value.due_date,
    status: "DRAFT",
    priority: checked.value.priority,
    source_kind: "HUMAN",
    suggested_owner_text: null,
    suggested_due_text: null,
    evidence: [actionEvidence(meetingId, note.current, segment)],
    record_version: 1,
    created_by: LOCAL_USER_ID,
    confirmed_by: null,
    created_at: now,
    updated_at: now,
    events: [],
  };
  event(action, "CREATED", checked.value.change_reason, now);
  actions(store).unshift(action);
  store.changed();
  return json(201, shown(store, action));
}

function refresh(store: Store, request: Request): Reply {
  const found = withNote(store, request);
  if ("status" in found) return found;
  const checked = body(store, request, { expected_revision_id: (value) => typeof value === "string" });
  if (!checked.ok) return checked.reply;
  if (checked.value.expected_revision_id !== found.note.current) return stale(found.note);
  return json(200, { meeting_id: found.meetingId, revision_id: found.note.current });
}

// Which status may follow which: a draft is confirmed or discarded first, a discarded item stays so.
function allowed(from: string, to: string): boolean {
  if (from === to) return true;
  if (from === "DRAFT") return to === "CONFIRMED" || to === "DISCARDED";
  if (from === "DISCARDED") return false;
  return to !== "DRAFT";
}

function update(store: Store, request: Request): Reply {
  const action = actions(store).find((entry) => entry.action_id === request.params.action);
  if (!action) return json(404, { detail: { code: "action_not_found" } });
  const checked = body(store, request, {
    expected_version: (value) => Number.isSafeInteger(value),
    title: titled,
    description: described,
    owner_participant_id: nullableId,
    due_date: nullableDue,
    status: (value) => STATUSES.includes(value as string),
    priority: (value) => PRIORITIES.includes(value as string),
    change_reason: (value) => value === "ToDo画面で内容と状態を更新",
  });
  if (!checked.ok) return checked.reply;
  if (checked.value.expected_version !== action.record_version) return json(409, { detail: { code: "action_version_conflict", current_version: action.record_version } });
  if (!allowed(action.status, checked.value.status)) return json(409, { detail: { code: "action_confirmation_required" } });
  const now = new Date().toISOString();
  if (action.status === "DRAFT" && checked.value.status === "CONFIRMED") action.confirmed_by = LOCAL_USER_ID;
  Object.assign(action, {
    title: checked.value.title.trim(),
    description: checked.value.description.trim(),
    owner_participant_id: checked.value.owner_participant_id,
    due_date: checked.value.due_date,
    status: checked.value.status,
    priority: checked.value.priority,
    record_version: action.record_version + 1,
    updated_at: now,
  });
  event(action, "UPDATED", checked.value.change_reason, now);
  store.changed();
  return json(200, shown(store, action));
}

function history(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const action = actions(store).find((entry) => entry.action_id === request.params.action);
  if (!action) return json(404, { detail: { code: "action_not_found" } });
  if (request.query.get("limit") !== "50" || request.query.get("offset") !== "0" || [...request.query.keys()].length !== 2) return refuse(store, request, "the history takes limit 50 and offset 0");
  return json(200, { action_id: action.action_id, items: action.events.slice(0, 50) });
}

// The events are the item's own record; the answers show items without them.
export function withoutEvents(action: ActionRecord): Omit<ActionRecord, "events"> {
  const { events: _events, ...rest } = action;
  return rest;
}

export const ACTION_ROUTES: RouteTable = {
  "GET /api/v1/actions": list,
  "PATCH /api/v1/actions/:action": update,
  "GET /api/v1/actions/:action/history": history,
  "POST /api/v1/meetings/:meeting/actions": create,
  "POST /api/v1/meetings/:meeting/actions/drafts/refresh": refresh,
};
