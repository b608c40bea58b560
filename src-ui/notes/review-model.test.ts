import { describe, expect, it } from "vitest";
import { LocalErrorAnswer } from "../foundation";
import {
  checkReviewList,
  describeReviewError,
  groupComments,
  isReviewComment,
  isReviewPackageSummary,
  isReviewProposal,
  isReviewShare,
  isSessionCapabilities,
  isShareScope,
  shareExpiry,
  type ReviewComment,
} from "./review-model";

const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const REVISION = "019a2b3e-0001-7000-8000-000000000001";
const USER = "019a2b3c-8000-7a00-8b00-000000000001";
const SHA = "c".repeat(64);
const commentId = (n: number) => `019a2b3c-b000-7a00-8b00-${String(n).padStart(12, "0")}`;

function comment(n: number, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    comment_id: commentId(n),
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
const segmentComment = (n: number, sequence: number, state = "current") => comment(n, { anchor_type: "transcript_segment", anchor_sequence: sequence, anchor_text_sha256: SHA, anchor_state: state });
const list = (items: unknown[], extra: Record<string, unknown> = {}) => ({ items, next_cursor: null, processing_route: "local", ...extra });
const commentList = (value: unknown) => checkReviewList<ReviewComment>(value, isReviewComment, (item) => item.comment_id);

describe("comment lists", () => {
  const cases: Array<[string, unknown]> = [
    ["a 201st item", list(Array.from({ length: 201 }, (_, index) => comment(index)))],
    ["a repeated comment_id", list([comment(1), comment(1)])],
    ["a member path inside an item", list([{ ...comment(1), body: "x", anchor_id: null, processing_route: "local", path: "x" }])],
    ["one extra top-level member", list([comment(1)], { total: 1 })],
    ["a segment comment without its digest", list([{ ...segmentComment(1, 5), anchor_text_sha256: null }])],
    ["a meeting comment with a sequence", list([comment(1, { anchor_sequence: 3 })])],
    ["an action comment without an id", list([comment(1, { anchor_type: "action", anchor_text_sha256: SHA })])],
    ["a minutes comment without its section", list([comment(1, { anchor_type: "minutes_item", anchor_text_sha256: SHA })])],
    ["a body of 4,001 characters", list([comment(1, { body: "x".repeat(4001) })])],
    ["an unknown anchor state", list([comment(1, { anchor_state: "moved" })])],
  ];
  it.each(cases)("refuses the whole list with %s", (_name, value) => expect(() => commentList(value)).toThrow("review_comment_response_invalid"));
  it("accepts 200 distinct comments on all four anchors", () => {
    const items = [
      comment(1),
      segmentComment(2, 5),
      comment(3, { anchor_type: "minutes_item", anchor_text_sha256: SHA, minutes_section_key: "decisions" }),
      comment(4, { anchor_type: "action", anchor_id: commentId(99), anchor_text_sha256: SHA }),
      ...Array.from({ length: 196 }, (_, index) => comment(index + 10)),
    ];
    expect(commentList(list(items)).items).toHaveLength(200);
  });
});

describe("comment groups", () => {
  it("puts two comments on segment 5, current and orphaned, into one stale group", () => {
    const groups = groupComments([segmentComment(2, 5, "current"), segmentComment(1, 5, "orphaned")] as ReviewComment[]);
    expect(groups).toHaveLength(1);
    expect(groups[0]!.state).toBe("orphaned");
    expect(groups[0]!.label).toBe("発言 #5");
    expect(groups[0]!.comments.map((entry) => entry.comment_id)).toEqual([commentId(1), commentId(2)]);
  });
  it("orders groups by anchor type and sequence, leaving tombstoned comments out", () => {
    const groups = groupComments([
      comment(1, { anchor_type: "action", anchor_id: commentId(99), anchor_text_sha256: SHA }),
      segmentComment(2, 9),
      segmentComment(3, 2),
      comment(4),
      comment(5, { tombstoned_at: "2026-12-02T00:00:00Z" }),
      comment(6, { status: "RESOLVED" }),
    ] as ReviewComment[]);
    expect(groups.map((group) => [group.key, group.comments.length, group.unresolved])).toEqual([
      ["meeting", 2, 1],
      ["transcript_segment:2", 1, 1],
      ["transcript_segment:9", 1, 1],
      [`action:${commentId(99)}`, 1, 1],
    ]);
  });
});

describe("proposals, scopes, shares and packages", () => {
  const proposal = (extra: Record<string, unknown> = {}) => ({
    proposal_id: commentId(50),
    meeting_id: MEETING,
    comment_id: null,
    base_revision_id: REVISION,
    segment_id: "019a2b3d-0001-7000-8000-000000000005",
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
  const decided = { decided_by: USER, decided_at: "2026-12-02T00:00:00Z" };
  it.each([
    ["PROPOSED", {}, true],
    ["APPROVED with its revision", { status: "APPROVED", ...decided, applied_revision_id: REVISION }, true],
    ["APPROVED without applied_revision_id", { status: "APPROVED", ...decided }, false],
    ["REJECTED without decided_at", { status: "REJECTED", decided_by: USER }, false],
    ["PROPOSED with a decision", { ...decided }, false],
    ["a reason of 501 characters", { reason: "x".repeat(501) }, false],
  ])("a proposal %s", (_name, extra, valid) => expect(isReviewProposal(proposal(extra))).toBe(valid));

  it.each([
    [{ kind: "meeting" }, true],
    [{ kind: "meeting", segment_ranges: [] }, false],
    [{ kind: "sections", segment_ranges: [], minutes_item_keys: [] }, false],
    [{ kind: "sections", segment_ranges: [{ start_sequence: 3, end_sequence: 3 }], minutes_item_keys: [] }, true],
    [{ kind: "sections", segment_ranges: [{ start_sequence: 3, end_sequence: 2 }], minutes_item_keys: [] }, false],
    [{ kind: "sections", segment_ranges: [], minutes_item_keys: [" "] }, false],
  ])("scope %j valid: %s", (scope, valid) => expect(isShareScope(scope)).toBe(valid));

  const share = (extra: Record<string, unknown> = {}) => ({
    share_id: commentId(60),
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
  it.each([
    ["active", {}, true],
    ["revoked with its time", { state: "revoked", revoked_at: "2026-12-02T00:00:00Z" }, true],
    ["revoked without revoked_at", { state: "revoked" }, false],
    ["active with revoked_at", { revoked_at: "2026-12-02T00:00:00Z" }, false],
    ["an unknown role", { role: "owner" }, false],
  ])("a share %s", (_name, extra, valid) => expect(isReviewShare(share(extra))).toBe(valid));

  const summary = (extra: Record<string, unknown> = {}) => ({
    package_format: "vornai-review-package",
    schema_version: 1,
    status: "ok",
    meeting_id: MEETING,
    share_id: commentId(60),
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
  it.each([
    ["ok", {}, true],
    ["another package format", { package_format: "zip" }, false],
    ["no entries", { entry_count: 0 }, false],
    ["no included information", { included_information: [] }, false],
  ])("a received package %s", (_name, extra, valid) => expect(isReviewPackageSummary(summary(extra))).toBe(valid));

  it("reads capabilities with exactly their members", () => {
    const capabilities = { workspace_kind: "personal", role: "owner", permissions: ["add_comment"], processing_route: "local" };
    expect(isSessionCapabilities(capabilities)).toBe(true);
    expect(isSessionCapabilities({ ...capabilities, extra: true })).toBe(false);
    expect(isSessionCapabilities({ ...capabilities, permissions: [""] })).toBe(false);
  });
});

describe("expiry and error texts", () => {
  it("sends a 30-day expiry as the moment plus 2,592,000,000 ms", () => {
    const now = Date.UTC(2026, 11, 16, 5, 0, 0);
    expect(Date.parse(shareExpiry(now, 30)) - now).toBe(2_592_000_000);
  });
  it.each([
    ["digest_mismatch", "共有する内容が変わっています。内容確認からやり直してください。"],
    ["proposal_superseded", "基準版が変わったため、修正案は反映されませんでした。本文は変更されていません。"],
    ["unheard_of", "レビュー情報を安全に更新できませんでした。録音・原音・文字起こしは変更していません。"],
  ])("describes %s", (code, text) => expect(describeReviewError(new LocalErrorAnswer(409, { detail: { code } }))).toBe(text));
});
