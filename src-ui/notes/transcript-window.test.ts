// @vitest-environment node
import { describe, expect, it } from "vitest";
import { applyWindowRule, checkCommentCounts, checkTranscriptPage, mergePage, needsReview, readingRows } from "./transcript-window";
import { detail, MEETING, REVISION, segment, segmentId, segments } from "./testing/note-fixtures";

const page = (from: number, count: number, next: number | null) => ({ revision_id: REVISION, segments: segments(count, from), next_after_sequence: next });

describe("window rule", () => {
  it.each([
    [250, 200, 199],
    [200, 200, 199],
    [150, 150, null],
    [0, 0, null],
  ])("a fresh detail of %i segments keeps %i with the next page after %j", (count, kept, next) => {
    const stored = applyWindowRule(detail({}, count));
    expect(stored.segments).toHaveLength(kept);
    expect(stored.transcript_next_after_sequence).toBe(next);
    expect(stored.transcript_page_after_sequence).toBe(-1);
  });

  it("cuts at an explicit start, and keeps a detail already cut at its own start", () => {
    const cut = applyWindowRule(detail({}, 500), 299);
    expect(cut.segments[0]?.sequence).toBe(300);
    expect(cut.transcript_next_after_sequence).toBe(499);
    const kept = { ...detail({}, 450), transcript_page_after_sequence: 10, transcript_next_after_sequence: null };
    expect(applyWindowRule(kept).segments[0]?.sequence).toBe(50);
    expect(applyWindowRule({ ...kept, segments: segments(3) })).toEqual({ ...kept, segments: segments(3) });
  });

  it("appends to 400 by dropping the oldest and starts after the last dropped", () => {
    const window = { ...detail({}, 0), segments: segments(400), transcript_page_after_sequence: -1, transcript_next_after_sequence: 399 };
    const merged = mergePage(window, checkTranscriptPage(page(400, 200, 599), 399, MEETING, REVISION)!, 399, "append");
    expect(merged.segments).toHaveLength(400);
    expect(merged.segments[0]?.sequence).toBe(200);
    expect(merged.transcript_page_after_sequence).toBe(199);
    expect(merged.transcript_next_after_sequence).toBe(599);
    const short = mergePage({ ...window, segments: segments(200) }, checkTranscriptPage(page(200, 200, null), 199, MEETING, REVISION)!, 199, "append");
    expect([short.segments.length, short.transcript_page_after_sequence, short.transcript_next_after_sequence]).toEqual([400, -1, null]);
    const replaced = mergePage(window, checkTranscriptPage(page(750, 10, null), 749, MEETING, REVISION)!, 749, "replace");
    expect([replaced.segments.length, replaced.transcript_page_after_sequence]).toEqual([10, 749]);
  });
});

describe("page answer check", () => {
  const cases: Array<[string, unknown, boolean]> = [
    ["a page after 199", page(200, 3, 202), true],
    ["the last page", page(200, 3, null), true],
    ["next differs from the last sequence", page(200, 3, 203), false],
    ["first sequence equals the asked one", page(199, 3, 201), false],
    ["another revision", { ...page(200, 3, null), revision_id: "019a2b3e-0001-7000-8000-000000000009" }, false],
    ["another meeting", { ...page(200, 3, null), meeting_id: "019a2b3c-4002-7a00-8b00-000000000002" }, false],
    ["sequences not increasing", { ...page(200, 2, null), segments: [segment(201), segment(200)] }, false],
    ["a segment ending at its start", { ...page(200, 1, null), segments: [segment(200, { end_us: 800_000_000 })] }, false],
    ["more than 200 segments", page(200, 201, null), false],
    ["a next page without segments", page(200, 0, 199), false],
  ];
  it.each(cases)("%s", (_name, answer, passes) => {
    expect(checkTranscriptPage(answer, 199, MEETING, REVISION) !== null).toBe(passes);
  });
  it("normalises the segments it passes", () => {
    const raw = { revision_id: REVISION, segments: [{ segment_id: segmentId(200), sequence: 200, start_us: 0, end_us: 5, text: "a", speaker_label: "", speaker_confidence: 0.5, edit_version: -1, draft: "yes" }], next_after_sequence: null };
    const [first] = checkTranscriptPage(raw, 199, MEETING, REVISION)!.segments;
    expect([first?.effective_text, first?.edit_version, first?.draft, first?.confidence, first?.flags]).toEqual(["a", 0, false, 0.5, []]);
  });
});

describe("reading rows", () => {
  it("joins one speaker's segments within 60 s of the row's start into paragraphs", () => {
    const list = [segment(0, { start_us: 0, end_us: 10_000_000 }), segment(1, { start_us: 40_000_000, end_us: 50_000_000 }), segment(2, { start_us: 70_000_000, end_us: 80_000_000 })];
    const rows = readingRows(list, true);
    expect(rows.map((row) => row.ids.length)).toEqual([2, 1]);
    expect(rows[0]?.text).toBe("本文0 本文1");
    expect(readingRows(list, false)).toHaveLength(3);
    expect(readingRows([segment(0), segment(1, { speaker_label: "田中" })], true)).toHaveLength(2);
  });

  it.each([
    [{ review_required: true, flags: ["human_edited"], uncertainty_reasons: [] }, false],
    [{ review_required: true, flags: ["human_edited"], uncertainty_reasons: ["noise"] }, true],
    [{ review_required: true, flags: ["low_confidence"], uncertainty_reasons: [] }, true],
    [{ review_required: false, flags: ["low_confidence"], uncertainty_reasons: ["noise"] }, false],
  ])("needs review: %j → %s", (fields, expected) => expect(needsReview(fields)).toBe(expected));
});

describe("comment counts", () => {
  it.each([
    [{ counts: { [segmentId(1)]: 2 }, processing_route: "local" }, true],
    [{ counts: {}, processing_route: "cloud" }, false],
    [{ counts: { "not-a-uuid": 1 }, processing_route: "local" }, false],
    [{ counts: { [segmentId(1)]: -1 }, processing_route: "local" }, false],
    [{ counts: {}, processing_route: "local", path: "/x" }, false],
    [{ counts: { [segmentId(1)]: 1 }, processing_route: "local", extra: 1 }, false],
  ])("%j passes: %s", (answer, passes) => expect(checkCommentCounts(answer) !== null).toBe(passes));
});
