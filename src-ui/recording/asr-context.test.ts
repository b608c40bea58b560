// @vitest-environment node
import { describe, expect, it } from "vitest";
import { asrContextUsed, editAsrContext, emptyAsrContext, parseTranslationTerms, structuredContext, translationTermLine } from "./asr-context";

describe("recognition context", () => {
  it("cuts a field to what the budget leaves after the others", () => {
    const full = { ...emptyAsrContext(), meetingBackground: "a".repeat(5_000), domainKnowledge: "b".repeat(4_990) };
    const edited = editAsrContext(full, "referenceText", "c".repeat(50));
    expect(edited.referenceText).toBe("c".repeat(10));
    expect(asrContextUsed(edited)).toBe(10_000);
    // Rewriting a field counts its own old text as free.
    expect(editAsrContext(edited, "domainKnowledge", "d".repeat(5_000)).domainKnowledge).toHaveLength(4_990);
  });

  it.each([
    ["議事録 => meeting minutes", [{ source: "議事録", target: "meeting minutes" }]],
    ["=> only target", [{ source: "", target: "only target" }]],
    ["source only", [{ source: "source only", target: "" }]],
    ["a=>b=>c\r\nx => y", [{ source: "a", target: "b=>c" }, { source: "x", target: "y" }]],
    ["", []],
  ])("parses %j", (text, terms) => {
    expect(parseTranslationTerms(text)).toEqual(terms);
  });

  it.each([
    [{ source: "a", target: "b" }, "a => b"],
    [{ source: "a", target: "" }, "a"],
    [{ source: "", target: "b" }, "=> b"],
    [{ source: "", target: "" }, ""],
  ])("writes %j as %j", (term, line) => {
    expect(translationTermLine(term)).toBe(line);
  });

  it("sends only trimmed, non-empty, unrepeated parts and nothing when all are empty", () => {
    expect(structuredContext("  ", emptyAsrContext())).toBeNull();
    const context = {
      meetingBackground: " 定例 ",
      domainKnowledge: "",
      referenceText: " 資料 ",
      terms: ["VornAI", " VornAI ", "", "Daruv"],
      translationTerms: parseTranslationTerms("=> only\n議事録 => meeting minutes"),
    };
    expect(structuredContext(" 価格会議 ", context)).toEqual({
      general: [
        { key: "topic", value: "価格会議" },
        { key: "meeting_background", value: "定例" },
      ],
      text: "資料",
      terms: ["VornAI", "Daruv"],
      translation_terms: [{ source: "議事録", target: "meeting minutes" }],
    });
  });
});
