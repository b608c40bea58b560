// The transcript's loaded window: the segment record, the page answer check, the window rule that every store of a
// detail applies, the page merge, and the reading rows of the tab.
import { hasPathMember, isRecord, isUuidV7, type JsonRecord } from "../foundation";
import type { MeetingDetail, TranscriptSegment } from "./records";

export type { TranscriptSegment } from "./records";

export const WINDOW_LIMIT = 400;
export const PAGE_SIZE = 200;
export const EDIT_WINDOW = 50;
export const PAGE_CHECK_FAILED = "文字起こしページの応答を安全に確認できませんでした。";

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const number = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function normaliseSegment(raw: JsonRecord): TranscriptSegment {
  const segmentId = String(raw.segment_id);
  const speakerConfidence = number(raw.speaker_confidence) ? raw.speaker_confidence : null;
  return {
    ...raw,
    segment_id: segmentId,
    sequence: raw.sequence as number,
    start_us: raw.start_us as number,
    end_us: raw.end_us as number,
    text: raw.text as string,
    speaker_label: raw.speaker_label as string,
    speaker_ids: list(raw.speaker_ids),
    speaker_basis: typeof raw.speaker_basis === "string" ? raw.speaker_basis : null,
    speaker_confidence: speakerConfidence,
    effective_text: typeof raw.effective_text === "string" ? raw.effective_text : (raw.text as string),
    edit_version: Number.isSafeInteger(raw.edit_version) && (raw.edit_version as number) >= 0 ? (raw.edit_version as number) : 0,
    draft: raw.draft === true,
    draft_saved_at: typeof raw.draft_saved_at === "string" ? raw.draft_saved_at : null,
    confidence: number(raw.confidence) ? raw.confidence : (speakerConfidence ?? 0),
    review_required: raw.review_required === true,
    overlap: raw.overlap === true,
    flags: list(raw.flags),
    uncertainty_reasons: list(raw.uncertainty_reasons),
    candidates: list(raw.candidates),
    critical_entities: list(raw.critical_entities).map((entity, index) => {
      const record = isRecord(entity) ? entity : {};
      return {
        critical_entity_id: typeof record.critical_entity_id === "string" ? record.critical_entity_id : `${segmentId}:entity:${index}`,
        type: record.type,
        surface: record.surface,
        verification_state: record.verification_state,
        candidate_values: list(record.candidate_values),
      };
    }),
  };
}

export type TranscriptPage = { revision_id: string; draft_status?: unknown; draft_pending_count?: unknown; segments: TranscriptSegment[]; next_after_sequence: number | null };

// A page answer for the segments after `after`; null refuses the whole answer.
export function checkTranscriptPage(value: unknown, after: number, meetingId: string, revisionId: string, limit = PAGE_SIZE): TranscriptPage | null {
  if (!isRecord(value) || !Array.isArray(value.segments) || value.segments.length > limit) return null;
  if (value.revision_id !== revisionId) return null;
  if (value.meeting_id !== undefined && value.meeting_id !== meetingId) return null;
  let last = after;
  for (const segment of value.segments) {
    if (!isRecord(segment) || typeof segment.segment_id !== "string" || segment.segment_id === "") return null;
    if (!Number.isSafeInteger(segment.sequence) || (segment.sequence as number) <= last) return null;
    if (!Number.isSafeInteger(segment.start_us) || !Number.isSafeInteger(segment.end_us)) return null;
    if ((segment.start_us as number) < 0 || (segment.start_us as number) >= (segment.end_us as number)) return null;
    if (typeof segment.text !== "string" || typeof segment.speaker_label !== "string") return null;
    last = segment.sequence as number;
  }
  const next = value.next_after_sequence ?? null;
  if (next !== null && (!Number.isSafeInteger(next) || value.segments.length === 0 || next !== last)) return null;
  return {
    revision_id: revisionId,
    draft_status: value.draft_status,
    draft_pending_count: value.draft_pending_count,
    segments: (value.segments as JsonRecord[]).map(normaliseSegment),
    next_after_sequence: next as number | null,
  };
}

function ownStart(detail: { transcript_page_after_sequence?: unknown }): number {
  return typeof detail.transcript_page_after_sequence === "number" ? detail.transcript_page_after_sequence : -1;
}

// Every store of a detail passes here: a detail already cut at its own start is kept (its last 400 at most); a
// fresh answer is cut to the 200 segments after `start`.
export function applyWindowRule(detail: MeetingDetail, start: number = ownStart(detail)): MeetingDetail {
  const raw = detail.segments as unknown;
  if (Array.isArray(raw) && "transcript_next_after_sequence" in detail && start === ownStart(detail)) {
    return raw.length > WINDOW_LIMIT ? { ...detail, segments: raw.slice(raw.length - WINDOW_LIMIT) } : detail;
  }
  const all = Array.isArray(raw) ? (raw as TranscriptSegment[]) : [];
  const after = start < 0 ? all : all.filter((segment) => segment.sequence > start);
  const kept = after.slice(0, PAGE_SIZE);
  const cut = after.length > kept.length || kept.length === PAGE_SIZE;
  return {
    ...detail,
    segments: kept,
    transcript_page_after_sequence: start,
    transcript_next_after_sequence: cut ? (kept.at(-1)?.sequence ?? null) : null,
  };
}

export function mergePage(detail: MeetingDetail, page: TranscriptPage, after: number, mode: "append" | "replace"): MeetingDetail {
  let segments: TranscriptSegment[];
  if (mode === "append") {
    const loaded = new Set(detail.segments.map((segment) => segment.segment_id));
    segments = [...detail.segments, ...page.segments.filter((segment) => !loaded.has(segment.segment_id))];
  } else segments = page.segments;
  const dropped = segments.length > WINDOW_LIMIT ? segments.slice(0, segments.length - WINDOW_LIMIT) : [];
  segments = segments.slice(dropped.length);
  const start = mode === "replace" ? after : dropped.length > 0 ? dropped.at(-1)!.sequence : ownStart(detail);
  return {
    ...detail,
    segments,
    ...(page.draft_status !== undefined ? { draft_status: page.draft_status as string } : {}),
    ...(typeof page.draft_pending_count === "number" ? { draft_pending_count: page.draft_pending_count } : {}),
    transcript_next_after_sequence: page.next_after_sequence,
    transcript_page_after_sequence: start,
  };
}

const HUMAN_FLAGS = new Set([
  "review_required",
  "human_edited",
  "human_confirmed",
  "human_draft_materialized",
  "human_segment_split",
  "human_segments_merged",
  "human_search_replace",
  "human_speaker_edited",
  "human_timing_edited",
  "restored_revision",
]);

export function needsReview(segment: Pick<TranscriptSegment, "review_required" | "uncertainty_reasons" | "flags">): boolean {
  return segment.review_required && (segment.uncertainty_reasons.length > 0 || segment.flags.some((flag) => !HUMAN_FLAGS.has(String(flag))));
}

export type ReadingRow = {
  ids: string[];
  start_us: number;
  text: string;
  speaker_label: string;
  confidence: number;
  weight: number;
  needsReview: boolean;
  overlap: boolean;
  diarized: boolean;
};

function rowOf(segment: TranscriptSegment): ReadingRow {
  return {
    ids: [segment.segment_id],
    start_us: segment.start_us,
    text: segment.text,
    speaker_label: segment.speaker_label,
    confidence: segment.confidence,
    weight: Math.max(1, segment.end_us - segment.start_us),
    needsReview: needsReview(segment),
    overlap: segment.overlap,
    diarized: (segment.speaker_basis ?? "").includes("diarization"),
  };
}

const PARAGRAPH_SPAN_US = 60_000_000;

export function readingRows(segments: readonly TranscriptSegment[], paragraphs: boolean): ReadingRow[] {
  const rows: ReadingRow[] = [];
  for (const segment of segments) {
    const next = rowOf(segment);
    const last = rows.at(-1);
    if (paragraphs && last && last.speaker_label === next.speaker_label && next.start_us >= last.start_us && next.start_us - last.start_us <= PARAGRAPH_SPAN_US) {
      const weight = last.weight + next.weight;
      rows[rows.length - 1] = {
        ...last,
        ids: [...last.ids, ...next.ids],
        text: `${last.text} ${next.text}`.trim(),
        confidence: (last.confidence * last.weight + next.confidence * next.weight) / weight,
        weight,
        needsReview: last.needsReview || next.needsReview,
        overlap: last.overlap || next.overlap,
        diarized: last.diarized || next.diarized,
      };
    } else rows.push(next);
  }
  return rows;
}


export function checkCommentCounts(value: unknown): Record<string, number> | null {
  if (!isRecord(value) || Object.keys(value).length !== 2 || !("counts" in value) || value.processing_route !== "local") return null;
  if (hasPathMember(value) || !isRecord(value.counts)) return null;
  const entries = Object.entries(value.counts);
  if (entries.length > PAGE_SIZE) return null;
  if (!entries.every(([id, count]) => isUuidV7(id) && Number.isSafeInteger(count) && (count as number) >= 0)) return null;
  return value.counts as Record<string, number>;
}
