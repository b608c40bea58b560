// Calendar sources read from local ".ics" files and the recording candidates they give: sync, the candidate
// actions, the prepare (which never starts a recording) and the source permission, each checked against the
// record's version.
import { badRequest, json, jsonBody, Reply, Request, RouteTable } from "../http.js";
import { readEvents, validTimeZone } from "../ics.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import { newRecordId, type CalendarCandidateState, type CalendarSourceState } from "../workspace-state.js";

const CONTENT_LIMIT = 1_048_576;
const CANDIDATE_LIMIT = 200;
const FIELDS = ["title", "participants", "project", "template"];

function calendar(store: Store): { sources: CalendarSourceState[]; candidates: CalendarCandidateState[] } {
  return (store.state.calendar ??= { sources: [], candidates: [] });
}

const conflict = () => json(409, { detail: { code: "calendar_version_conflict", message: "予定候補が更新されています。一覧を再読込してから操作してください。" } });
const notFound = () => json(404, { detail: { code: "calendar_record_not_found" } });

// A snooze that ran out shows the candidate again.
function shownCandidates(store: Store, now: number) {
  const { sources, candidates } = calendar(store);
  const active = new Map(sources.filter((source) => source.permission_state === "active").map((source) => [source.source_id, source]));
  return candidates
    .filter((candidate) => candidate.state !== "ignored" && active.has(candidate.source_id))
    .map((candidate) => {
      const source = active.get(candidate.source_id) as CalendarSourceState;
      const woke = candidate.state === "snoozed" && candidate.snoozed_until !== null && Date.parse(candidate.snoozed_until) <= now;
      return {
        candidate_id: candidate.candidate_id,
        source_id: candidate.source_id,
        source_kind: source.source_kind,
        source_name: source.display_name,
        permission_state: "active",
        title: candidate.title,
        starts_at: candidate.starts_at,
        ends_at: candidate.ends_at,
        detection_reason: candidate.detection_reason,
        state: woke ? "pending" : candidate.state,
        snoozed_until: woke ? null : candidate.snoozed_until,
        record_version: candidate.record_version,
      };
    });
}

function sync(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return refuse(store, request, "the body must be one JSON value sent as application/json");
  const value = body.value as Record<string, unknown>;
  const keys = ["content", "display_name", "source_kind", "explicitly_approved", "allowed_fields", "fallback_timezone"];
  if (typeof value !== "object" || value === null || Object.keys(value).join() !== keys.join()) return refuse(store, request, `sync keys must be ${keys.join()}`);
  const { content, display_name: name, source_kind: kind, explicitly_approved: approved, allowed_fields: fields, fallback_timezone: zone } = value;
  if (typeof content !== "string" || Buffer.byteLength(content, "utf8") > CONTENT_LIMIT || content === "") return refuse(store, request, "content must be 1 byte to 1 MiB of text");
  if (typeof name !== "string" || name === "" || Array.from(name).length > 120) return refuse(store, request, "display_name must have 1 to 120 characters");
  if (kind !== "local_ics" || approved !== true) return refuse(store, request, "only an explicitly approved local_ics source");
  if (!Array.isArray(fields) || fields.length < 1 || fields.length > 4 || !fields.every((field) => FIELDS.includes(field)))
    return refuse(store, request, "allowed_fields must hold 1 to 4 field names");
  if (typeof zone !== "string" || !validTimeZone(zone)) return refuse(store, request, "fallback_timezone must name a time zone");
  if (!/BEGIN:VCALENDAR/i.test(content)) return badRequest("the content is no calendar");
  const events = readEvents(content, zone)
    .sort((a, b) => a.starts_at.localeCompare(b.starts_at))
    .slice(0, CANDIDATE_LIMIT);
  const state = calendar(store);
  const now = Date.now();
  const at = new Date(now).toISOString();
  let source = state.sources.find((entry) => entry.display_name === name && entry.source_kind === "local_ics");
  if (source) {
    source.last_synced_at = at;
    source.allowed_fields = fields as string[];
    source.record_version += 1;
  } else {
    source = { source_id: newRecordId(now), source_kind: "local_ics", display_name: name, permission_state: "active", allowed_fields: fields as string[], last_synced_at: at, record_version: 1 };
    state.sources.push(source);
  }
  const sourceId = source.source_id;
  // A new read of a file replaces what it gave before; the whole list stays within what the page accepts.
  state.candidates = state.candidates.filter((candidate) => candidate.source_id !== sourceId);
  const room = Math.max(0, CANDIDATE_LIMIT - state.candidates.length);
  for (const event of events.slice(0, room))
    state.candidates.push({
      candidate_id: newRecordId(now),
      source_id: sourceId,
      title: event.title,
      starts_at: event.starts_at,
      ends_at: event.ends_at,
      detection_reason: event.meeting_link ? "meeting_link_detected" : "calendar_event",
      state: "pending",
      snoozed_until: null,
      record_version: 1,
    });
  store.changed();
  return json(200, { source, candidate_count: Math.min(events.length, room) });
}

function candidateOf(store: Store, request: Request): CalendarCandidateState | undefined {
  return calendar(store).candidates.find((entry) => entry.candidate_id === request.params.id);
}

export const CALENDAR_ROUTES: RouteTable = {
  "GET /api/v1/calendar/sources": (store, request) => noBody(store, request) ?? json(200, { sources: calendar(store).sources }),
  "GET /api/v1/calendar/candidates": (store, request) => noBody(store, request) ?? json(200, { candidates: shownCandidates(store, Date.now()) }),
  "POST /api/v1/calendar/sources/sync": sync,
  "POST /api/v1/calendar/candidates/:id/action": (store, request) => {
    const parsed = jsonBody(request);
    const kind = parsed.ok ? (parsed.value as { action?: unknown } | null)?.action : undefined;
    const body =
      kind === "snooze"
        ? exactBody(store, request, { action: "string", expected_version: "integer", snoozed_until: "string" })
        : exactBody(store, request, { action: "string", expected_version: "integer" });
    if (!body.ok) return body.reply;
    if (kind !== "snooze" && kind !== "ignore") return refuse(store, request, "action must be snooze or ignore");
    if (kind === "snooze" && Number.isNaN(Date.parse(String(body.value.snoozed_until)))) return refuse(store, request, "snoozed_until must be a date");
    const candidate = candidateOf(store, request);
    if (!candidate) return notFound();
    if (candidate.record_version !== body.value.expected_version) return conflict();
    candidate.state = kind === "snooze" ? "snoozed" : "ignored";
    candidate.snoozed_until = kind === "snooze" ? new Date(String(body.value.snoozed_until)).toISOString() : null;
    candidate.record_version += 1;
    store.changed();
    return json(200, { candidate_id: candidate.candidate_id, state: candidate.state, record_version: candidate.record_version });
  },
  "POST /api/v1/calendar/candidates/:id/prepare": (store, request) => {
    const body = exactBody(store, request, { expected_version: "integer" });
    if (!body.ok) return body.reply;
    const candidate = candidateOf(store, request);
    if (!candidate) return notFound();
    if (candidate.record_version !== body.value.expected_version) return conflict();
    const source = calendar(store).sources.find((entry) => entry.source_id === candidate.source_id);
    if (!source || source.permission_state !== "active") return conflict();
    return json(200, {
      candidate_id: candidate.candidate_id,
      source_id: candidate.source_id,
      candidate_version: candidate.record_version,
      starts_recording: false,
      allowed_fields: source.allowed_fields,
      prefill: { title: source.allowed_fields.includes("title") ? candidate.title : null, participant_ids: [], project_id: null, template_id: null },
    });
  },
  "PATCH /api/v1/calendar/sources/:id/permission": (store, request) => {
    const body = exactBody(store, request, { permission_state: "string", expected_version: "integer" });
    if (!body.ok) return body.reply;
    const next = body.value.permission_state;
    if (next !== "revoked" && next !== "active") return refuse(store, request, "permission_state must be revoked or active");
    const source = calendar(store).sources.find((entry) => entry.source_id === request.params.id);
    if (!source) return notFound();
    if (source.record_version !== body.value.expected_version) return conflict();
    source.permission_state = next;
    source.record_version += 1;
    store.changed();
    return json(200, source);
  },
};
