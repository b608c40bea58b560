// @vitest-environment node
import { describe, expect, it } from "vitest";
import { LocalErrorAnswer } from "../foundation";
import {
  checkReviewList,
  describeReviewError,
  drawerScope,
  groupComments,
  includedInformationText,
  isReviewComment,
  isReviewPackageSummary,
  isReviewProposal,
  isReviewShare,
  isSessionCapabilities,
  isShareScope,
  shareExpiry,
  type ReviewComment,
} from "./review-model";

import { comment, decided, list, proposal, recordId as commentId, REVISION, segmentComment, SHA, share, summary, USER } from "./testing/review-fixtures";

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

  it.each([
    ["active", {}, true],
    ["revoked with its time", { state: "revoked", revoked_at: "2026-12-02T00:00:00Z" }, true],
    ["revoked without revoked_at", { state: "revoked" }, false],
    ["active with revoked_at", { revoked_at: "2026-12-02T00:00:00Z" }, false],
    ["an unknown role", { role: "owner" }, false],
  ])("a share %s", (_name, extra, valid) => expect(isReviewShare(share(extra))).toBe(valid));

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
    ["constructor", "レビュー情報を安全に更新できませんでした。録音・原音・文字起こしは変更していません。"],
  ])("describes %s", (code, text) => expect(describeReviewError(new LocalErrorAnswer(409, { detail: { code } }))).toBe(text));
});

describe("proposal and share lists", () => {
  const proposals = (value: unknown) => checkReviewList(value, isReviewProposal, (item) => item.proposal_id);
  const shares = (value: unknown) => checkReviewList(value, isReviewShare, (item) => item.share_id);
  it.each([
    ["a proposal list with one extra top-level member", () => proposals(list([proposal()], { total: 1 }))],
    ["a 201st proposal", () => proposals(list(Array.from({ length: 201 }, (_, index) => proposal({ proposal_id: commentId(index) }))))],
    ["a proposal APPROVED without its revision", () => proposals(list([proposal({ status: "APPROVED", ...decided })]))],
    ["a repeated share_id", () => shares(list([share(), share()]))],
    ["a revoked share without revoked_at", () => shares(list([share({ state: "revoked" })]))],
  ])("refuses %s", (_name, read) => expect(read).toThrow("review_comment_response_invalid"));
  it("accepts the three share states", () => {
    expect(shares(list([share(), share({ share_id: commentId(61), state: "expired" }), share({ share_id: commentId(62), state: "revoked", revoked_at: "2026-12-02T00:00:00Z" })])).items).toHaveLength(3);
  });
});

describe("the drawer's scope", () => {
  it.each([
    ["meeting", "", "", { kind: "meeting" }],
    ["sections", "3", "3", { kind: "sections", segment_ranges: [{ start_sequence: 3, end_sequence: 3 }], minutes_item_keys: [] }],
    ["sections", "0", "12", { kind: "sections", segment_ranges: [{ start_sequence: 0, end_sequence: 12 }], minutes_item_keys: [] }],
    ["sections", "5", "4", null],
    ["sections", "-1", "4", null],
    ["sections", "1.5", "4", null],
    ["sections", "", "4", null],
    ["sections", "1e3", "2000", null],
    ["sections", "0", "9007199254740993", null],
  ] as const)("%s from %j to %j", (kind, start, end, scope) => expect(drawerScope(kind, start, end)).toEqual(scope));
  it("names the included information, keeping unknown keys", () => expect(includedInformationText(["meeting_metadata", "transcript_sections", "minutes", "comments", "proposals", "audio"])).toBe("会議情報・文字起こし・議事録・コメント・修正案・audio"));
});
