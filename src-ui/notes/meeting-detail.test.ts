// @vitest-environment node
import { describe, expect, it } from "vitest";
import { clockDuration, matchesQuery, passesTemplateCheck, processingLines, projectLabels, revisionKindLabel, searchKey, sizeLabel, speakerTime, statusLabel } from "./meeting-detail";
import { assignment, detail, readyMinutes, segment } from "./testing/note-fixtures";

describe("template check", () => {
  const ready = { note_template_assignment: assignment(), template_projection_status: "ready", structured_minutes: readyMinutes() };
  const cases: Array<[string, Record<string, unknown>, boolean]> = [
    ["no assignment", {}, true],
    ["ready with matching evidence", ready, true],
    ["live_unclassified without minutes", { note_template_assignment: assignment(), template_projection_status: "live_unclassified", structured_minutes: [] }, true],
    ["live_unclassified with one minutes entry", { note_template_assignment: assignment(), template_projection_status: "live_unclassified", structured_minutes: readyMinutes() }, false],
    ["ready on a final revision", { ...ready, revision_kind: "final" }, false],
    ["ready with evidence of other times", { ...ready, structured_minutes: readyMinutes(segment(0, { end_us: 99 })) }, false],
    ["ready citing a segment not loaded", { ...ready, structured_minutes: readyMinutes(segment(7)) }, false],
    ["assignment of another meeting", { ...ready, note_template_assignment: assignment("019a2b3c-4002-7a00-8b00-000000000002") }, false],
    ["snapshot section name with markup", { ...ready, note_template_assignment: { ...assignment(), snapshot: { ...assignment().snapshot, name: "<b>" } } }, false],
    ["unknown projection status", { ...ready, template_projection_status: "done" }, false],
  ];
  it.each(cases)("%s", (_name, extra, passes) => {
    expect(passesTemplateCheck({ ...detail(), ...extra })).toBe(passes);
  });
});

describe("notes list search", () => {
  const names = new Map([["p-1", "ABC営業部"]]);
  const cases: Array<[string, string[], string, boolean]> = [
    ["週次定例", ["p-1"], "abc", true],
    ["週次定例", [], "abc", false],
    ["週次定例", ["p-1"], "  週次 ", true],
    ["週次定例", ["p-x"], "タグ1件", true],
    ["Weekly", [], "WEEK", true],
    ["週次定例", [], "", true],
  ];
  it.each(cases)("%s with %j matches %j: %s", (title, ids, query, found) => {
    expect(matchesQuery(searchKey(title, projectLabels({ project_ids: ids }, names)), query)).toBe(found);
  });
  it("labels known projects by name and counts unknown ones", () => {
    expect(projectLabels({ project_ids: ["p-1", "p-x", "p-x", " ", "p-y"] }, names)).toEqual(["ABC営業部", "タグ2件"]);
    expect(projectLabels({ project_id: "p-1" }, names)).toEqual(["ABC営業部"]);
  });
});

describe("labels", () => {
  it.each([
    [statusLabel("Processing_Final"), "最終処理中"],
    [statusLabel("other"), "other"],
    [revisionKindLabel(" HUMAN "), "編集済み文字起こし"],
    [revisionKindLabel("imported"), "保存済み文字起こし"],
    [revisionKindLabel(undefined), "文字起こし未生成"],
    [clockDuration(3_661_999_999), "01:01:01"],
    [clockDuration(-5), "00:00:00"],
    [speakerTime(59.9), "59秒"],
    [speakerTime(125), "2分5秒"],
    [sizeLabel(1536), "2 KB"],
    [sizeLabel(10), "1 KB"],
    [sizeLabel(5 * 1024 * 1024 + 100_000), "5.1 MB"],
    [sizeLabel(12.6 * 1024 * 1024), "13 MB"],
  ])("%s is %s", (shown, expected) => expect(shown).toBe(expected));

  it("writes the processing lines from the detail", () => {
    expect(processingLines(detail({ asr_processing: { status: "completed", evidence_scope: "complete_immutable_original", recording_independent: true, quality_profile_id: "maximum" }, speaker_processing: { status: "completed", speaker_count: 3 }, minutes_localization: { status: "unavailable", language: "und" } }))).toEqual([
      "文字起こし: 最大品質・端末内（品質比較未実行）",
      "話者: FINAL解析 3名（品質未評価）",
      "議事録: 日本語化できませんでした（言語未確定原文）",
    ]);
    expect(processingLines(detail({ revision_kind: "live", segments: [] }))).toEqual(["文字起こし: 未実行", "話者: LIVE暫定"]);
    expect(processingLines(detail({ minutes_localization: { status: "localized", language: "ja" } }))).toEqual(["文字起こし: 保存済み（処理経路未確認）", "話者分離: 未実行", "議事録: 日本語（端末内AI）"]);
  });
});
