// Review records for the tests: a comment, a proposal, a share, a preview and a received package's summary, each
// valid as built and changed by the members given.
export const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
export const REVISION = "019a2b3e-0001-7000-8000-000000000001";
export const USER = "019a2b3c-8000-7a00-8b00-000000000001";
export const SHA = "c".repeat(64);
export const recordId = (n: number) => `019a2b3c-b000-7a00-8b00-${String(n).padStart(12, "0")}`;

type Extra = Record<string, unknown>;

export function comment(n: number, extra: Extra = {}): Record<string, unknown> {
  return {
    comment_id: recordId(n),
    meeting_id: MEETING,
    anchor_type: "meeting",
    anchor_id: null,
    anchored_revision_id: REVISION,
    anchor_sequence: null,
    anchor_text_sha256: null,
    minutes_section_key: null,
    body: "確認してください",
    status: "OPEN",
    author_actor_id: USER,
    resolved_by: null,
    resolved_at: null,
    record_version: 1,
    created_at: `2026-12-01T00:00:${String(n % 60).padStart(2, "0")}Z`,
    updated_at: "2026-12-01T00:00:00Z",
    tombstoned_at: null,
    anchor_state: "current",
    processing_route: "local",
    ...extra,
  };
}

export const segmentComment = (n: number, sequence: number, state = "current") => comment(n, { anchor_type: "transcript_segment", anchor_sequence: sequence, anchor_text_sha256: SHA, anchor_state: state });
export const list = (items: unknown[], extra: Extra = {}) => ({ items, next_cursor: null, processing_route: "local", ...extra });
export const decided = { decided_by: USER, decided_at: "2026-12-02T00:00:00Z" };

export const proposal = (extra: Extra = {}) => ({
  proposal_id: recordId(50),
  meeting_id: MEETING,
  comment_id: null,
  base_revision_id: REVISION,
  segment_id: "019a2b3d-0001-7000-8005-000000000005",
  segment_sequence: 5,
  before_text_sha256: SHA,
  before_text: null,
  proposed_text: "改訂案",
  reason: "",
  status: "PROPOSED",
  author_actor_id: USER,
  decided_by: null,
  decided_at: null,
  applied_revision_id: null,
  record_version: 1,
  created_at: "2026-12-01T00:00:00Z",
  updated_at: "2026-12-01T00:00:00Z",
  processing_route: "local",
  ...extra,
});

export const share = (extra: Extra = {}) => ({
  share_id: recordId(60),
  meeting_id: MEETING,
  grantee_user_id: null,
  role: "viewer",
  scope: { kind: "meeting" },
  bound_revision_id: REVISION,
  include_audio: false,
  expires_at: "2026-12-31T00:00:00Z",
  revoked_at: null,
  created_by: USER,
  created_at: "2026-12-01T00:00:00Z",
  state: "active",
  processing_route: "local",
  ...extra,
});

export const preview = (extra: Extra = {}) => ({
  meeting_id: MEETING,
  bound_revision_id: REVISION,
  content_digest: "d".repeat(64),
  scope: { kind: "meeting" },
  include_audio: false,
  segment_count: 12,
  comment_count: 3,
  proposal_count: 1,
  included_information: ["meeting_metadata", "transcript_sections", "comments"],
  processing_route: "local",
  ...extra,
});

export const summary = (extra: Extra = {}) => ({
  package_format: "vornai-review-package",
  schema_version: 1,
  status: "ok",
  meeting_id: MEETING,
  share_id: recordId(60),
  share_role: "reviewer",
  share_expires_at: "2026-12-31T00:00:00Z",
  bound_revision_id: REVISION,
  scope: { kind: "meeting" },
  audio_included: false,
  included_information: ["meeting_metadata", "comments"],
  entry_count: 3,
  total_size_bytes: 1024,
  manifest_sha256: SHA,
  processing_route: "local",
  ...extra,
});
