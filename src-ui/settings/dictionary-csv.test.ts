// @vitest-environment node
import { describe, expect, it } from "vitest";
import { CSV_TEXTS, dictionaryExportName, exportDictionaryCsv, parseDictionaryCsv, readCsvRecords, splitAlternatives } from "./dictionary-csv";

const HEADER = "正式表記,読み,カテゴリ,優先度,承認済み,別名,よくある誤認識";

describe("CSV reader", () => {
  it.each<[string, string, string[][]]>([
    ["a byte order mark", "\uFEFFa,b\r\nc,d", [["a", "b"], ["c", "d"]]],
    ["a quoted comma", '"a,b",c', [["a,b", "c"]]],
    ["doubled quotes", '"say ""hi""",x', [['say "hi"', "x"]]],
    ["a line break inside quotes", '"a\nb",c\n', [["a\nb", "c"]]],
    ["a quote inside a field", 'a"b,c', [['a"b', "c"]]],
    ["blank records", "\n\n,,\r\na,b\r\r\n", [["a", "b"]]],
    ["CR, LF and CR LF", "a\rb\nc\r\nd", [["a"], ["b"], ["c"], ["d"]]],
  ])("%s", (_name, text, records) => {
    expect(readCsvRecords(text)).toEqual(records);
  });

  it("refuses an unclosed quote", () => {
    expect(() => readCsvRecords('a,"b\nc')).toThrow(CSV_TEXTS.unclosedQuote);
  });
});

describe("dictionary import check", () => {
  const many = (count: number) => [HEADER, ...Array.from({ length: count }, (_v, i) => `語${i},ご`)].join("\n");
  it.each<[string, string, string | null]>([
    ["only a header", HEADER, CSV_TEXTS.tooFew],
    ["200 terms", many(200), null],
    ["201 terms", many(201), CSV_TEXTS.tooMany],
    ["capitalised English headers", "Canonical,Reading\nVornAI,ぼーん", null],
    ["no reading column", "正式表記,カテゴリ\nA,person", CSV_TEXTS.columnsMissing],
    ["an empty canonical, numbered after blank lines", `${HEADER}\n\nA,a\n\n ,b`, "3行目の表記または読みが不正です。"],
    ["an unknown category", `${HEADER}\nA,a,place`, "2行目のカテゴリが不正です。"],
    ["priority 1.01", `${HEADER}\nA,a,person,1.01`, "2行目の優先度は0から1で指定してください。"],
    ["a priority word", `${HEADER}\nA,a,person,high`, "2行目の優先度は0から1で指定してください。"],
    ["an empty approved cell", `${HEADER}\nA,a,person,0.5,,x`, "2行目の承認済みが不正です。"],
    ["33 alternatives", `${HEADER}\nA,a,person,0.5,true,"${Array.from({ length: 33 }, (_v, i) => `x${i}`).join("、")}"`, "2行目の別名は32件まで登録できます。"],
  ])("%s", (_name, text, refusal) => {
    if (refusal === null) expect(parseDictionaryCsv(text).length).toBeGreaterThan(0);
    else expect(() => parseDictionaryCsv(text)).toThrow(refusal);
  });

  it("reads defaults, a short record as approved, and splits alternatives", () => {
    expect(parseDictionaryCsv(`${HEADER}\nA,a\nB,b,person,,いいえ`)).toEqual([
      { canonical: "A", reading: "a", aliases: [], misrecognitions: [], category: "domain_term", approved: true, priority: 0.5 },
      { canonical: "B", reading: "b", aliases: [], misrecognitions: [], category: "person", approved: false, priority: 0.5 },
    ]);
    expect(splitAlternatives("A、B,A；C", "別名")).toEqual(["A", "B", "C"]);
    expect(() => splitAlternatives("x".repeat(257), "よくある誤認識")).toThrow("よくある誤認識は1件256文字以内で入力してください。");
  });
});

describe("dictionary export", () => {
  const terms = [
    { canonical: '=HYPERLINK("x")', reading: "はいぱーりんく", category: "other", priority: 0.9, approved: true, aliases: ["-1", "+A"], misrecognitions: ["@sum"], updated_at: "2026-12-16T10:00:00Z" },
    { canonical: "'=already", reading: "\tたぶ", approved: false, aliases: [], misrecognitions: [] },
    { canonical: "普通", reading: "ふつう", category: "person", priority: 1, approved: true, aliases: ["A", "B"], misrecognitions: [] },
  ];

  it("writes a BOM, CR LF, every cell quoted and formula cells behind a quote mark", () => {
    const text = exportDictionaryCsv(terms);
    expect(text.startsWith('\uFEFF"正式表記","読み","カテゴリ","優先度","承認済み","別名","よくある誤認識","更新日時"\r\n')).toBe(true);
    const lines = text.slice(1).split("\r\n");
    expect(lines[1]).toBe(`"'=HYPERLINK(""x"")","はいぱーりんく","other","0.9","true","'-1、+A","'@sum","2026-12-16T10:00:00Z"`);
    expect(lines[2]).toBe(`"''=already","'\tたぶ","domain_term","0.5","false","","",""`);
    expect(dictionaryExportName(new Date("2026-12-16T23:59:59Z"))).toBe("vornai-dictionary-2026-12-16.csv");
  });

  it("re-imports exactly what it wrote", () => {
    const again = parseDictionaryCsv(exportDictionaryCsv(terms));
    expect(again.map((term) => [term.canonical, term.aliases, term.misrecognitions, term.approved, term.priority])).toEqual([
      ['=HYPERLINK("x")', ["-1", "+A"], ["@sum"], true, 0.9],
      ["'=already", [], [], false, 0.5],
      ["普通", ["A", "B"], [], true, 1],
    ]);
    // The reading's leading tab is trimmed by the import, as any surrounding space of a cell.
    expect(again[1]?.reading).toBe("たぶ");
  });
});
