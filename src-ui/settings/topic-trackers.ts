// Topic trackers as the local core answers them, checked strictly before use, and the requests that change them.
// A member named "path" anywhere in an answer refuses it whole, so no local file path reaches the page.
import { hasPathMember, isRecord, isUuidV7, LocalResponseParseError, readLocalJson } from "../foundation";

export type TopicTracker = {
  topic_tracker_id: string;
  name: string;
  keywords: string[];
  aliases: string[];
  project_id: string | null;
  started_at_from: string | null;
  started_at_to: string | null;
  record_version: number;
  created_at: string;
  updated_at: string;
  processing_route: "local";
};

export type TopicEvidence = {
  meeting_id: string;
  meeting_title: string;
  meeting_started_at: string;
  project_id: string | null;
  revision_id: string;
  segment_id: string;
  sequence: number;
  start_us: number;
  end_us: number;
  text: string;
  matched_terms: string[];
  mention_count: number;
};

export type TopicTrackerAggregate = {
  index: { state: "ready" | "updating" | "stale"; expected_segment_count: number; indexed_segment_count: number };
  meeting_count: number;
  mention_count: number;
  matched_segment_count: number;
  trend: Array<{ date: string; mention_count: number; meeting_count: number }>;
  evidence: TopicEvidence[];
  evidence_truncated: boolean;
  processing_route: "local";
  tracker: TopicTracker;
};

export const TOPIC_TRACKER_REQUEST_FAILED = "topic_tracker_request_failed";
export const TOPIC_TRACKER_RESPONSE_INVALID = "topic_tracker_response_invalid";

const id = (value: unknown): value is string => typeof value === "string" && isUuidV7(value.toLowerCase());
const nullableId = (value: unknown) => value === null || id(value);
const text = (value: unknown): value is string => typeof value === "string";
const nonEmpty = (value: unknown): value is string => typeof value === "string" && value !== "";
const date = (value: unknown): value is string => typeof value === "string" && !Number.isNaN(Date.parse(value));
const nullableDate = (value: unknown) => value === null || date(value);
const count = (value: unknown, least = 0): value is number => Number.isSafeInteger(value) && (value as number) >= least;
const texts = (value: unknown): value is string[] => Array.isArray(value) && value.every(nonEmpty);
const DAY = /^\d{4}-\d{2}-\d{2}$/;


function validTracker(value: unknown): value is TopicTracker {
  if (!isRecord(value)) return false;
  return (
    id(value.topic_tracker_id) &&
    nonEmpty(value.name) &&
    texts(value.keywords) &&
    texts(value.aliases) &&
    nullableId(value.project_id) &&
    nullableDate(value.started_at_from) &&
    nullableDate(value.started_at_to) &&
    count(value.record_version, 1) &&
    date(value.created_at) &&
    date(value.updated_at) &&
    value.processing_route === "local"
  );
}

function validEvidence(value: unknown): value is TopicEvidence {
  if (!isRecord(value)) return false;
  return (
    id(value.meeting_id) &&
    text(value.meeting_title) &&
    date(value.meeting_started_at) &&
    nullableId(value.project_id) &&
    id(value.revision_id) &&
    id(value.segment_id) &&
    count(value.sequence) &&
    count(value.start_us) &&
    Number.isSafeInteger(value.end_us) &&
    (value.end_us as number) > (value.start_us as number) &&
    text(value.text) &&
    texts(value.matched_terms) &&
    count(value.mention_count, 1)
  );
}

export function readTopicTracker(value: unknown): TopicTracker | null {
  return !hasPathMember(value) && validTracker(value) ? value : null;
}

export function readTopicTrackerList(value: unknown): TopicTracker[] | null {
  if (hasPathMember(value) || !isRecord(value) || !Array.isArray(value.items) || value.processing_route !== "local") return null;
  if (value.total !== value.items.length || !value.items.every(validTracker)) return null;
  const ids = value.items.map((item: TopicTracker) => item.topic_tracker_id.toLowerCase());
  return new Set(ids).size === ids.length ? (value.items as TopicTracker[]) : null;
}

export function readTopicTrackerAggregate(value: unknown, trackerId: string): TopicTrackerAggregate | null {
  if (hasPathMember(value) || !isRecord(value)) return null;
  const index = value.index;
  const valid =
    isRecord(index) &&
    ["ready", "updating", "stale"].includes(index.state as string) &&
    count(index.expected_segment_count) &&
    count(index.indexed_segment_count) &&
    count(value.meeting_count) &&
    count(value.mention_count) &&
    count(value.matched_segment_count) &&
    Array.isArray(value.trend) &&
    value.trend.every((day) => isRecord(day) && typeof day.date === "string" && DAY.test(day.date) && count(day.mention_count) && count(day.meeting_count)) &&
    Array.isArray(value.evidence) &&
    value.evidence.every(validEvidence) &&
    typeof value.evidence_truncated === "boolean" &&
    value.processing_route === "local" &&
    validTracker(value.tracker) &&
    value.tracker.topic_tracker_id === trackerId;
  return valid ? (value as TopicTrackerAggregate) : null;
}

export function validDeleteAnswer(value: unknown, trackerId: string, sentVersion: number): boolean {
  return (
    !hasPathMember(value) &&
    isRecord(value) &&
    value.topic_tracker_id === trackerId &&
    value.deleted === true &&
    value.record_version === sentVersion + 1 &&
    value.processing_route === "local"
  );
}

// --- the form -------------------------------------------------------------------------------------------------

export type TopicTrackerForm = { name: string; keywords: string; aliases: string; projectId: string; startDate: string; endDate: string };
export const EMPTY_TRACKER_FORM: TopicTrackerForm = { name: "", keywords: "", aliases: "", projectId: "", startDate: "", endDate: "" };

export function splitTerms(typed: string): string[] {
  return typed
    .split(/[,，、\n]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

// A stored bound of either form (a local offset or "Z") gives back the date the user chose.
export function formOfTracker(tracker: TopicTracker): TopicTrackerForm {
  return {
    name: tracker.name,
    keywords: tracker.keywords.join("、"),
    aliases: tracker.aliases.join("、"),
    projectId: tracker.project_id ?? "",
    startDate: tracker.started_at_from?.slice(0, 10) ?? "",
    endDate: tracker.started_at_to?.slice(0, 10) ?? "",
  };
}

const two = (value: number) => String(value).padStart(2, "0");

// The user picks local calendar days: a bound is that day's first or last millisecond with the page's offset at that
// moment, so a meeting at 08:30 in Japan on the first day counts and one at 08:30 on the day after the end does not.
export function localDayBound(day: string, end: boolean): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return null;
  const [year, month, dayOfMonth] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const at = end ? new Date(year, month - 1, dayOfMonth, 23, 59, 59, 999) : new Date(year, month - 1, dayOfMonth, 0, 0, 0, 0);
  if (at.getFullYear() !== year || at.getMonth() !== month - 1 || at.getDate() !== dayOfMonth) return null;
  const offset = -at.getTimezoneOffset();
  const sign = offset < 0 ? "-" : "+";
  const magnitude = Math.abs(offset);
  return `${day}T${end ? "23:59:59.999" : "00:00:00.000"}${sign}${two(Math.floor(magnitude / 60))}:${two(magnitude % 60)}`;
}

export type TrackerValues = {
  name: string;
  keywords: string[];
  aliases: string[];
  project_id: string | null;
  started_at_from: string | null;
  started_at_to: string | null;
};

export function trackerValuesOf(form: TopicTrackerForm): TrackerValues {
  return {
    name: form.name.trim(),
    keywords: splitTerms(form.keywords),
    aliases: splitTerms(form.aliases),
    project_id: form.projectId === "" ? null : form.projectId,
    started_at_from: form.startDate === "" ? null : localDayBound(form.startDate, false),
    started_at_to: form.endDate === "" ? null : localDayBound(form.endDate, true),
  };
}

export const canSaveForm = (form: TopicTrackerForm) => form.name.trim() !== "" && splitTerms(form.keywords).length > 0;

// --- requests -------------------------------------------------------------------------------------------------

const BASE = "/api/v1/topic-trackers";

async function request(path: string, method: string, body: unknown, signal?: AbortSignal): Promise<unknown> {
  const response = await fetch(path, {
    method,
    credentials: "same-origin",
    cache: "no-store",
    headers: body === undefined ? { accept: "application/json" } : { accept: "application/json", "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  return readLocalJson(response, TOPIC_TRACKER_REQUEST_FAILED);
}

function checked<T>(value: T | null | false): T {
  if (value === null || value === false) throw new LocalResponseParseError(TOPIC_TRACKER_RESPONSE_INVALID);
  return value;
}

const trackerPath = (trackerId: string) => `${BASE}/${encodeURIComponent(trackerId)}`;

export const topicTrackerRequests = {
  list: async (signal?: AbortSignal) => checked(readTopicTrackerList(await request(BASE, "GET", undefined, signal))),
  aggregate: async (trackerId: string, signal?: AbortSignal) =>
    checked(readTopicTrackerAggregate(await request(`${trackerPath(trackerId)}/aggregate?evidence_limit=100`, "GET", undefined, signal), trackerId)),
  create: async (values: TrackerValues) => checked(readTopicTracker(await request(BASE, "POST", { ...values, change_reason: "追跡トピックを作成" }))),
  update: async (tracker: TopicTracker, values: TrackerValues) => {
    const answer = readTopicTracker(
      await request(trackerPath(tracker.topic_tracker_id), "PATCH", { ...values, change_reason: "追跡トピックを編集", expected_version: tracker.record_version }),
    );
    return checked(answer !== null && answer.topic_tracker_id === tracker.topic_tracker_id ? answer : null);
  },
  remove: async (tracker: TopicTracker) => {
    const answer = await request(trackerPath(tracker.topic_tracker_id), "DELETE", { expected_version: tracker.record_version, change_reason: "追跡トピックを削除" });
    checked(validDeleteAnswer(answer, tracker.topic_tracker_id, tracker.record_version));
  },
};
export type TopicTrackerRequests = typeof topicTrackerRequests;
