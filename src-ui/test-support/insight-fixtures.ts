// Topic tracker answers and meetings as the local core gives them, for the insights tests.
import type { TopicTracker } from "../settings";

export const ID = "019a2b3c-9000-7a00-8b00-000000000001";
export const OTHER = "019a2b3c-9000-7a00-8b00-000000000002";
export const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";

export const tracker = (extra: Record<string, unknown> = {}): TopicTracker =>
  ({
    topic_tracker_id: ID,
    name: "採用",
    keywords: ["採用", "候補者"],
    aliases: ["candidate"],
    project_id: null,
    started_at_from: null,
    started_at_to: null,
    record_version: 2,
    created_at: "2026-11-20T00:00:00Z",
    updated_at: "2026-11-20T00:00:00Z",
    processing_route: "local",
    ...extra,
  }) as TopicTracker;

export const evidence = (extra: Record<string, unknown> = {}) => ({
  meeting_id: MEETING,
  meeting_title: "採用面談",
  meeting_started_at: "2026-11-12T01:00:00Z",
  project_id: null,
  revision_id: "019a2b3e-0001-7000-8000-000000000001",
  segment_id: "019a2b3d-0001-7000-8000-000000000000",
  sequence: 0,
  start_us: 0,
  end_us: 3_500_000,
  text: "採用の候補者です。",
  matched_terms: ["採用", "候補者"],
  mention_count: 2,
  ...extra,
});

export const aggregate = (extra: Record<string, unknown> = {}) => ({
  index: { state: "ready", expected_segment_count: 10, indexed_segment_count: 10 },
  meeting_count: 1,
  mention_count: 2,
  matched_segment_count: 1,
  trend: [{ date: "2026-11-12", mention_count: 2, meeting_count: 1 }],
  evidence: [evidence()],
  evidence_truncated: false,
  processing_route: "local",
  tracker: tracker(),
  ...extra,
});


let nextMeeting = 0;
// A meeting of the list; started_at null leaves it without a timestamp when created_at is null too.
export function meeting(title: string, startedAt: string | null, extra: Record<string, unknown> = {}) {
  nextMeeting += 1;
  return {
    meeting_id: `019a2b3c-4${String(nextMeeting).padStart(3, "0")}-7a00-8b00-000000000001`,
    title,
    status: "verified",
    record_version: 1,
    started_at: startedAt,
    created_at: startedAt,
    duration_us: 600_000_000,
    review_required_count: 0,
    audio_available: true,
    ...extra,
  };
}
