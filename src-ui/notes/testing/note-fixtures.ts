// Small notes for the tests: UUIDv7 segment ids, a verified detail with a ready template whose evidence cites its
// first segment.
import type { MeetingDetail } from "../records";
import type { TranscriptSegment } from "../transcript-window";

export const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
export const OTHER_MEETING = "019a2b3c-4002-7a00-8b00-000000000002";
export const REVISION = "019a2b3e-0001-7000-8000-000000000001";
export const AUDIO = `/api/v1/meetings/${MEETING}/audio`;

export const segmentId = (index: number) => `019a2b3d-0001-7000-8${index.toString(16).padStart(3, "0")}-${String(index).padStart(12, "0")}`;

export function segment(index: number, extra: Partial<TranscriptSegment> = {}): TranscriptSegment {
  return {
    segment_id: segmentId(index),
    sequence: index,
    start_us: index * 4_000_000,
    end_us: index * 4_000_000 + 3_000_000,
    text: `本文${index}`,
    speaker_label: "佐藤",
    speaker_ids: ["佐藤"],
    speaker_basis: null,
    speaker_confidence: null,
    effective_text: `本文${index}`,
    edit_version: 0,
    draft: false,
    draft_saved_at: null,
    confidence: 0.9,
    review_required: false,
    overlap: false,
    flags: [],
    uncertainty_reasons: [],
    candidates: [],
    critical_entities: [],
    ...extra,
  };
}

export const segments = (count: number, from = 0) => Array.from({ length: count }, (_, index) => segment(from + index));

export function assignment(meetingId = MEETING) {
  const base = {
    schema_version: 1,
    meeting_id: meetingId,
    workspace_id: "ws-1",
    template_id: "standard",
    template_version: 1,
    assigned_by: "system",
    assigned_at: "2026-11-11T00:00:00Z",
  };
  return { ...base, template_sha256: "a".repeat(64), snapshot: { ...base, name: "標準議事録", sections: [{ canonical_key: "summary", display_name: "要約", order: 0 }] } };
}

export function readyMinutes(first = segment(0)) {
  return [
    {
      canonical_key: "summary",
      display_name: "要約",
      order: 0,
      items: [
        {
          text: "要約です",
          verification_state: "verified",
          evidence_segment_ids: [first.segment_id],
          evidence: [{ segment_id: first.segment_id, start_us: first.start_us, end_us: first.end_us, audio_url: AUDIO }],
          start_us: first.start_us,
          end_us: first.end_us,
        },
      ],
    },
  ];
}

export function detail(extra: Partial<MeetingDetail> = {}, count = 3): MeetingDetail {
  return {
    meeting: { meeting_id: MEETING, title: "週次定例", status: "verified", record_version: 1, audio_available: true, project_ids: [] },
    revision_id: REVISION,
    revision_kind: "verified",
    audio_url: AUDIO,
    segments: segments(count),
    structured_minutes: [],
    draft_status: "materialized",
    draft_pending_count: 0,
    ...extra,
  };
}
