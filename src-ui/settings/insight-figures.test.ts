// @vitest-environment node
import { describe, expect, it } from "vitest";
import { meeting } from "../test-support/insight-fixtures";
import { readCsvRecords } from "./dictionary-csv";
import {
  dayTrend,
  decisionsOf,
  durationText,
  insightsCsv,
  insightsCsvName,
  meetingsInPeriod,
  processingTiles,
  rangeLine,
  speakerShares,
  titleWords,
  topByDuration,
  totalsOf,
} from "./insight-figures";

const NOW = Date.parse("2026-12-16T12:00:00Z");
const DAY = 86_400_000;
const daysAgo = (days: number) => new Date(NOW - days * DAY).toISOString();

describe("the period", () => {
  const list = [meeting("最近", daysAgo(3)), meeting("二か月前", daysAgo(60)), meeting("日時なし", null), meeting("壊れた日時", "not a date")];
  it.each<["30d" | "90d" | "all", string[]]>([
    ["30d", ["最近"]],
    ["90d", ["最近", "二か月前"]],
    ["all", ["最近", "二か月前", "日時なし", "壊れた日時"]],
  ])("%s counts %j", (period, titles) => {
    expect(meetingsInPeriod(list, period, NOW).map((entry) => entry.title)).toEqual(titles);
  });

  it("leaves meetings without a timestamp out of the trend and the range line", () => {
    expect(rangeLine(list.slice(2))).toBe("保存日時のあるノートなし ・ 2件のノート");
    expect(dayTrend(list.slice(2))).toEqual([]);
    expect(rangeLine(list)).toMatch(/^2026\/10\/17 〜 2026\/12\/13 ・ 4件のノート$/);
  });
});

describe("the figures", () => {
  it("totals durations (negative as 0), audio and review counts", () => {
    const list = [
      meeting("a", daysAgo(1), { duration_us: 3_600_000_000, review_required_count: 2 }),
      meeting("b", daysAgo(2), { duration_us: -5, audio_available: false, review_required_count: 5 }),
      meeting("c", daysAgo(3), { duration_us: 1_800_000_000, review_required_count: undefined }),
    ];
    const totals = totalsOf(list);
    expect([totals.totalUs, totals.withAudio, totals.reviewTotal, totals.averageUs]).toEqual([5_400_000_000, 2, 7, 1_800_000_000]);
    expect(totals.reviewMeetings.map((entry) => entry.title)).toEqual(["b", "a"]);
  });

  it.each<[number, string]>([
    [0, "0分 0秒"],
    [-1, "0分 0秒"],
    [61_999_999, "1分 1秒"],
    [3_661_000_000, "1時間 1分"],
  ])("shows %d µs as %s", (us, text) => {
    expect(durationText(us)).toBe(text);
  });

  it("keeps the last twelve of fourteen meeting days, each bar against the largest day", () => {
    const list = Array.from({ length: 14 }, (_, day) => meeting(`会議${day}`, new Date(Date.UTC(2026, 10, day + 1, 3)).toISOString(), { duration_us: (day + 1) * 60_000_000 }));
    list.push(meeting("同じ日", new Date(Date.UTC(2026, 10, 14, 5)).toISOString(), { duration_us: 60_000_000 }));
    const trend = dayTrend(list);
    expect(trend.map((day) => day.label)).toEqual(["11/3", "11/4", "11/5", "11/6", "11/7", "11/8", "11/9", "11/10", "11/11", "11/12", "11/13", "11/14"]);
    expect(trend.at(-1)).toMatchObject({ count: 2, totalUs: 15 * 60_000_000, height: 100 });
    expect(trend[0]?.height).toBeCloseTo((3 / 15) * 100);
  });

  it("ranks the eight longest with widths of their share, at least 3", () => {
    const list = Array.from({ length: 10 }, (_, index) => meeting(`m${index}`, daysAgo(index), { duration_us: index === 0 ? 1_000_000_000 : 1_000_000 }));
    const top = topByDuration(list);
    expect(top.map((entry) => entry.meeting.title)).toEqual(["m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"]);
    expect(top[0]?.width).toBeCloseTo(100_000 / 1_009);
    expect(top[1]?.width).toBe(3);
    expect(topByDuration([meeting("zero", null, { duration_us: 0 })])[0]?.width).toBe(0);
  });

  it("counts a title word once per title, ties in Japanese collation", () => {
    const words = titleWords([
      meeting("よさん よさん かいぎ", null),
      meeting("よさん・ていれい", null),
      meeting("い（あ）【ていれい】a", null),
      meeting("かいぎ_x-y", null),
      meeting("よさん／ZZ", null),
    ]);
    expect(words).toEqual([
      { word: "よさん", count: 3 },
      { word: "かいぎ", count: 2 },
      { word: "ていれい", count: 2 },
      { word: "ZZ", count: 1 },
    ]);
  });

  it("shares the open note's speaking time among positive speakers, largest first", () => {
    const note = {
      segments: [
        { speaker_label: "佐藤", start_us: 0, end_us: 3_000_000 },
        { speaker_label: "", start_us: 3_000_000, end_us: 4_000_000 },
        { speaker_label: "田中", start_us: 4_000_000, end_us: 4_000_000 },
        { speaker_label: "佐藤", start_us: 5_000_000, end_us: 4_000_000 },
      ],
    };
    const { speakers, totalUs } = speakerShares(note);
    expect(totalUs).toBe(4_000_000);
    expect(speakers.map((speaker) => [speaker.name, speaker.percent])).toEqual([
      ["佐藤", 75],
      ["話者未確定", 25],
    ]);
    expect(speakerShares(null).speakers).toEqual([]);
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ["structured decisions", { structured_minutes: [{ canonical_key: " Decisions ", items: [{ text: "A", verification_state: "verified" }, { text: "B" }] }], minutes: { decisions: ["C"] } }, ["A:検証済み", "B:人による確認が必要"]],
    ["the minutes' list when no section holds any", { structured_minutes: [{ canonical_key: "summary", items: [{ text: "S" }] }], minutes: { decisions: ["C", { text: "D", verification_state: "verified" }] } }, ["C:人による確認が必要", "D:検証済み"]],
    ["at most six", { minutes: { decisions: ["1", "2", "3", "4", "5", "6", "7"] } }, ["1", "2", "3", "4", "5", "6"].map((text) => `${text}:人による確認が必要`)],
  ])("takes %s", (_name, note, shown) => {
    expect(decisionsOf(note).map((item) => `${item.text}:${item.verified ? "検証済み" : "人による確認が必要"}`)).toEqual(shown);
  });

  it.each<[string, Record<string, unknown> | null, string[]]>([
    ["no open note", null, ["waiting:ノート未選択", "waiting:ノート未選択", "waiting:ノート未選択", "waiting:ノート未選択"]],
    ["a paused recording", { meeting: { status: "recording_paused" }, segments: [] }, ["active:一時停止中", "active:LIVE・暫定", "waiting:FINAL未開始", "waiting:未生成"]],
    [
      "a live note with audio and running FINAL",
      { meeting: { status: "processing_final", audio_available: true }, revision_kind: "live", segments: [{}, {}], final_processing: { status: "running" } },
      ["complete:原音保存済み", "complete:LIVE・暫定", "active:FINAL処理中", "active:生成準備中"],
    ],
    [
      "a failed retryable FINAL with drafts",
      { meeting: { status: "failed", final_processing: { status: "failed", retryable: true } }, segments: [{}], draft_pending_count: 2 },
      ["warning:原音未確認", "complete:LIVE終了", "warning:FINAL失敗・再試行可能", "warning:版の確定待ち"],
    ],
    [
      "a finished note with minutes",
      { meeting: { status: "verified", audio_available: true }, segments: [{}, {}, {}], minutes: { decisions: ["a"], tasks: ["b", "c"] } },
      ["complete:原音保存済み", "complete:LIVE終了", "complete:FINAL完了", "complete:3項目"],
    ],
  ])("shows the processing tiles of %s", (_name, note, tiles) => {
    expect(processingTiles(note).map((tile) => `${tile.state}:${tile.value}`)).toEqual(tiles);
  });
});

describe("the CSV export", () => {
  it("writes the period's meetings with a BOM, CR LF, quoted and guarded cells", () => {
    const csv = insightsCsv([
      meeting('=HYPERLINK("x")', "2026-11-11T01:00:00Z", { created_at: "2026-11-10T00:00:00Z", duration_us: 61_900_000, review_required_count: 2 }),
      meeting("通常", null, { created_at: "2026-11-09T00:00:00Z", audio_available: false, review_required_count: undefined }),
      meeting("@日時なし", null),
    ]);
    expect(csv.startsWith("\uFEFF")).toBe(true);
    const lines = csv.slice(1).split("\r\n");
    expect(lines[0]).toBe('"meeting_id","title","created_at","status","duration_seconds","review_required_count","audio_available"');
    expect(lines[1]).toContain(`,"'=HYPERLINK(""x"")","2026-11-11T01:00:00Z","verified","61","2","true"`);
    expect(readCsvRecords(csv).slice(1).map((row) => row.slice(1))).toEqual([
      ["'=HYPERLINK(\"x\")", "2026-11-11T01:00:00Z", "verified", "61", "2", "true"],
      ["通常", "2026-11-09T00:00:00Z", "verified", "600", "0", "false"],
      ["'@日時なし", "", "verified", "600", "0", "true"],
    ]);
    expect(insightsCsvName(new Date("2026-12-16T23:30:00-05:00"))).toBe("vornai-voice-insights-2026-12-17.csv");
  });
});
