// Unfinished recordings as the local core lists them: the entry checks, which entries the page may recover, the
// fingerprint that ties a confirmation to what the user saw, the record page's notice key and the recover proof.
import { isRecord, type JsonRecord } from "../foundation";

export const RECOVERY_TEXTS = {
  listInvalid: "未完了録音一覧の応答を確認できませんでした。",
  entryInvalid: "未完了録音一覧に不正な項目が含まれています。",
  duplicate: "同じ会議IDの復旧候補が重複しているため、安全に操作できません。",
  loadFailed: "ローカルサービスから未完了録音の状態を確認できませんでした。詳細はローカルログで確認してください。",
  changed: "録音の状態が確認後に更新されました。最新の範囲を確認し直してください。",
  proofInvalid: "復旧処理の応答に、会議ID・確認済み範囲・原音状態・SHA-256の確定証跡が揃っていません。最新状態を再確認してください。",
  proofUnread: "ローカルサービスから復旧結果の確定証跡を確認できませんでした。",
  stateUnread: "ローカルサービスから最新の復旧状態を確認できませんでした。",
  sentPrefix: "復旧結果を確定できませんでした。自動再実行はしていません。",
  notStartedPrefix: "復旧は開始していません。",
  recovered: "確認済みの録音範囲から原音を確定しました。raw PCMは変更せず保持されています。",
  reloadAfterRecovery: "復旧は完了しましたが、未完了録音一覧を再読込できませんでした。",
  meetingsAfterRecovery: "復旧は完了しましたが、会議一覧を再読込できませんでした。",
} as const;

// Its own text is shown wherever the recovery shows an error; other failures get the caller's fallback.
export class RecoveryValidationError extends Error {
  override readonly name = "RecoveryValidationError";
}

export type RecoveryIssue = { code: string; message: string; sequence: number | null };

export type RecordingRecoveryCandidate = {
  schema_version: 1;
  meeting_id: string;
  status: string;
  detected_at: string;
  committed_chunks: number;
  recoverable_frames: number;
  duration_us: number;
  manifest_records_sha256: string | null;
  recovery_version: string | null;
  can_finalize: boolean;
  requires_user_confirmation: boolean;
  manifest_repaired: boolean;
  repaired_issue: string | null;
  quarantine_path: string | null;
  raw_chunks_modified: boolean;
  registered_meeting: boolean;
  recover_via_application: boolean;
  recommended_action: string;
  issues: RecoveryIssue[];
  ignored_partial_files: string[];
  orphan_chunk_files: string[];
  unexpected_entries: string[];
};

const LIST_LIMIT = 10_000;
const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const CODE = /^[a-z][a-z0-9_]{0,127}$/;
const SHA256 = /^[0-9a-f]{64}$/;

const count = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const textUpTo = (value: unknown, limit: number): value is string => typeof value === "string" && value.length <= limit;
const nullOr = (value: unknown, check: (value: unknown) => boolean) => value === null || check(value);
const isSha = (value: unknown): value is string => typeof value === "string" && SHA256.test(value);
const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";
const textList = (value: unknown) => Array.isArray(value) && value.length <= LIST_LIMIT && value.every((entry) => textUpTo(entry, 4_096));

function issueValid(value: unknown): boolean {
  return isRecord(value) && typeof value.code === "string" && CODE.test(value.code) && textUpTo(value.message, 4_096) && nullOr(value.sequence, count);
}

export function candidateValid(value: unknown): value is RecordingRecoveryCandidate {
  if (!isRecord(value)) return false;
  const c = value;
  return (
    c.schema_version === 1 &&
    typeof c.meeting_id === "string" &&
    UUID_V7.test(c.meeting_id) &&
    typeof c.status === "string" &&
    CODE.test(c.status) &&
    textUpTo(c.detected_at, 128) &&
    count(c.committed_chunks) &&
    count(c.recoverable_frames) &&
    count(c.duration_us) &&
    nullOr(c.manifest_records_sha256, isSha) &&
    nullOr(c.recovery_version, isSha) &&
    [c.can_finalize, c.requires_user_confirmation, c.manifest_repaired, c.raw_chunks_modified, c.registered_meeting, c.recover_via_application].every(isBoolean) &&
    nullOr(c.repaired_issue, (v) => textUpTo(v, 512)) &&
    nullOr(c.quarantine_path, (v) => textUpTo(v, 4_096)) &&
    textUpTo(c.recommended_action, 4_096) &&
    Array.isArray(c.issues) &&
    c.issues.length <= LIST_LIMIT &&
    c.issues.every(issueValid) &&
    textList(c.ignored_partial_files) &&
    textList(c.orphan_chunk_files) &&
    textList(c.unexpected_entries)
  );
}

// One bad entry refuses the whole list: hiding it would let the user recover beside a recording nobody checked.
export function checkRecoveryList(answer: unknown): RecordingRecoveryCandidate[] {
  const list = isRecord(answer) ? answer.recoveries : undefined;
  if (!Array.isArray(list) || list.length > LIST_LIMIT) throw new RecoveryValidationError(RECOVERY_TEXTS.listInvalid);
  if (!list.every(candidateValid)) throw new RecoveryValidationError(RECOVERY_TEXTS.entryInvalid);
  // Ids differ only in case when the same meeting is listed twice under two spellings.
  const seen = new Set<string>();
  for (const candidate of list) {
    const id = candidate.meeting_id.toLowerCase();
    if (seen.has(id)) throw new RecoveryValidationError(RECOVERY_TEXTS.duplicate);
    seen.add(id);
  }
  return list;
}

const ACTIONABLE_STATUSES = ["safe", "ready_to_finalize", "recoverable_prefix"];

export function isActionable(candidate: RecordingRecoveryCandidate): boolean {
  return (
    ACTIONABLE_STATUSES.includes(candidate.status) &&
    candidate.can_finalize &&
    candidate.requires_user_confirmation &&
    candidate.registered_meeting &&
    candidate.recover_via_application &&
    !candidate.raw_chunks_modified &&
    isSha(candidate.manifest_records_sha256) &&
    isSha(candidate.recovery_version)
  );
}

const FINGERPRINT_FIELDS = [
  "schema_version",
  "meeting_id",
  "status",
  "committed_chunks",
  "recoverable_frames",
  "duration_us",
  "manifest_records_sha256",
  "recovery_version",
  "can_finalize",
  "requires_user_confirmation",
  "manifest_repaired",
  "repaired_issue",
  "quarantine_path",
  "issues",
  "ignored_partial_files",
  "orphan_chunk_files",
  "unexpected_entries",
  "raw_chunks_modified",
  "registered_meeting",
  "recover_via_application",
] as const;

// What the user confirmed: every field that says what would be recovered, in a fixed order; the detection time
// and the advice text may change without changing the recording.
export function candidateFingerprint(candidate: RecordingRecoveryCandidate): string {
  const record = candidate as unknown as JsonRecord;
  const issues = candidate.issues.map((issue) => ({ code: issue.code, message: issue.message, sequence: issue.sequence }));
  return JSON.stringify(Object.fromEntries(FINGERPRINT_FIELDS.map((field) => [field, field === "issues" ? issues : record[field]])));
}

export type RecoveryMark = { meetingId: string; fingerprint: string } | null;

export function markOf(candidate: RecordingRecoveryCandidate): RecoveryMark {
  return { meetingId: candidate.meeting_id, fingerprint: candidateFingerprint(candidate) };
}

export function markHolds(mark: RecoveryMark, candidate: RecordingRecoveryCandidate): boolean {
  return mark !== null && mark.meetingId === candidate.meeting_id && mark.fingerprint === candidateFingerprint(candidate);
}

export function recoveryNoticeKey(candidates: readonly RecordingRecoveryCandidate[]): string {
  return candidates
    .map((c) => [c.meeting_id, c.recovery_version ?? "", c.status, c.manifest_records_sha256 ?? "", c.duration_us, c.committed_chunks].join(":"))
    .sort()
    .join("|");
}

// The recover answer proves what was made: the same meeting and range, the versions the user confirmed and the
// original audio's digest; anything less is refused. Returns the digest.
export function checkRecoveryProof(answer: unknown, candidate: RecordingRecoveryCandidate): string | null {
  if (!isRecord(answer) || !isRecord(answer.diagnostics) || !isRecord(answer.recovery)) return null;
  const digest = answer.original_audio_sha256;
  const proof = answer.recovery;
  const holds =
    answer.meeting_id === candidate.meeting_id &&
    answer.active === false &&
    answer.state === "captured" &&
    answer.duration_us === candidate.duration_us &&
    answer.diagnostics.chunks_committed === candidate.committed_chunks &&
    isSha(digest) &&
    proof.schema_version === 1 &&
    proof.meeting_id === candidate.meeting_id &&
    proof.status === "recovered" &&
    proof.committed_chunks === candidate.committed_chunks &&
    proof.duration_us === candidate.duration_us &&
    proof.manifest_records_sha256 === candidate.manifest_records_sha256 &&
    isSha(proof.recovery_version) &&
    proof.confirmed_manifest_records_sha256 === candidate.manifest_records_sha256 &&
    proof.confirmed_recovery_version === candidate.recovery_version &&
    proof.original_audio_sha256 === digest &&
    proof.raw_chunks_modified === false;
  return holds ? digest : null;
}

export type RecoveryTone = "safe" | "prefix" | "in-use" | "blocked";

export function recoveryStatusLabel(status: string): { label: string; tone: RecoveryTone } {
  switch (status) {
    case "safe":
    case "ready_to_finalize":
      return { label: "安全に確定可能", tone: "safe" };
    case "recoverable_prefix":
      return { label: "確認済み範囲を復旧可能", tone: "prefix" };
    case "in_use":
      return { label: "使用中", tone: "in-use" };
    case "blocked":
      return { label: "復旧不可", tone: "blocked" };
    case "user_action_required":
      return { label: "手動確認が必要", tone: "blocked" };
    default:
      return { label: "状態を確認できません", tone: "blocked" };
  }
}

export function formatRecoveryDuration(durationUs: number): string {
  const seconds = Math.floor(durationUs / 1_000_000);
  const two = (value: number) => String(value).padStart(2, "0");
  return `${Math.floor(seconds / 3_600)}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
}
