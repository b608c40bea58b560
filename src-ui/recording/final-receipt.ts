// The local core's receipt of one FINAL job: its check, its fingerprint, what it says when it failed, how long it
// may take, and the proof that a reloaded note carries exactly that job's revision.
import {
  FINAL_ENGINE_FAILURE_REASONS,
  FINAL_ENGINE_FAILURES,
  FINAL_FAILURE_CODES,
  FINAL_STAGE_LABELS,
  isOneOf,
  isRecord,
  type JsonRecord,
} from "../foundation";

export type FinalProcessingReceipt = {
  schema_version: number;
  job_id: string;
  source_audio_sha256: string;
  status: "queued" | "running" | "completed" | "failed";
  retryable: boolean;
  attempt_count: number;
  recovery_count: number;
  requested_at: string;
  updated_at: string;
  started_at: string | null;
  completed_at: string | null;
  recovered_at: string | null;
  failure_code: string | null;
  failure_stage: string | null;
  engine_failure?: string | null;
  engine_failure_reason?: string | null;
  native_result_sha256?: string | null;
  native_result_size_bytes?: number | null;
  terminal_revision_id: string | null;
  baseline_final_count: number;
};

const SHA256 = /^[0-9a-fA-F]{64}$/;
const count = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;
const filled = (value: unknown) => typeof value === "string" && value !== "";
const textOrNull = (value: unknown) => value === null || typeof value === "string";
const optionalText = (value: unknown) => value === undefined || textOrNull(value);

export function checkFinalProcessingReceipt(value: unknown): FinalProcessingReceipt | null {
  if (!isRecord(value)) return null;
  const r = value;
  if (!(Number.isSafeInteger(r.schema_version) && (r.schema_version as number) >= 1)) return null;
  if (!filled(r.job_id) || typeof r.source_audio_sha256 !== "string" || !SHA256.test(r.source_audio_sha256)) return null;
  if (!isOneOf(r.status, ["queued", "running", "completed", "failed"]) || typeof r.retryable !== "boolean") return null;
  if (!count(r.attempt_count) || !count(r.recovery_count) || !filled(r.requested_at) || !filled(r.updated_at)) return null;
  if (![r.started_at, r.completed_at, r.recovered_at, r.failure_code, r.failure_stage].every(textOrNull)) return null;
  if (![r.engine_failure, r.engine_failure_reason, r.native_result_sha256].every(optionalText)) return null;
  const size = r.native_result_size_bytes;
  if (!(size === undefined || size === null || count(size))) return null;
  const hashGiven = r.native_result_sha256 !== undefined && r.native_result_sha256 !== null;
  const sizeGiven = size !== undefined && size !== null;
  if (hashGiven !== sizeGiven) return null;
  if (hashGiven && !SHA256.test(r.native_result_sha256 as string)) return null;
  if (!textOrNull(r.terminal_revision_id) || !count(r.baseline_final_count)) return null;
  if (r.status === "completed" && !(filled(r.completed_at) && filled(r.terminal_revision_id))) return null;
  return r as unknown as FinalProcessingReceipt;
}

export function receiptFingerprint(receipt: FinalProcessingReceipt | null): string | null {
  return receipt ? [receipt.job_id, receipt.status, receipt.attempt_count, receipt.updated_at].join(":") : null;
}

export type ReceiptExpectation = { jobId?: string | null; audio?: string | null };

export function receiptMatches(receipt: FinalProcessingReceipt | null, expected: ReceiptExpectation): receipt is FinalProcessingReceipt {
  if (!receipt) return false;
  if (expected.jobId && receipt.job_id !== expected.jobId) return false;
  if (expected.audio && receipt.source_audio_sha256 !== expected.audio) return false;
  return true;
}

export const isTerminal = (receipt: FinalProcessingReceipt | null) => receipt?.status === "completed" || receipt?.status === "failed";
export const isPending = (receipt: FinalProcessingReceipt | null) => receipt?.status === "queued" || receipt?.status === "running";

export function describeFinalProcessingFailure(receipt: FinalProcessingReceipt): string {
  const stage = receipt.failure_stage ? FINAL_STAGE_LABELS[receipt.failure_stage] : undefined;
  const engine = receipt.engine_failure ? FINAL_ENGINE_FAILURES[receipt.engine_failure] : undefined;
  const reason = receipt.engine_failure_reason ? FINAL_ENGINE_FAILURE_REASONS[receipt.engine_failure_reason] : undefined;
  const cause = engine
    ? engine + "。" + (reason ? reason + "。" : "")
    : (receipt.failure_code ? FINAL_FAILURE_CODES[receipt.failure_code] : undefined) ?? "FINAL文字起こしを完了できませんでした。";
  const next = !receipt.retryable
    ? "同じジョブは自動再試行しません。保存済みの状態とローカルAIの設定を確認し、明示的に再処理すると新しいジョブを開始できます。"
    : receipt.engine_failure === "native_timeout"
      ? "ほかの重い処理を終了して再試行してください。長い録音で繰り返す場合はアプリを最新版へ更新してください。"
      : "保存済みの状態を確認してから再試行できます。";
  return "原音は保存済みで変更されていません。" + (stage ? stage + "で処理が停止しました。" : "FINAL処理が停止しました。") + cause + next;
}

export function span(seconds: number): string {
  const total = Math.max(1, Math.round(seconds));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const rest = total % 60;
  if (hours > 0) return `${hours}時間` + (minutes ? `${minutes}分` : "");
  if (minutes > 0) return `${minutes}分` + (rest ? `${rest}秒` : "");
  return `${rest}秒`;
}

const STARTED_AT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})$/;

export function finalProcessingEstimate(durationUs: unknown, startedAt: string | null | undefined, now: number): string | null {
  if (!Number.isSafeInteger(durationUs) || (durationUs as number) <= 0) return null;
  const d = (durationUs as number) / 1_000_000;
  let text =
    "直近の長時間ローカル実測に基づく参考時間（録音時間の約2.2〜2.5倍、保証なし）: 約" +
    span(2.2 * d) +
    "〜" +
    span(2.5 * d) +
    "。環境・音声・再試行により上回る場合があります。処理段階を取得できないため、進捗率・残り時間・完了時刻は算出できません。";
  const started = typeof startedAt === "string" && STARTED_AT.test(startedAt) ? Date.parse(startedAt) : NaN;
  if (Number.isFinite(started) && started <= now) {
    const e = (now - started) / 1000;
    text +=
      e > 2.5 * d
        ? "開始から" + span(e) + "経過し、参考時間の上限を超えています。この超過だけでは停止か処理継続かを判定できないため、完了状態を確認しています。"
        : "開始から" + span(e) + "経過しています。";
  }
  return text;
}

export const hasFinalRevision = (kind: unknown) => typeof kind === "string" && ["final", "verified", "human"].includes(kind.toLowerCase());

function wellFormedNote(answer: JsonRecord): boolean {
  return Array.isArray(answer.segments) && (answer.minutes === null || isRecord(answer.minutes));
}

// The reloaded meeting proves the job only with exactly its revision, both of its receipts completed for the same
// job, audio and revision, and a revision other than the one shown before the stop.
export function completionProven(answer: unknown, meetingId: string, receipt: FinalProcessingReceipt, baseline: string | null): boolean {
  if (!isRecord(answer) || !isRecord(answer.meeting)) return false;
  const meeting = answer.meeting;
  if (meeting.meeting_id !== meetingId || typeof meeting.title !== "string" || !filled(meeting.status)) return false;
  if (!(Number.isSafeInteger(meeting.record_version) && (meeting.record_version as number) >= 0)) return false;
  if (!filled(answer.revision_id) || answer.revision_id !== receipt.terminal_revision_id) return false;
  if (!(typeof answer.revision_kind === "string" && ["final", "verified"].includes(answer.revision_kind.toLowerCase()))) return false;
  if (!wellFormedNote(answer)) return false;
  for (const candidate of [answer.final_processing, meeting.final_processing]) {
    const held = checkFinalProcessingReceipt(candidate);
    if (
      !held ||
      held.status !== "completed" ||
      held.job_id !== receipt.job_id ||
      held.source_audio_sha256 !== receipt.source_audio_sha256 ||
      held.terminal_revision_id !== receipt.terminal_revision_id
    )
      return false;
  }
  return baseline === null || answer.revision_id !== baseline;
}

export type ProcessBody = Record<string, unknown>;

export function watchProcessBody(receipt: FinalProcessingReceipt | null): ProcessBody {
  if (!receipt) return {};
  return {
    reprocess_existing_final: receipt.baseline_final_count > 0,
    expected_final_processing_job_id: receipt.job_id,
    expected_source_audio_sha256: receipt.source_audio_sha256,
  };
}

// The five bodies of a reprocess; the key is only given when the body uses one.
export function reprocessBody(
  hasFinal: boolean,
  receipt: FinalProcessingReceipt | null,
  idempotencyKey: () => string,
): { body: ProcessBody; usesKey: boolean } {
  const expected = receipt ? { expected_final_processing_job_id: receipt.job_id, expected_source_audio_sha256: receipt.source_audio_sha256 } : null;
  if (hasFinal) {
    if (receipt && expected && receipt.retryable && receipt.baseline_final_count > 0 && (receipt.status === "queued" || receipt.status === "failed"))
      return { body: { reprocess_existing_final: true, ...expected }, usesKey: false };
    const replace = receipt?.status === "failed" && !receipt.retryable;
    return { body: { reprocess_existing_final: true, idempotency_key: idempotencyKey(), ...(replace ? { replace_failed_final_processing_job: true } : {}) }, usesKey: true };
  }
  if (receipt?.status === "failed" && expected) {
    if (receipt.retryable) return { body: { reprocess_existing_final: false, ...expected }, usesKey: false };
    return { body: { idempotency_key: idempotencyKey(), replace_failed_final_processing_job: true }, usesKey: true };
  }
  return { body: {}, usesKey: false };
}

// Automatic title: a default title is replaced by the first usable summary line once the note has minutes.
const collapse = (text: string) => text.normalize("NFKC").replace(/\s+/g, " ").trim();
const DEFAULT_WORDS = ["会議中", "新しい録音", "無題", "タイトル未設定", "録音"];

export function isDefaultTitle(title: string): boolean {
  const text = collapse(title);
  return (
    DEFAULT_WORDS.includes(text) ||
    /^\d{1,2}\/\d{1,2}\s+\d{1,2}:\d{2}\s+の会議$/.test(text) ||
    /^(?:Zoom|Google Meet|Microsoft Teams|Teams|Webex|Meet)\s+[·・]\s+\d{1,2}\/\d{1,2}\s+\d{1,2}:\d{2}$/i.test(text)
  );
}

export function summaryTitle(lines: readonly string[]): string | null {
  for (const raw of lines) {
    let line = collapse(raw)
      .replace(/^#{1,6}\s*/, "")
      .replace(/^(?:[-*•]|\d+[.)])\s*/, "")
      .replace(/^(?:要約|概要|summary|overview)\s*[:：]\s*/i, "");
    if (Array.from(line).length < 4) continue;
    const sentence = /^.*?[。！？!?]/.exec(line)?.[0];
    if (sentence && Array.from(sentence).length >= 4) line = sentence;
    const characters = Array.from(line);
    return characters.length > 60 ? characters.slice(0, 59).join("") + "…" : line;
  }
  return null;
}

// The items of the minutes' "summary" and "overview" sections, in order.
export function summaryLines(minutes: unknown): string[] {
  if (!isRecord(minutes)) return [];
  const lines: string[] = [];
  const sections = Array.isArray(minutes.sections) ? minutes.sections : [];
  for (const key of ["summary", "overview"]) {
    const direct = minutes[key];
    const items: unknown[] = Array.isArray(direct) ? direct : typeof direct === "string" ? [direct] : [];
    for (const section of sections) if (isRecord(section) && section.key === key && Array.isArray(section.items)) items.push(...section.items);
    for (const item of items) {
      if (typeof item === "string") lines.push(item);
      else if (isRecord(item) && typeof item.text === "string") lines.push(item.text);
    }
  }
  return lines;
}

// The rename a loaded note asks for: its meeting is not recording, its title is a default one and a summary line
// exists.
export function automaticTitle(detail: unknown): { meetingId: string; recordVersion: number; title: string } | null {
  if (!isRecord(detail) || !isRecord(detail.meeting)) return null;
  const meeting = detail.meeting;
  if (typeof meeting.meeting_id !== "string" || typeof meeting.title !== "string" || meeting.status === "recording") return null;
  if (!Number.isSafeInteger(meeting.record_version) || !isDefaultTitle(meeting.title)) return null;
  const title = summaryTitle(summaryLines(detail.minutes));
  return title ? { meetingId: meeting.meeting_id, recordVersion: meeting.record_version as number, title } : null;
}
