// The to-do items of a note as the panel reads them: the checks of every answer, the status choices, the stale
// rule, the evidence gate, the list query and the texts of failures.
import { hasPathMember, isRecord, LocalErrorAnswer, type JsonRecord } from "../foundation";

export const ACTION_STATUSES = [
  ["DRAFT", "下書き"],
  ["CONFIRMED", "確認済み"],
  ["IN_PROGRESS", "進行中"],
  ["BLOCKED", "保留"],
  ["DONE", "完了"],
  ["DISCARDED", "破棄"],
] as const;
export type ActionStatus = (typeof ACTION_STATUSES)[number][0];
export const ACTION_PRIORITIES = [
  ["LOW", "低"],
  ["NORMAL", "通常"],
  ["HIGH", "高"],
  ["URGENT", "緊急"],
] as const;
export type ActionPriority = (typeof ACTION_PRIORITIES)[number][0];

export type ActionEvidence = {
  meeting_id: string;
  revision_id: string;
  segment_id: string;
  sequence: number;
  start_us: number;
  end_us: number;
  text_snapshot: string;
  evidence_sha256: string;
  audio_url?: string | null;
};

export type LocalAction = {
  action_id: string;
  meeting_id: string;
  meeting_title: string;
  project_id: string | null;
  title: string;
  description: string;
  owner_participant_id: string | null;
  owner_display_name: string | null;
  due_date: string | null;
  status: ActionStatus;
  priority: ActionPriority;
  source_kind: "AI_EXTRACTED" | "HUMAN";
  suggested_owner_text: string | null;
  suggested_due_text: string | null;
  evidence: ActionEvidence[];
  record_version: number;
  created_by: string;
  confirmed_by: string | null;
  created_at: string;
  updated_at: string;
  stale_evidence: boolean;
  owner_unassigned: boolean;
  overdue: boolean;
  processing_route: "local";
};

export type EvidenceSegment = { segment_id: string; sequence: number; start_us: number; end_us: number; text: string };
export type MeetingEvidence = { meetingId: string; revisionId: string; segments: EvidenceSegment[] };
export type HistoryEntry = { action_event_id: string; from_version: number; to_version: number; event_type: "CREATED" | "UPDATED"; actor_id: string; change_reason: string; occurred_at: string };

const ANY_UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const DIGEST = /^[0-9a-f]{64}$/;
const DUE = /^\d{4}-\d{2}-\d{2}$/;

const id = (value: unknown): value is string => typeof value === "string" && ANY_UUID_V7.test(value);
const idOrNone = (value: unknown) => value === null || value === undefined || id(value);
const text = (value: unknown): value is string => typeof value === "string";
const textOrNone = (value: unknown) => value === null || value === undefined || typeof value === "string";
const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";
const safe = (value: unknown, floor = 0): value is number => Number.isSafeInteger(value) && (value as number) >= floor;
const time = (value: unknown) => typeof value === "string" && !Number.isNaN(Date.parse(value));
const flag = (value: unknown) => typeof value === "boolean";
const oneOf = (value: unknown, list: readonly (readonly [string, string])[]) => list.some(([name]) => name === value);

export function isActionEvidence(value: unknown, meetingId: string): value is ActionEvidence {
  if (!isRecord(value) || value.meeting_id !== meetingId || !id(value.revision_id) || !id(value.segment_id)) return false;
  if (!safe(value.sequence) || !safe(value.start_us) || !safe(value.end_us) || (value.end_us as number) <= (value.start_us as number)) return false;
  if (!filled(value.text_snapshot) || typeof value.evidence_sha256 !== "string" || !DIGEST.test(value.evidence_sha256)) return false;
  return value.audio_url === undefined || value.audio_url === null || value.audio_url === `/api/v1/meetings/${meetingId}/audio`;
}

export function isLocalAction(value: unknown): value is LocalAction {
  if (!isRecord(value) || !id(value.action_id) || !id(value.meeting_id)) return false;
  const meetingId = value.meeting_id;
  return (
    text(value.meeting_title) &&
    idOrNone(value.project_id) &&
    filled(value.title) &&
    text(value.description) &&
    idOrNone(value.owner_participant_id) &&
    textOrNone(value.owner_display_name) &&
    (value.due_date === null || value.due_date === undefined || (typeof value.due_date === "string" && DUE.test(value.due_date))) &&
    oneOf(value.status, ACTION_STATUSES) &&
    oneOf(value.priority, ACTION_PRIORITIES) &&
    (value.source_kind === "AI_EXTRACTED" || value.source_kind === "HUMAN") &&
    textOrNone(value.suggested_owner_text) &&
    textOrNone(value.suggested_due_text) &&
    Array.isArray(value.evidence) &&
    value.evidence.length > 0 &&
    value.evidence.every((entry) => isActionEvidence(entry, meetingId)) &&
    safe(value.record_version, 1) &&
    id(value.created_by) &&
    idOrNone(value.confirmed_by) &&
    time(value.created_at) &&
    time(value.updated_at) &&
    flag(value.stale_evidence) &&
    flag(value.owner_unassigned) &&
    flag(value.overdue) &&
    value.processing_route === "local"
  );
}

export class ActionCheckError extends Error {
  override readonly name = "ActionCheckError";
}

export function checkActionList(value: unknown): { items: LocalAction[]; total: number } {
  if (
    !isRecord(value) ||
    hasPathMember(value) ||
    value.processing_route !== "local" ||
    !Array.isArray(value.items) ||
    !safe(value.total) ||
    !safe(value.limit) ||
    !safe(value.offset) ||
    !value.items.every(isLocalAction)
  )
    throw new ActionCheckError("local_action_response_invalid");
  return { items: value.items, total: value.total };
}

export function checkAction(value: unknown): LocalAction {
  if (hasPathMember(value) || !isLocalAction(value)) throw new ActionCheckError("local_action_response_invalid");
  return value;
}

export function checkMeetingEvidence(value: unknown, meetingId: string): MeetingEvidence {
  const valid =
    isRecord(value) &&
    !hasPathMember(value) &&
    isRecord(value.meeting) &&
    value.meeting.meeting_id === meetingId &&
    id(value.revision_id) &&
    Array.isArray(value.segments) &&
    value.segments.every((segment: unknown) => isRecord(segment) && id(segment.segment_id) && safe(segment.sequence) && safe(segment.start_us) && safe(segment.end_us) && (segment.end_us as number) > (segment.start_us as number) && filled(segment.text));
  if (!valid) throw new ActionCheckError("local_action_evidence_invalid");
  const segments = (value.segments as JsonRecord[]).map((segment) => ({
    segment_id: segment.segment_id as string,
    sequence: segment.sequence as number,
    start_us: segment.start_us as number,
    end_us: segment.end_us as number,
    text: segment.text as string,
  }));
  return { meetingId, revisionId: value.revision_id as string, segments };
}

export function checkHistory(value: unknown, actionId: string): HistoryEntry[] {
  const valid =
    isRecord(value) &&
    !hasPathMember(value) &&
    value.action_id === actionId &&
    Array.isArray(value.items) &&
    value.items.every(
      (entry: unknown) =>
        isRecord(entry) &&
        id(entry.action_event_id) &&
        safe(entry.from_version) &&
        safe(entry.to_version) &&
        entry.to_version === (entry.from_version as number) + 1 &&
        (entry.event_type === "CREATED" || entry.event_type === "UPDATED") &&
        id(entry.actor_id) &&
        filled(entry.change_reason) &&
        time(entry.occurred_at),
    );
  if (!valid) throw new ActionCheckError("local_action_history_invalid");
  return (value as { items: HistoryEntry[] }).items;
}

export function statusChoices(status: ActionStatus): ActionStatus[] {
  if (status === "DRAFT") return ["DRAFT", "CONFIRMED", "DISCARDED"];
  if (status === "DISCARDED") return ["DISCARDED"];
  return ACTION_STATUSES.map(([name]) => name).filter((name) => name !== "DRAFT");
}

export function isStale(action: LocalAction, noteRevisionId: string | null): boolean {
  return action.stale_evidence || noteRevisionId === null || action.evidence.some((entry) => entry.revision_id !== noteRevisionId);
}

export function evidenceGate(evidence: MeetingEvidence | null, meetingId: string, noteRevisionId: string | null): boolean {
  return noteRevisionId !== null && evidence !== null && evidence.meetingId === meetingId && evidence.revisionId === noteRevisionId;
}

export type ActionFilters = {
  projectId: string;
  ownerId: string;
  status: string;
  dueFrom: string;
  dueTo: string;
  overdue: boolean;
  ownerUnassigned: boolean;
  staleEvidence: boolean;
};

export const NO_FILTERS: ActionFilters = { projectId: "", ownerId: "", status: "", dueFrom: "", dueTo: "", overdue: false, ownerUnassigned: false, staleEvidence: false };
export const PAGE_STEP = 50;

export function actionListPath(meetingId: string, offset: number, filters: ActionFilters): string {
  const parts = [`limit=${PAGE_STEP}`, `offset=${offset}`, `meeting_id=${encodeURIComponent(meetingId)}`];
  if (filters.projectId) parts.push(`project_id=${encodeURIComponent(filters.projectId)}`);
  if (filters.ownerId) parts.push(`owner_participant_id=${encodeURIComponent(filters.ownerId)}`);
  if (filters.status) parts.push(`status=${encodeURIComponent(filters.status)}`);
  if (filters.dueFrom) parts.push(`due_from=${encodeURIComponent(filters.dueFrom)}`);
  if (filters.dueTo) parts.push(`due_to=${encodeURIComponent(filters.dueTo)}`);
  if (filters.overdue) parts.push("overdue=true");
  if (filters.ownerUnassigned) parts.push("owner_unassigned=true");
  if (filters.staleEvidence) parts.push("stale_evidence=true");
  return `/api/v1/actions?${parts.join("&")}`;
}

export const pagingText = (offset: number, total: number) => `${offset + 1}–${Math.min(total, offset + PAGE_STEP)} / ${total}`;

export function evidenceTime(us: number): string {
  const seconds = Math.floor(us / 1_000_000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export const STALE_TEXT = "根拠の文字起こし版が変わりました。現在版から候補を更新してください。";

const ACTION_ERRORS: Record<string, string> = {
  action_version_conflict: "別の画面で更新されました。一覧を更新してから、変更をやり直してください。",
  action_evidence_stale: STALE_TEXT,
  action_confirmation_required: "下書きを確認済みにしてから進行状態へ変更してください。",
  workspace_permission_denied: "このワークスペースではToDoを編集する権限がありません。",
};

export class StaleEvidenceError extends Error {
  override readonly name = "StaleEvidenceError";
}

export function describeActionError(failure: unknown): string {
  if (failure instanceof StaleEvidenceError) return STALE_TEXT;
  if (failure instanceof LocalErrorAnswer && isRecord(failure.body) && isRecord(failure.body.detail)) {
    const code = failure.body.detail.code;
    if (typeof code === "string" && ACTION_ERRORS[code]) return ACTION_ERRORS[code];
  }
  return "ToDoを安全に更新できませんでした。録音・原音・文字起こしは変更していません。";
}
