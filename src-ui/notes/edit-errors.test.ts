// @vitest-environment node
import { describe, expect, it } from "vitest";
import { describeEditError } from "./edit-errors";

const FALLBACK = "保存に失敗しました。";
const answer = (detail: unknown) => new Error(JSON.stringify({ detail }));

describe("edit error text", () => {
  it.each([
    ["not an error", "draft_conflict", FALLBACK],
    ["an empty message", new Error("  "), FALLBACK],
    ["a conflict without a revision id", answer({ code: "draft_conflict", current_edit_version: 4 }), "他の編集と競合しました（現在 別の版、編集version 4）。入力中の本文は保持しています。"],
    ["a conflict with the saved text", answer({ code: "draft_conflict", current_revision_id: "r2", effective_text: "保存済み" }), "他の編集と競合しました（現在 版 r2）。入力中の本文は保持しています。 サーバー保存済み本文:「保存済み」"],
    ["pending drafts", answer({ code: "draft_pending", pending_draft_count: 3 }), "3件の自動保存済み下書きを先に「版として保存」してください。"],
    ["another parsable message", new Error('{"detail":"x"}'), '{"detail":"x"}'],
    ["a text that says the input is kept", new Error("文字起こしの自動保存が競合しました"), "文字起こしの自動保存が競合しました"],
    ["any other text", new Error("network down"), FALLBACK],
  ])("%s", (_name, failure, expected) => expect(describeEditError(failure, FALLBACK)).toBe(expected));

  it("cuts a long text to 237 characters and an ellipsis", () => {
    const shown = describeEditError(new Error("下書き" + "あ".repeat(300)), FALLBACK);
    expect(Array.from(shown)).toHaveLength(238);
    expect(shown.endsWith("…")).toBe(true);
  });
});
