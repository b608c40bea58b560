// The review records as the review tab accepts them: capabilities, comments, proposals, share scopes, shares,
// previews, packages and received-package summaries, the lists that carry them, the grouping of comments by
// anchor, the share expiry and the texts of failures.
import { hasPathMember, isRecord, LocalErrorAnswer, type JsonRecord } from "../foundation";

const ID = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const DIGEST = /^[0-9a-f]{64}$/;
const id = (value: unknown): value is string => typeof value === "string" && ID.test(value);
const idOrNone = (value: unknown) => value === null || id(value);
const digest = (value: unknown) => typeof value === "string" && DIGEST.test(value);
const digestOrNone = (value: unknown) => value === null || digest(value);
const date = (value: unknown) => typeof value === "string" && !Number.isNaN(Date.parse(value));
const dateOrNone = (value: unknown) => value === null || date(value);
const count = (value: unknown, floor = 0): value is number => Number.isSafeInteger(value) && (value as number) >= floor;
const filled = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";
const textWithin = (value: unknown, low: number, high: number) => typeof value === "string" && value.length >= low && value.length <= high;
const local = (value: unknown) => value === "local";
const filledList = (value: unknown) => Array.isArray(value) && value.every(filled);

// Exactly these members, in any order: a missing or an extra member fails.
export function hasExactly(value: unknown, members: readonly string[]): value is JsonRecord {
  if (!isRecord(value)) return false;
  const keys = Object.keys(value);
  return keys.length === members.length && members.every((member) => Object.hasOwn(value, member));
}

export const PERMISSIONS = ["add_comment", "propose_edit", "resolve_review", "edit_transcript", "manage_shares", "export", "play_audio"] as const;
export type Permission = (typeof PERMISSIONS)[number];

export function isSessionCapabilities(value: unknown): boolean {
  return hasExactly(value, ["workspace_kind", "role", "permissions", "processing_route"]) && filled(value.workspace_kind) && filled(value.role) && filledList(value.permissions) && local(value.processing_route);
}

const COMMENT_MEMBERS = [
  "comment_id",
  "meeting_id",
  "anchor_type",
  "anchor_id",
  "anchored_revision_id",
  "anchor_sequence",
  "anchor_text_sha256",
  "minutes_section_key",
  "body",
  "status",
  "author_actor_id",
  "resolved_by",
  "resolved_at",
  "record_version",
  "created_at",
  "updated_at",
  "tombstoned_at",
  "anchor_state",
  "processing_route",
];
export const ANCHOR_TYPES = ["meeting", "transcript_segment", "minutes_item", "action"] as const;
export const COMMENT_STATUSES: Record<string, string> = { OPEN: "未解決", RESOLVED: "解決済", REOPENED: "再オープン" };
const ANCHOR_STATES = ["current", "outdated", "orphaned"];

function anchorFits(value: JsonRecord): boolean {
  const sequence = value.anchor_sequence;
  switch (value.anchor_type) {
    case "meeting":
      return value.anchor_id === null && sequence === null && value.anchor_text_sha256 === null && value.minutes_section_key === null;
    case "transcript_segment":
      return idOrNone(value.anchor_id) && count(sequence) && digest(value.anchor_text_sha256) && value.minutes_section_key === null;
    case "minutes_item":
      return idOrNone(value.anchor_id) && sequence === null && digest(value.anchor_text_sha256) && filled(value.minutes_section_key);
    case "action":
      return id(value.anchor_id) && sequence === null && digest(value.anchor_text_sha256) && value.minutes_section_key === null;
    default:
      return false;
  }
}

export type ReviewComment = JsonRecord & {
  comment_id: string;
  anchor_type: (typeof ANCHOR_TYPES)[number];
  anchor_id: string | null;
  anchor_sequence: number | null;
  anchor_text_sha256: string | null;
  minutes_section_key: string | null;
  body: string;
  status: "OPEN" | "RESOLVED" | "REOPENED";
  record_version: number;
  created_at: string;
  tombstoned_at: string | null;
  anchor_state: "current" | "outdated" | "orphaned";
};

export function isReviewComment(value: unknown): value is ReviewComment {
  return (
    hasExactly(value, COMMENT_MEMBERS) &&
    id(value.comment_id) &&
    id(value.meeting_id) &&
    id(value.anchored_revision_id) &&
    anchorFits(value) &&
    textWithin(value.body, 1, 4000) &&
    Object.hasOwn(COMMENT_STATUSES, value.status as string) &&
    id(value.author_actor_id) &&
    idOrNone(value.resolved_by) &&
    dateOrNone(value.resolved_at) &&
    count(value.record_version, 1) &&
    date(value.created_at) &&
    date(value.updated_at) &&
    dateOrNone(value.tombstoned_at) &&
    ANCHOR_STATES.includes(value.anchor_state as string) &&
    local(value.processing_route)
  );
}

const PROPOSAL_MEMBERS = [
  "proposal_id",
  "meeting_id",
  "comment_id",
  "base_revision_id",
  "segment_id",
  "segment_sequence",
  "before_text_sha256",
  "before_text",
  "proposed_text",
  "reason",
  "status",
  "author_actor_id",
  "decided_by",
  "decided_at",
  "applied_revision_id",
  "record_version",
  "created_at",
  "updated_at",
  "processing_route",
];
export const PROPOSAL_STATUSES: Record<string, string> = { PROPOSED: "修正案（未反映）", APPROVED: "反映済み", REJECTED: "却下", WITHDRAWN: "取り下げ", SUPERSEDED: "基準版が変わりました" };

export type ReviewProposal = JsonRecord & {
  proposal_id: string;
  comment_id: string | null;
  segment_sequence: number;
  before_text_sha256: string;
  before_text: string | null;
  proposed_text: string;
  reason: string;
  status: "PROPOSED" | "APPROVED" | "REJECTED" | "WITHDRAWN" | "SUPERSEDED";
  record_version: number;
};

export function isReviewProposal(value: unknown): value is ReviewProposal {
  if (!hasExactly(value, PROPOSAL_MEMBERS)) return false;
  const status = value.status as string;
  const decided = value.decided_by !== null && value.decided_at !== null;
  const undecided = value.decided_by === null && value.decided_at === null;
  const consistent =
    (value.applied_revision_id !== null) === (status === "APPROVED") && (status === "PROPOSED" ? undecided : ["APPROVED", "REJECTED", "WITHDRAWN"].includes(status) ? decided : true);
  return (
    consistent &&
    id(value.proposal_id) &&
    id(value.meeting_id) &&
    idOrNone(value.comment_id) &&
    id(value.base_revision_id) &&
    id(value.segment_id) &&
    count(value.segment_sequence) &&
    digest(value.before_text_sha256) &&
    (value.before_text === null || typeof value.before_text === "string") &&
    textWithin(value.proposed_text, 1, 20_000) &&
    textWithin(value.reason, 0, 500) &&
    Object.hasOwn(PROPOSAL_STATUSES, status) &&
    id(value.author_actor_id) &&
    idOrNone(value.decided_by) &&
    dateOrNone(value.decided_at) &&
    idOrNone(value.applied_revision_id) &&
    count(value.record_version, 1) &&
    date(value.created_at) &&
    date(value.updated_at) &&
    local(value.processing_route)
  );
}

export type ShareScope = { kind: "meeting" } | { kind: "sections"; segment_ranges: Array<{ start_sequence: number; end_sequence: number }>; minutes_item_keys: string[] };

export function isShareScope(value: unknown): value is ShareScope {
  if (hasExactly(value, ["kind"])) return value.kind === "meeting";
  if (!hasExactly(value, ["kind", "segment_ranges", "minutes_item_keys"]) || value.kind !== "sections") return false;
  const ranges = value.segment_ranges;
  const keys = value.minutes_item_keys;
  if (!Array.isArray(ranges) || !Array.isArray(keys) || ranges.length > 200 || keys.length > 200 || (ranges.length === 0 && keys.length === 0)) return false;
  return keys.every(filled) && ranges.every((range) => hasExactly(range, ["start_sequence", "end_sequence"]) && count(range.start_sequence) && count(range.end_sequence, range.start_sequence as number));
}

export function scopeLabel(scope: ShareScope): string {
  return scope.kind === "meeting" ? "会議全体" : `選択した範囲（発言範囲${scope.segment_ranges.length}件・議事録${scope.minutes_item_keys.length}件）`;
}

export const SHARE_ROLES: Record<string, string> = { viewer: "閲覧のみ", reviewer: "レビュー参加" };
export const SHARE_STATES: Record<string, string> = { active: "有効", expired: "期限切れ", revoked: "取消済み" };

export type ReviewShare = JsonRecord & {
  share_id: string;
  role: "viewer" | "reviewer";
  scope: ShareScope;
  include_audio: boolean;
  expires_at: string;
  revoked_at: string | null;
  created_at: string;
  state: "active" | "expired" | "revoked";
};

export function isReviewShare(value: unknown): value is ReviewShare {
  return (
    hasExactly(value, ["share_id", "meeting_id", "grantee_user_id", "role", "scope", "bound_revision_id", "include_audio", "expires_at", "revoked_at", "created_by", "created_at", "state", "processing_route"]) &&
    id(value.share_id) &&
    id(value.meeting_id) &&
    idOrNone(value.grantee_user_id) &&
    Object.hasOwn(SHARE_ROLES, value.role as string) &&
    isShareScope(value.scope) &&
    id(value.bound_revision_id) &&
    typeof value.include_audio === "boolean" &&
    date(value.expires_at) &&
    dateOrNone(value.revoked_at) &&
    id(value.created_by) &&
    date(value.created_at) &&
    Object.hasOwn(SHARE_STATES, value.state as string) &&
    (value.revoked_at !== null) === (value.state === "revoked") &&
    local(value.processing_route)
  );
}

export type SharePreview = JsonRecord & {
  content_digest: string;
  scope: ShareScope;
  include_audio: boolean;
  segment_count: number;
  comment_count: number;
  proposal_count: number;
  included_information: string[];
};

export function isSharePreview(value: unknown): value is SharePreview {
  return (
    hasExactly(value, ["meeting_id", "bound_revision_id", "content_digest", "scope", "include_audio", "segment_count", "comment_count", "proposal_count", "included_information", "processing_route"]) &&
    id(value.meeting_id) &&
    id(value.bound_revision_id) &&
    digest(value.content_digest) &&
    isShareScope(value.scope) &&
    typeof value.include_audio === "boolean" &&
    count(value.segment_count) &&
    count(value.comment_count) &&
    count(value.proposal_count) &&
    filledList(value.included_information) &&
    (value.included_information as unknown[]).length > 0 &&
    local(value.processing_route)
  );
}

const PACKAGE_URL = /^\/api\/v1\/meetings\/[A-Za-z0-9_-]+\/exports\/[A-Za-z0-9._~-]+(?:\?share_id=[A-Za-z0-9-]+)?$/;

export type SharePackage = JsonRecord & { share_id: string; download_url: string };

export function isSharePackage(value: unknown): value is SharePackage {
  return (
    hasExactly(value, ["share_id", "download_url", "sha256", "size_bytes", "audio_included", "reused_existing", "revision_id", "processing_route"]) &&
    id(value.share_id) &&
    typeof value.download_url === "string" &&
    PACKAGE_URL.test(value.download_url) &&
    digest(value.sha256) &&
    count(value.size_bytes) &&
    typeof value.audio_included === "boolean" &&
    typeof value.reused_existing === "boolean" &&
    id(value.revision_id) &&
    local(value.processing_route)
  );
}

export type ReviewPackageSummary = JsonRecord & {
  status: "ok" | "expired";
  share_role: "viewer" | "reviewer";
  share_expires_at: string;
  scope: ShareScope;
  audio_included: boolean;
  included_information: string[];
};

export function isReviewPackageSummary(value: unknown): value is ReviewPackageSummary {
  return (
    hasExactly(value, [
      "package_format",
      "schema_version",
      "status",
      "meeting_id",
      "share_id",
      "share_role",
      "share_expires_at",
      "bound_revision_id",
      "scope",
      "audio_included",
      "included_information",
      "entry_count",
      "total_size_bytes",
      "manifest_sha256",
      "processing_route",
    ]) &&
    !hasPathMember(value) &&
    value.package_format === "vornai-review-package" &&
    value.schema_version === 1 &&
    (value.status === "ok" || value.status === "expired") &&
    id(value.meeting_id) &&
    id(value.share_id) &&
    Object.hasOwn(SHARE_ROLES, value.share_role as string) &&
    date(value.share_expires_at) &&
    id(value.bound_revision_id) &&
    isShareScope(value.scope) &&
    typeof value.audio_included === "boolean" &&
    filledList(value.included_information) &&
    (value.included_information as unknown[]).length > 0 &&
    count(value.entry_count, 1) &&
    count(value.total_size_bytes) &&
    digest(value.manifest_sha256) &&
    local(value.processing_route)
  );
}

export class ReviewCheckError extends Error {
  override readonly name = "ReviewCheckError";
}

// A list answer: at most 200 valid items with distinct ids, nothing named "path" anywhere; refused whole otherwise.
export function checkReviewList<T>(value: unknown, isItem: (item: unknown) => boolean, idOf: (item: JsonRecord) => unknown): { items: T[]; nextCursor: string | null } {
  const valid =
    hasExactly(value, ["items", "next_cursor", "processing_route"]) &&
    !hasPathMember(value) &&
    Array.isArray(value.items) &&
    value.items.length <= 200 &&
    (value.next_cursor === null || typeof value.next_cursor === "string") &&
    local(value.processing_route) &&
    value.items.every(isItem) &&
    new Set(value.items.map((item: JsonRecord) => idOf(item))).size === value.items.length;
  if (!valid) throw new ReviewCheckError("review_comment_response_invalid");
  return { items: value.items as T[], nextCursor: value.next_cursor as string | null };
}

// Comments grouped by what they are anchored to.

export function anchorKey(comment: ReviewComment): string {
  const part = (value: unknown) => (value === null || value === undefined || value === "" ? "unknown" : String(value));
  switch (comment.anchor_type) {
    case "meeting":
      return "meeting";
    case "transcript_segment":
      return `transcript_segment:${part(comment.anchor_sequence)}`;
    case "minutes_item":
      return `minutes_item:${part(comment.minutes_section_key)}:${part(comment.anchor_text_sha256)}`;
    case "action":
      return `action:${part(comment.anchor_id)}`;
  }
}

export function anchorLabel(comment: ReviewComment): string {
  switch (comment.anchor_type) {
    case "meeting":
      return "会議全体";
    case "transcript_segment":
      return `発言 #${comment.anchor_sequence ?? "?"}`;
    case "minutes_item":
      return `議事録（${comment.minutes_section_key ?? "?"}）`;
    case "action":
      return "ToDo";
  }
}

export type CommentGroup = { key: string; label: string; state: ReviewComment["anchor_state"]; comments: ReviewComment[]; unresolved: number };

const SEVERITY = { current: 0, outdated: 1, orphaned: 2 } as const;
const compareText = (left: string, right: string) => (left < right ? -1 : left > right ? 1 : 0);

export function groupComments(comments: readonly ReviewComment[]): CommentGroup[] {
  const groups = new Map<string, CommentGroup & { type: number; sequence: number | null }>();
  for (const comment of comments) {
    if (comment.tombstoned_at !== null) continue;
    const key = anchorKey(comment);
    const group = groups.get(key) ?? { key, label: anchorLabel(comment), state: "current", comments: [], unresolved: 0, type: ANCHOR_TYPES.indexOf(comment.anchor_type), sequence: comment.anchor_sequence };
    group.comments.push(comment);
    if (SEVERITY[comment.anchor_state] > SEVERITY[group.state]) group.state = comment.anchor_state;
    if (comment.status !== "RESOLVED") group.unresolved += 1;
    groups.set(key, group);
  }
  for (const group of groups.values()) group.comments.sort((left, right) => compareText(left.created_at, right.created_at) || compareText(left.comment_id, right.comment_id));
  return [...groups.values()]
    .sort((left, right) => left.type - right.type || (left.sequence === null ? 1 : 0) - (right.sequence === null ? 1 : 0) || (left.sequence ?? 0) - (right.sequence ?? 0) || compareText(left.key, right.key))
    .map(({ type: _type, sequence: _sequence, ...group }) => group);
}

const INFORMATION_LABELS: Record<string, string> = { meeting_metadata: "会議情報", transcript_sections: "文字起こし", minutes: "議事録", comments: "コメント", proposals: "修正案" };
export const includedInformationText = (keys: readonly string[]) => keys.map((key) => INFORMATION_LABELS[key] ?? key).join("・");

// Dates in the Japanese locale to the minute; a text that is no date stays as it came.
export function shownDate(text: string): string {
  const parsed = new Date(text);
  return Number.isNaN(parsed.getTime()) ? text : parsed.toLocaleString("ja-JP", { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" });
}

// The drawer's scope from its fields: the whole meeting, or one range of segment numbers typed as text.
export function drawerScope(kind: "meeting" | "sections", start: string, end: string): ShareScope | null {
  if (kind === "meeting") return { kind: "meeting" };
  const number = (text: string) => (/^\d+$/.test(text.trim()) ? Number(text.trim()) : Number.NaN);
  const from = number(start);
  const to = number(end);
  if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to) || from < 0 || to < from) return null;
  return { kind: "sections", segment_ranges: [{ start_sequence: from, end_sequence: to }], minutes_item_keys: [] };
}

export const DAY_MS = 86_400_000;
export const shareExpiry = (now: number, days: number) => new Date(now + days * DAY_MS).toISOString();

const REVIEW_ERRORS: Record<string, string> = {
  version_conflict: "別の画面で更新されました。表示を元に戻したので、再読込してから操作をやり直してください。",
  revision_conflict: "文字起こしの版が変わりました。再読込してから操作してください。",
  proposal_superseded: "基準版が変わったため、修正案は反映されませんでした。本文は変更されていません。",
  invalid_status_transition: "この状態からは実行できない操作です。再読込して最新の状態を確認してください。",
  workspace_permission_denied: "この操作を行う権限がありません。",
  comment_limit_reached: "この会議のコメント数が上限に達しました。",
  proposal_limit_reached: "この会議の修正案数が上限に達しました。",
  share_limit_reached: "この会議の有効な共有数が上限に達しました。",
  digest_mismatch: "共有する内容が変わっています。内容確認からやり直してください。",
  share_expired: "この共有は期限切れのため、パッケージを作成できません。",
};

export function reviewErrorCode(failure: unknown): string | null {
  if (!(failure instanceof LocalErrorAnswer) || !isRecord(failure.body) || !isRecord(failure.body.detail)) return null;
  const code = failure.body.detail.code;
  return typeof code === "string" ? code : null;
}

export function describeReviewError(failure: unknown): string {
  const code = reviewErrorCode(failure);
  if (code !== null && Object.hasOwn(REVIEW_ERRORS, code)) return REVIEW_ERRORS[code]!;
  return "レビュー情報を安全に更新できませんでした。録音・原音・文字起こしは変更していません。";
}
