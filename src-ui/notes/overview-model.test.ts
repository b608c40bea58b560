// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  cardItems,
  dictionarySuggestions,
  minutesCards,
  minutesSections,
  remainderText,
  sectionKey,
  shownLanguage,
  speakerLabel,
  speakerNumbers,
  speakerShares,
  transcriptionQuality,
  translationEntries,
  translationGroups,
  translationLanguages,
} from "./overview-model";
import { segment } from "./testing/note-fixtures";

const ALL_ON = { summary: true, decisions: true, actionItems: true, speakerSummary: true, timeline: true };

describe("minutes cards", () => {
  it.each([
    ["  Action-Items ", "action_items"],
    ["next  checks", "next_checks"],
    ["決定事項", "決定事項"],
  ])("normalises the key %j to %j", (key, normal) => expect(sectionKey(key)).toBe(normal));

  it("reads the older minutes object when there are no structured sections", () => {
    const sections = minutesSections({ structured_minutes: [], minutes: { 決定事項: ["予算を承認した。", { text: "次回も同じ時刻。", verification_state: "verified" }] } });
    const cards = minutesCards(sections, ALL_ON);
    expect(cards).toHaveLength(1);
    expect(cards[0]!.group).toBe("decisions");
    expect(cards[0]!.sections[0]!.items.map((item) => [item.text, item.verified])).toEqual([
      ["予算を承認した。", false],
      ["次回も同じ時刻。", true],
    ]);
  });

  it("hides a switched-off timeline, keeps an unknown section in a card of its own and groups aliases", () => {
    const structured = ["summary", "要約", "timeline", "risks", "次のアクション", "decisions"].map((key) => ({ canonical_key: key, display_name: key, items: [{ text: key }] }));
    const cards = minutesCards(minutesSections({ structured_minutes: structured }), { ...ALL_ON, timeline: false });
    expect(cards.map((card) => [card.group, card.sections.map((section) => section.key)])).toEqual([
      ["summary", ["summary", "要約"]],
      ["decisions", ["decisions"]],
      ["actions", ["次のアクション"]],
      ["other", ["risks"]],
    ]);
  });

  it.each([
    ["short", 5, 3, 2],
    ["standard", 10, 8, 2],
    ["detailed", 12, 12, 0],
    ["short", 2, 2, 0],
  ] as const)("%s with %d items lists %d and leaves %d", (length, count, shown, rest) => {
    const card = { group: "summary" as const, sections: [{ key: "summary", name: "要約", items: Array.from({ length: count }, (_, index) => ({ text: `${index}`, verified: true, assignee: "", due: "", section: "要約" })) }] };
    const items = cardItems(card, length);
    expect([items.shown.length, items.total, items.rest]).toEqual([shown, count, rest]);
  });
  it("says how many remain", () => expect(remainderText(2)).toBe("残り2件は、カスタマイズの要約表示量を「詳細」にすると表示されます。"));
});

describe("speaker shares and quality", () => {
  it("sums each speaker's time, longest first, with blank speakers as one", () => {
    const shares = speakerShares([
      { speaker_label: "佐藤", start_us: 0, end_us: 3_000_000 },
      { speaker_label: "", start_us: 3_000_000, end_us: 4_000_000 },
      { speaker_label: "田中", start_us: 4_000_000, end_us: 10_000_000 },
      { speaker_label: "佐藤", start_us: 10_000_000, end_us: 9_000_000 },
    ]);
    expect(shares.map((share) => [share.label, share.seconds, Math.round(share.percent), share.tone])).toEqual([
      ["田中", 6, 60, 0],
      ["佐藤", 3, 30, 1],
      ["話者未確定", 1, 10, 2],
    ]);
  });
  it("keeps six speakers and gives 0 % when no time was spoken", () => {
    const many = Array.from({ length: 8 }, (_, index) => ({ speaker_label: `話者${index}`, start_us: 0, end_us: 0 }));
    const shares = speakerShares(many);
    expect(shares).toHaveLength(6);
    expect(shares.every((share) => share.percent === 0)).toBe(true);
  });
  it("averages the clamped confidence and counts the segments that need review", () => {
    const quality = transcriptionQuality([segment(0, { confidence: 1.4 }), segment(1, { confidence: 0.5 }), segment(2, { confidence: -1, review_required: true, flags: ["low_confidence"] })]);
    expect(quality).toEqual({ confidence: 50, reviewCount: 1 });
    expect(transcriptionQuality([]).confidence).toBeNull();
  });
});

describe("dictionary suggestions", () => {
  const verified = (texts: string[], extra = {}) => texts.map((text, index) => segment(index, { text, effective_text: text, confidence: 0.9, ...extra }));
  const terms = (texts: string[], glossary: unknown[] = []) => dictionarySuggestions(verified(texts), glossary).map((entry) => entry.term);
  const cases: Array<[string, string[], string[]]> = [
    ["a word with two capitals found once is strong", ["ZetaLabの件です。"], ["ZetaLab"]],
    ["a plain capitalised word found once is not", ["Tokyoで会いましょう。"], []],
    ["a plain capitalised word found twice is", ["Tokyoで会いましょう。", "Tokyoです。"], ["Tokyo"]],
    ["Desktop is never suggested", ["Desktopを開く。", "Desktopです。"], []],
    ["a katakana word of 5 characters once is not", ["カスタマーです。"], []],
    ["a katakana word of 5 characters twice is", ["カスタマーです。", "カスタマーの件。"], ["カスタマー"]],
    ["a katakana word of 6 characters once is strong", ["クラウドサーバの件。"], ["クラウドサーバ"]],
    ["Cloud Storage drops a later Cloud", ["Cloud Storageです。", "Cloud Storageへ。", "Cloudへ。"], ["Cloud Storage"]],
    ["an earlier Cloud keeps a later Cloud Storage", ["Cloudへ。", "Cloudです。", "Cloudに。", "Cloud Storageへ。", "Cloud Storageです。"], ["Cloud", "Cloud Storage"]],
    ["a glossary alias is known", ["ZetaLabの件です。"], []],
  ];
  it.each(cases)("%s", (name, texts, expected) => {
    const glossary = name.includes("glossary") ? [{ canonical: "ゼタラボ", aliases: [" zetalab "], misrecognitions: [] }] : [];
    expect(terms(texts, glossary)).toEqual(expected);
  });
  it("reads only confident, saved segments that need no review", () => {
    expect(dictionarySuggestions(verified(["ZetaLab"], { confidence: 0.7 }), [])).toEqual([]);
    expect(dictionarySuggestions(verified(["ZetaLab"], { draft: true }), [])).toEqual([]);
    expect(dictionarySuggestions(verified(["ZetaLab"], { review_required: true, flags: ["low_confidence"] }), [])).toEqual([]);
  });
  it("names the categories and leaves dismissed terms out", () => {
    const found = dictionarySuggestions(verified(["ZQ-2 と Cloud Storage と ZetaLab", "ZQ-2 と Cloud Storage と ZetaLab"]), []);
    expect(found.map((entry) => [entry.term, entry.category])).toEqual([
      ["Cloud Storage", "product_service"],
      ["ZetaLab", "product_service"],
      ["ZQ-2", "acronym"],
    ]);
    expect(dictionarySuggestions(verified(["ZetaLab"]), [], new Set(["zetalab"]))).toEqual([]);
  });
});

describe("saved translations", () => {
  const entry = (key: string, startS: number, endS: number, extra: Record<string, unknown> = {}) => ({
    state: "stable",
    segment_key: key,
    revision_number: 1,
    start_us: startS * 1_000_000,
    end_us: endS * 1_000_000,
    text: `原文${key}`,
    translations: { en: `text ${key}` },
    speaker_ids: ["spk-a"],
    ...extra,
  });
  const groupsOf = (segments: unknown[]) => translationGroups(translationEntries({ segments }), "en").map((group) => group.count);

  it("keeps the highest revision of a segment key and skips entries without a usable translation", () => {
    const entries = translationEntries({
      segments: [
        entry("a", 0, 1),
        entry("a", 0, 2, { revision_number: 2, text: "改訂" }),
        entry("b", 5, 6, { translations: { en: "  " } }),
        entry("c", 7, 8, { state: "partial" }),
        entry("d", 9, 8),
        entry("e", 10, 11, { translations: { "bad code!": "x" } }),
      ],
    });
    expect(entries.map((value) => [value.key, value.text])).toEqual([["a", "改訂"]]);
  });
  it.each([
    ["31 s apart", [entry("a", 0, 10), entry("b", 41, 45)], [1, 1]],
    ["30 s apart", [entry("a", 0, 10), entry("b", 40, 45)], [2]],
    ["a seventh utterance", Array.from({ length: 7 }, (_, index) => entry(`k${index}`, index * 2, index * 2 + 1)), [6, 1]],
    ["beyond 120 s from the group's start", [entry("a", 0, 20), entry("b", 40, 60), entry("c", 80, 100), entry("d", 110, 125)], [3, 1]],
    ["another speaker", [entry("a", 0, 1), entry("b", 2, 3, { speaker_ids: ["spk-b"] })], [1, 1]],
    ["no speakers", [entry("a", 0, 1, { speaker_ids: [] }), entry("b", 2, 3, { speaker_ids: [] })], [1, 1]],
  ] as const)("groups utterances %s", (_name, segments, counts) => expect(groupsOf([...segments])).toEqual(counts));

  it("picks the language and numbers the speakers in the stored order first", () => {
    const live = { stable_speaker_order: ["spk-b", " "], segments: [entry("a", 0, 1, { translations: { ja: "訳", en: "x" } }), entry("b", 2, 3, { speaker_ids: ["spk-a", "spk-b"] })] };
    const entries = translationEntries(live);
    const languages = translationLanguages(entries);
    expect(languages).toEqual(["en", "ja"]);
    expect(shownLanguage(languages, "fr", "ja")).toBe("ja");
    expect(shownLanguage(languages, "en", "ja")).toBe("en");
    expect(shownLanguage(languages, null, "fr")).toBe("en");
    const numbers = speakerNumbers(live, entries);
    expect(speakerLabel(["spk-a", "spk-b"], numbers)).toBe("話者2・話者1");
    expect(speakerLabel([], numbers)).toBe("話者未確定");
  });
});
