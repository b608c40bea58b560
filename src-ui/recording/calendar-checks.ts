// Calendar sources and recording candidates as the local core reads them from a local ".ics", and the answer of a
// prepare, which must promise that nothing starts recording.
import { isOneOf, isRecord, isUuidV7 } from "../foundation";

export const CALENDAR_TEXTS = {
  listInvalid: "予定候補の応答を安全に確認できませんでした。",
  preparationInvalid: "録音準備の応答を安全に確認できませんでした。",
  fileRefused: "1MB以下のローカル予定ファイル（.ics）を選択してください。",
  imported: "予定候補をこの端末で読み込みました。録音は開始していません。",
  snoozed: "10分後にもう一度表示します。",
  ignored: "この予定を録音候補から外しました。",
  prepared: "予定情報を録音準備へ反映しました。録音はまだ開始していません。",
  revoked: "この予定ファイルからの候補表示を停止しました。録音には影響しません。",
  resumed: "この予定ファイルからの候補表示を再開しました。",
} as const;

const SOURCE_KINDS = ["local_ics", "os_calendar", "approved_connector"] as const;
const FIELDS = ["title", "participants", "project", "template"] as const;
export const SOURCE_LIMIT = 1_000;
export const CANDIDATE_LIMIT = 200;
export const ICS_LIMIT_BYTES = 1_048_576;

export type CalendarSource = {
  source_id: string;
  source_kind: (typeof SOURCE_KINDS)[number];
  display_name: string;
  permission_state: "active" | "revoked" | "expired";
  allowed_fields: string[];
  last_synced_at: string;
  record_version: number;
};

export type CalendarCandidate = {
  candidate_id: string;
  source_id: string;
  source_kind: (typeof SOURCE_KINDS)[number];
  source_name: string;
  permission_state: "active";
  title: string;
  starts_at: string;
  ends_at: string;
  detection_reason: "calendar_event" | "meeting_link_detected";
  state: "pending" | "snoozed" | "ignored" | "ended";
  snoozed_until: string | null;
  record_version: number;
};

export type RecordingPreparation = {
  candidate_id: string;
  source_id: string;
  candidate_version: number;
  starts_recording: false;
  allowed_fields: string[];
  prefill: { title: string | null; participant_ids: string[]; project_id: string | null; template_id: string | null };
};

const length = (value: unknown, min: number, max: number): value is string =>
  typeof value === "string" && Array.from(value).length >= min && Array.from(value).length <= max;
const isDate = (value: unknown): value is string => typeof value === "string" && value !== "" && !Number.isNaN(Date.parse(value));
const version = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 1;
const fieldList = (value: unknown) =>
  Array.isArray(value) && value.length >= 1 && value.length <= 4 && value.every((entry) => isOneOf(entry, FIELDS)) && new Set(value).size === value.length;
const nullOrUuid = (value: unknown) => value === null || isUuidV7(value);

function sourceValid(value: unknown): value is CalendarSource {
  if (!isRecord(value)) return false;
  return (
    isUuidV7(value.source_id) &&
    isOneOf(value.source_kind, SOURCE_KINDS) &&
    length(value.display_name, 1, 120) &&
    isOneOf(value.permission_state, ["active", "revoked", "expired"]) &&
    fieldList(value.allowed_fields) &&
    isDate(value.last_synced_at) &&
    version(value.record_version)
  );
}

function candidateValid(value: unknown): value is CalendarCandidate {
  if (!isRecord(value)) return false;
  return (
    isUuidV7(value.candidate_id) &&
    isUuidV7(value.source_id) &&
    isOneOf(value.source_kind, SOURCE_KINDS) &&
    length(value.source_name, 1, 120) &&
    value.permission_state === "active" &&
    length(value.title, 1, 500) &&
    isDate(value.starts_at) &&
    isDate(value.ends_at) &&
    isOneOf(value.detection_reason, ["calendar_event", "meeting_link_detected"]) &&
    isOneOf(value.state, ["pending", "snoozed", "ignored", "ended"]) &&
    (value.snoozed_until === null || isDate(value.snoozed_until)) &&
    version(value.record_version)
  );
}

// Both answers stand or fall together: a candidate never shows beside sources that were not checked.
export function checkCalendarLists(sourcesAnswer: unknown, candidatesAnswer: unknown): { sources: CalendarSource[]; candidates: CalendarCandidate[] } | null {
  const sources = isRecord(sourcesAnswer) ? sourcesAnswer.sources : undefined;
  const candidates = isRecord(candidatesAnswer) ? candidatesAnswer.candidates : undefined;
  if (!Array.isArray(sources) || sources.length > SOURCE_LIMIT || !sources.every(sourceValid)) return null;
  if (!Array.isArray(candidates) || candidates.length > CANDIDATE_LIMIT || !candidates.every(candidateValid)) return null;
  return { sources, candidates };
}

export function checkRecordingPreparation(answer: unknown, candidate: CalendarCandidate): RecordingPreparation | null {
  if (!isRecord(answer) || !isRecord(answer.prefill)) return null;
  const prefill = answer.prefill;
  const valid =
    answer.candidate_id === candidate.candidate_id &&
    answer.source_id === candidate.source_id &&
    answer.candidate_version === candidate.record_version &&
    answer.starts_recording === false &&
    fieldList(answer.allowed_fields) &&
    (prefill.title === null || length(prefill.title, 0, 500)) &&
    Array.isArray(prefill.participant_ids) &&
    prefill.participant_ids.length <= 100 &&
    prefill.participant_ids.every(isUuidV7) &&
    nullOrUuid(prefill.project_id) &&
    nullOrUuid(prefill.template_id);
  return valid ? (answer as unknown as RecordingPreparation) : null;
}

// The file is refused by its size alone, before it is read: an empty one says nothing, a larger one is no
// calendar export of a person.
export function icsFileAccepted(size: number): boolean {
  return size >= 1 && size <= ICS_LIMIT_BYTES;
}

export function systemTimeZone(): string {
  try {
    const zone = new Intl.DateTimeFormat().resolvedOptions().timeZone;
    return typeof zone === "string" && zone !== "" ? zone : "UTC";
  } catch {
    return "UTC";
  }
}

export function formatCandidateStart(startsAt: string): string {
  return new Date(startsAt).toLocaleString("ja-JP", { month: "numeric", day: "numeric", weekday: "short", hour: "2-digit", minute: "2-digit" });
}
