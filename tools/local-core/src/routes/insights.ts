// The insights page's routes: the topic trackers with their aggregate over the current transcripts, and the
// answer variants of GET /api/v1/workspace that the page's layout scope meets. The index state and the workspace
// variant are set through a control route; a reset of the workspace data sets both back.
import { json, jsonBody, badRequest, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import { newRecordId, type TopicTrackerRecord } from "../workspace-state.js";

type IndexState = "ready" | "updating" | "stale";
type WorkspaceVariant = "personal" | "team" | "uuid_v4";
interface InsightsSim {
  index: IndexState;
  workspace: WorkspaceVariant;
}

const sims = new WeakMap<object, InsightsSim>();
function sim(store: Store): InsightsSim {
  let found = sims.get(store.state);
  if (!found) {
    found = { index: "ready", workspace: "personal" };
    sims.set(store.state, found);
  }
  return found;
}

// The workspace as GET /api/v1/workspace answers it: the data's own, or a variant a test asked for.
export function workspaceAnswer(store: Store): Record<string, unknown> {
  const { workspace } = store.state;
  switch (sim(store).workspace) {
    case "team":
      return { ...workspace, kind: "team" };
    case "uuid_v4":
      return { ...workspace, workspace_id: "3f2b8c1e-9d4a-4b6e-8f1a-2c3d4e5f6a7b" };
    default:
      return { ...workspace };
  }
}

const NAME_LIMIT = 120;
const KEYWORDS_LIMIT = 2_000;
const ALIASES_LIMIT = 3_000;
const EVIDENCE_LIMIT = 100;
const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

const trackers = (store: Store): TopicTrackerRecord[] => (store.state.topic_trackers ??= []);
const notFound = (): Reply => json(404, { detail: { code: "topic_tracker_not_found" } });
const conflict = (current: number): Reply => json(409, { detail: { code: "version_conflict", current_version: current } });
const answer = (tracker: TopicTrackerRecord) => ({ ...tracker, processing_route: "local" });

const TRACKER_FIELDS = {
  name: "nonempty",
  keywords: "array",
  aliases: "array",
  project_id: "nullable-string",
  started_at_from: "nullable-string",
  started_at_to: "nullable-string",
  change_reason: "nonempty",
} as const;

type TrackerValues = Pick<TopicTrackerRecord, "name" | "keywords" | "aliases" | "project_id" | "started_at_from" | "started_at_to">;

// The field rules beyond the shape: a refusal's problem, or the values to store.
function trackerValues(body: Record<string, unknown>): TrackerValues | string {
  const name = String(body.name).trim();
  if (name.length > NAME_LIMIT) return `name takes at most ${NAME_LIMIT} characters`;
  const terms = (value: unknown) => value as unknown[];
  const texts = (list: unknown[]) => list.every((entry) => typeof entry === "string" && entry.trim() !== "");
  if (!texts(terms(body.keywords)) || terms(body.keywords).length === 0) return "keywords must be one or more non-empty texts";
  if (!texts(terms(body.aliases))) return "aliases must be non-empty texts";
  if ((body.keywords as string[]).join("、").length > KEYWORDS_LIMIT || (body.aliases as string[]).join("、").length > ALIASES_LIMIT) return "keywords or aliases are too long";
  if (body.project_id !== null && !UUID_V7.test(String(body.project_id))) return "project_id must be null or a UUID version 7";
  for (const key of ["started_at_from", "started_at_to"] as const)
    if (body[key] !== null && Number.isNaN(Date.parse(String(body[key])))) return `${key} must be null or a date`;
  return {
    name,
    keywords: body.keywords as string[],
    aliases: body.aliases as string[],
    project_id: body.project_id as string | null,
    started_at_from: body.started_at_from as string | null,
    started_at_to: body.started_at_to as string | null,
  };
}

function createTracker(store: Store, request: Request): Reply {
  const body = exactBody(store, request, TRACKER_FIELDS);
  if (!body.ok) return body.reply;
  const values = trackerValues(body.value);
  if (typeof values === "string") return refuse(store, request, values);
  const now = new Date().toISOString();
  const tracker: TopicTrackerRecord = { topic_tracker_id: newRecordId(), ...values, record_version: 1, created_at: now, updated_at: now };
  trackers(store).unshift(tracker);
  store.changed();
  return json(201, answer(tracker));
}

function updateTracker(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { ...TRACKER_FIELDS, expected_version: "integer" });
  if (!body.ok) return body.reply;
  const tracker = trackers(store).find((entry) => entry.topic_tracker_id === request.params.id);
  if (!tracker) return notFound();
  if (body.value.expected_version !== tracker.record_version) return conflict(tracker.record_version);
  const values = trackerValues(body.value);
  if (typeof values === "string") return refuse(store, request, values);
  Object.assign(tracker, values, { record_version: tracker.record_version + 1, updated_at: new Date().toISOString() });
  store.changed();
  return json(200, answer(tracker));
}

function deleteTracker(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { expected_version: "integer", change_reason: "nonempty" });
  if (!body.ok) return body.reply;
  const list = trackers(store);
  const at = list.findIndex((entry) => entry.topic_tracker_id === request.params.id);
  const tracker = list[at];
  if (!tracker) return notFound();
  if (body.value.expected_version !== tracker.record_version) return conflict(tracker.record_version);
  list.splice(at, 1);
  store.changed();
  return json(200, { topic_tracker_id: tracker.topic_tracker_id, deleted: true, record_version: tracker.record_version + 1, processing_route: "local" });
}

// Non-overlapping, case-insensitive occurrences of a term in a text.
function occurrences(text: string, term: string): number {
  const haystack = text.toLowerCase();
  const needle = term.toLowerCase();
  let count = 0;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.length)) count += 1;
  return count;
}

// Bounds carry their offsets: they are compared as instants, never as texts.
function withinBounds(startedAt: string, tracker: TopicTrackerRecord): boolean {
  const at = Date.parse(startedAt);
  if (Number.isNaN(at)) return tracker.started_at_from === null && tracker.started_at_to === null;
  if (tracker.started_at_from !== null && at < Date.parse(tracker.started_at_from)) return false;
  if (tracker.started_at_to !== null && at > Date.parse(tracker.started_at_to)) return false;
  return true;
}

function aggregate(store: Store, request: Request): Reply {
  const refusal = noBody(store, request);
  if (refusal) return refusal;
  const limitText = request.query.get("evidence_limit");
  const limit = limitText === null ? EVIDENCE_LIMIT : Number(limitText);
  if (!Number.isSafeInteger(limit) || limit < 1 || limit > EVIDENCE_LIMIT) return refuse(store, request, `evidence_limit must be from 1 to ${EVIDENCE_LIMIT}`);
  const tracker = trackers(store).find((entry) => entry.topic_tracker_id === request.params.id);
  if (!tracker) return notFound();
  const terms = [...tracker.keywords, ...tracker.aliases];
  const evidence: Array<Record<string, unknown>> = [];
  const days = new Map<string, { mention_count: number; meetings: Set<string> }>();
  const meetings = new Set<string>();
  let mentions = 0;
  let matched = 0;
  let segmentCount = 0;
  for (const meeting of store.state.meetings) {
    const note = store.state.notes?.[meeting.meeting_id];
    const revision = note?.revisions.find((entry) => entry.revision_id === note.current);
    if (!revision) continue;
    segmentCount += revision.segments.length;
    if (tracker.project_id !== null && !meeting.project_ids.includes(tracker.project_id)) continue;
    if (!withinBounds(meeting.started_at, tracker)) continue;
    for (const segment of revision.segments) {
      const counts = terms.map((term) => [term, occurrences(segment.text, term)] as const).filter(([, count]) => count > 0);
      if (counts.length === 0) continue;
      const count = counts.reduce((sum, [, n]) => sum + n, 0);
      mentions += count;
      matched += 1;
      meetings.add(meeting.meeting_id);
      const day = meeting.started_at.slice(0, 10);
      const entry = days.get(day) ?? { mention_count: 0, meetings: new Set<string>() };
      entry.mention_count += count;
      entry.meetings.add(meeting.meeting_id);
      days.set(day, entry);
      if (evidence.length < limit)
        evidence.push({
          meeting_id: meeting.meeting_id,
          meeting_title: meeting.title,
          meeting_started_at: meeting.started_at,
          project_id: meeting.project_ids[0] ?? null,
          revision_id: revision.revision_id,
          segment_id: segment.segment_id,
          sequence: segment.sequence,
          start_us: segment.start_us,
          end_us: segment.end_us,
          text: segment.text,
          matched_terms: counts.map(([term]) => term),
          mention_count: count,
        });
    }
  }
  const state = sim(store).index;
  return json(200, {
    index: { state, expected_segment_count: segmentCount, indexed_segment_count: state === "stale" ? Math.max(0, segmentCount - 1) : segmentCount },
    meeting_count: meetings.size,
    mention_count: mentions,
    matched_segment_count: matched,
    trend: [...days.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([date, entry]) => ({ date, mention_count: entry.mention_count, meeting_count: entry.meetings.size })),
    evidence,
    evidence_truncated: matched > evidence.length,
    processing_route: "local",
    tracker: answer(tracker),
  });
}

function listTrackers(store: Store, request: Request): Reply {
  const refusal = noBody(store, request);
  if (refusal) return refusal;
  const items = trackers(store).map(answer);
  return json(200, { items, total: items.length, processing_route: "local" });
}

function setVariants(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return body.reply;
  const given = body.value as Record<string, unknown> | null;
  if (typeof given !== "object" || given === null || Array.isArray(given)) return badRequest("variants must be an object");
  const next = { ...sim(store) };
  for (const [key, value] of Object.entries(given)) {
    if (key === "index" && (value === "ready" || value === "updating" || value === "stale")) next.index = value;
    else if (key === "workspace" && (value === "personal" || value === "team" || value === "uuid_v4")) next.workspace = value;
    else return badRequest(`unknown or bad variant ${key}`);
  }
  sims.set(store.state, next);
  return json(200, next);
}

export const INSIGHTS_ROUTES: RouteTable = {
  "GET /api/v1/topic-trackers": listTrackers,
  "POST /api/v1/topic-trackers": createTracker,
  "GET /api/v1/topic-trackers/:id": (store, request) => {
    const tracker = trackers(store).find((entry) => entry.topic_tracker_id === request.params.id);
    return noBody(store, request) ?? (tracker ? json(200, answer(tracker)) : notFound());
  },
  "PATCH /api/v1/topic-trackers/:id": updateTracker,
  "DELETE /api/v1/topic-trackers/:id": deleteTracker,
  "GET /api/v1/topic-trackers/:id/aggregate": aggregate,
};

export const INSIGHTS_CONTROL_ROUTES: RouteTable = {
  "PUT /__control/insights-variants": setVariants,
};
