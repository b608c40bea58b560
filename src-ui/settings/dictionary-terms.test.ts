// @vitest-environment node
import { describe, expect, it } from "vitest";
import { categoryLabel, filterTerms, priorityBadge, readDictionaryTerm, sortTerms, updatedLabel, type DictionaryTerm } from "./dictionary-terms";

const term = (canonical: string, extra: Partial<DictionaryTerm> = {}): DictionaryTerm => ({
  glossary_term_id: "id-" + canonical,
  canonical,
  reading: "",
  approved: true,
  aliases: [],
  misrecognitions: [],
  version: 1,
  ...extra,
});

describe("dictionary list", () => {
  const terms = [
    term("議事録", { reading: "ぎじろく", category: "domain_term", updated_at: "2026-11-02T00:00:00Z", priority: 0.2 }),
    term("VornAI", { aliases: ["ボーンAI"], category: "product_service", updated_at: "2026-11-03T00:00:00Z" }),
    term("佐藤", { misrecognitions: ["砂糖"], category: "person", updated_at: "not a date", priority: 0.9 }),
    term("あいう", { updated_at: "2026-11-02T00:00:00Z" }),
  ];

  it.each([
    ["", "all", 4],
    [" ぼーんai ", "all", 0],
    [" ボーンai ", "all", 1],
    ["砂糖", "all", 1],
    ["ぎじ", "all", 1],
    ["", "person", 1],
    ["", "domain_term", 2],
    ["佐藤", "domain_term", 0],
  ] as const)("search %j in %s finds %i", (search, category, count) => {
    expect(filterTerms(terms, search, category)).toHaveLength(count);
  });

  it.each([
    ["updated", ["VornAI", "あいう", "議事録", "佐藤"]],
    ["canonical", ["VornAI", "あいう", "議事録", "佐藤"].sort(new Intl.Collator("ja").compare)],
    ["priority", ["佐藤", "VornAI", "あいう", "議事録"]],
  ] as const)("sorts by %s", (sort, expected) => {
    expect(sortTerms(terms, sort).map((entry) => entry.canonical)).toEqual(expected);
  });

  it.each([
    [0.75, "高", "high"],
    [0.74, "中", "medium"],
    [0.4, "中", "medium"],
    [0.39, "低", "medium"],
    [undefined, "中", "medium"],
  ])("priority %s is shown as %s", (priority, label, style) => {
    expect(priorityBadge(priority)).toEqual({ label, style });
  });

  it("labels categories and dates", () => {
    expect([categoryLabel(undefined), categoryLabel("place"), categoryLabel("organization")]).toEqual(["専門用語", "専門用語", "会社名"]);
    expect([updatedLabel(undefined), updatedLabel("soon"), updatedLabel("2026-11-02T12:00:00Z")]).toEqual(["未記録", "未記録", "2026/11/02"]);
  });

  it("leaves out list entries it cannot change", () => {
    expect(readDictionaryTerm({ ...term("A") })).not.toBeNull();
    expect(readDictionaryTerm({ ...term("A"), version: "1" })).toBeNull();
    expect(readDictionaryTerm({ ...term("A"), aliases: [1] })).toBeNull();
  });
});
