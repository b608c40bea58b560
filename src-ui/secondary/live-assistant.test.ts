// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  cacheTranslations,
  checkSummaryAnswer,
  checkTranslationAnswer,
  contextReadiness,
  repeatsTranscript,
  translationBatch,
  translationOf,
  type AssistantSegment,
} from "./live-assistant";
import { segment, translateAnswer } from "../test-support/live-assistant-fixtures";

describe("translation batch", () => {
  it("takes the newest eight untranslated stable segments, in order", () => {
    const segments = Array.from({ length: 20 }, (_, i) => segment(i));
    const first = translationBatch(segments, "en", {})!;
    expect(first.map((item) => item.segment_key)).toEqual(Array.from({ length: 8 }, (_, i) => `seg-${12 + i}`));
    const cache = cacheTranslations({}, "en", first, checkTranslationAnswer(translateAnswer("m", "en", first), "m", "en", first)!);
    expect(translationBatch(segments, "en", cache)!.map((item) => item.segment_key)).toEqual(Array.from({ length: 8 }, (_, i) => `seg-${4 + i}`));
  });

  it.each<[string, Partial<AssistantSegment>]>([
    ["a revision of 0", { revision_number: 0 }],
    ["a missing revision", { revision_number: undefined }],
    ["a negative start", { start_us: -1 }],
    ["an end not after the start", { end_us: 5_000_000 }],
    ["an empty text", { text: "" }],
    ["a text over 20,000 characters", { text: "x".repeat(20_001) }],
  ])("refuses a batch with %s", (_name, change) => {
    expect(translationBatch([segment(4), segment(5, change)], "en", {})).toBeNull();
  });

  it("refuses a batch whose keys repeat", () => {
    expect(translationBatch([segment(1), segment(2, { segment_key: "seg-1" })], "en", {})).toBeNull();
  });

  it.each<[string, Partial<AssistantSegment>, boolean]>([
    ["the same segment", {}, true],
    ["a revised text", { text: "言い直し" }, false],
    ["a new revision", { revision_number: 2 }, false],
    ["a moved end", { end_us: 999_999 }, false],
  ])("uses a cached translation only for %s", (_name, change, used) => {
    const batch = translationBatch([segment(0)], "en", {})!;
    const cache = cacheTranslations({}, "en", batch, { "seg-0": "Hello" });
    expect(translationOf(cache, "en", segment(0, change))).toBe(used ? "Hello" : null);
    expect(translationOf(cache, "de", segment(0))).toBeNull();
  });

  it("prefers the local core's own translation", () => {
    expect(translationOf({}, "en", segment(0, { translations: { en: "stored" } }))).toBe("stored");
  });
});

describe("translation answer check", () => {
  const batch = translationBatch([segment(1), segment(2)], "en", {})!;
  const good = translateAnswer("m-1", "en", batch);
  const bindings = good.persistence.bindings;
  it.each<[string, unknown, boolean]>([
    ["a matching answer", good, true],
    ["another meeting", { ...good, meeting_id: "m-2" }, false],
    ["another language", { ...good, target_language: "de" }, false],
    ["one extra key", { ...good, translations: { ...good.translations, "seg-9": "x" } }, false],
    ["a missing key", { ...good, translations: { "seg-1": "x" } }, false],
    ["a blank text", { ...good, translations: { ...good.translations, "seg-1": "  " } }, false],
    ["an upper-case digest", { ...good, persistence: { ...good.persistence, bindings: [{ ...bindings[0], source_sha256: bindings[0]!.source_sha256.toUpperCase() }, bindings[1]] } }, false],
    ["a missing binding", { ...good, persistence: { ...good.persistence, bindings: [bindings[0]] } }, false],
    ["a binding with another text", { ...good, persistence: { ...good.persistence, bindings: [{ ...bindings[0], source_text: "別" }, bindings[1]] } }, false],
    ["bindings out of order", { ...good, persistence: { ...good.persistence, bindings: [bindings[1], bindings[0]] } }, false],
    ["a pending persistence", { ...good, persistence: { ...good.persistence, status: "pending" } }, false],
    ["another schema", { ...good, persistence: { ...good.persistence, schema_version: 2 } }, false],
  ])("%s", (_name, answer, accepted) => {
    expect(checkTranslationAnswer(answer, "m-1", "en", batch) !== null).toBe(accepted);
  });
});

describe("summary answer check", () => {
  const item = { text: "価格は据え置き", evidence: ["seg-1"] };
  const good = { points: [item], decisions: [], actions: [], risks: [] };
  it.each<[string, unknown, boolean]>([
    ["four lists of items", good, true],
    ["the asked language", { ...good, target_language: "ja" }, true],
    ["another language", { ...good, target_language: "en" }, false],
    ["a missing list", { points: [item], decisions: [], actions: [] }, false],
    ["an item without evidence", { ...good, risks: [{ text: "x", evidence: [] }] }, false],
    ["a plain text item", { ...good, actions: ["x"] }, false],
  ])("%s", (_name, answer, accepted) => expect(checkSummaryAnswer(answer, "ja") !== null).toBe(accepted));
});

describe("summary context readiness and repeats", () => {
  const long = "今日は新製品の価格について話し合います。原価の前提を確認しましょう。";
  it.each<[string, string[], string]>([
    ["no speech", ["", "  "], "waiting_for_speech"],
    ["two long segments", [long, long], "collecting_context"],
    ["three short segments", ["はい", "ええ", "そうですね"], "collecting_context"],
    ["three segments with 60 characters", [long, long, "はい"], "ready"],
  ])("%s", (_name, texts, expected) => {
    expect(contextReadiness(texts.map((text, i) => segment(i, { text })))).toBe(expected);
  });

  it("counts characters after NFKC and without punctuation or spaces", () => {
    const wide = "ＡＢＣＤＥＦＧＨＩＪ　、。「」".repeat(2);
    expect(contextReadiness([segment(0, { text: wide }), segment(1, { text: wide }), segment(2, { text: wide })])).toBe("ready");
    expect(contextReadiness([segment(0, { text: "、。！？" }), segment(1, { text: "abc" }), segment(2, { text: "abc" })])).toBe("collecting_context");
  });

  const transcript = [segment(0, { text: "部材費が五パーセント上がっています。" }), segment(1, { text: "では価格は据え置きで、利益率を確認しましょう。" })];
  it.each<[string, string, boolean]>([
    ["a segment word for word", "部材費が五パーセント上がっています", true],
    ["most of a segment", "価格は据え置きで利益率を確認しましょう", true],
    ["the transcript joined", "部材費が五パーセント上がっています。では価格は据え置きで、利益率を確認しましょう。", true],
    ["a short item", "価格据え置き", false],
    ["a real summary", "価格は据え置き、部材費の上昇分は利益率で吸収するか次回判断する", false],
  ])("%s", (_name, item, repeats) => expect(repeatsTranscript(item, transcript)).toBe(repeats));
});
