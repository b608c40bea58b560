// The insights page's figures, computed from the meeting list and the open note only: nothing is estimated, and
// every empty case is reported as empty rather than drawn from sample values.
import { isRecord, meetingStatusLabel, type JsonRecord } from "../foundation";
import { guardedCsvText } from "./dictionary-csv";

export type InsightMeeting = { meeting_id: string; title: string; status: string } & JsonRecord;
export type InsightNote = JsonRecord;
export type InsightPeriod = "30d" | "90d" | "all";

export const PERIODS: Array<[InsightPeriod, string]> = [
  ["30d", "直近30日"],
  ["90d", "直近90日"],
  ["all", "保存済み全期間"],
];
const PERIOD_MS: Record<Exclude<InsightPeriod, "all">, number> = { "30d": 2_592_000_000, "90d": 7_776_000_000 };

export const statusLabel = meetingStatusLabel;

export function durationText(durationUs: number): string {
  const seconds = Math.max(0, Math.floor(durationUs / 1_000_000));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return hours > 0 ? `${hours}時間 ${minutes}分` : `${minutes}分 ${seconds % 60}秒`;
}

const numberOr0 = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
export const durationOf = (meeting: InsightMeeting) => Math.max(0, numberOr0(meeting.duration_us));
const reviewCountOf = (meeting: InsightMeeting) => Math.max(0, numberOr0(meeting.review_required_count));

// started_at, else created_at; none or unparseable is no timestamp.
export function timestampOf(meeting: InsightMeeting): number | null {
  const text = typeof meeting.started_at === "string" ? meeting.started_at : typeof meeting.created_at === "string" ? meeting.created_at : null;
  if (text === null) return null;
  const at = Date.parse(text);
  return Number.isNaN(at) ? null : at;
}

export function meetingsInPeriod(meetings: readonly InsightMeeting[], period: InsightPeriod, nowMs: number): InsightMeeting[] {
  if (period === "all") return [...meetings];
  const cut = nowMs - PERIOD_MS[period];
  return meetings.filter((meeting) => {
    const at = timestampOf(meeting);
    return at !== null && at >= cut;
  });
}

export type InsightTotals = { totalUs: number; withAudio: number; reviewTotal: number; reviewMeetings: InsightMeeting[]; averageUs: number };

export function totalsOf(counted: readonly InsightMeeting[]): InsightTotals {
  const totalUs = counted.reduce((sum, meeting) => sum + durationOf(meeting), 0);
  const reviewMeetings = counted.filter((meeting) => reviewCountOf(meeting) > 0).sort((a, b) => reviewCountOf(b) - reviewCountOf(a));
  return {
    totalUs,
    withAudio: counted.filter((meeting) => meeting.audio_available === true).length,
    reviewTotal: counted.reduce((sum, meeting) => sum + reviewCountOf(meeting), 0),
    reviewMeetings,
    averageUs: counted.length === 0 ? 0 : totalUs / counted.length,
  };
}
export const reviewCount = reviewCountOf;

const dayText = (at: number) => new Date(at).toLocaleDateString("ja-JP", { year: "numeric", month: "numeric", day: "numeric" });

export function rangeLine(counted: readonly InsightMeeting[]): string {
  const stamps = counted.map(timestampOf).filter((at): at is number => at !== null);
  const range = stamps.length === 0 ? "保存日時のあるノートなし" : `${dayText(Math.min(...stamps))} 〜 ${dayText(Math.max(...stamps))}`;
  return `${range} ・ ${counted.length}件のノート`;
}

export type TrendDay = { key: string; label: string; totalUs: number; count: number; height: number };

const localDayKey = (at: number) => {
  const date = new Date(at);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
};

// Grouped by the local calendar day, the last twelve days that have meetings.
export function dayTrend(counted: readonly InsightMeeting[]): TrendDay[] {
  const days = new Map<string, { totalUs: number; count: number; month: number; day: number }>();
  for (const meeting of counted) {
    const at = timestampOf(meeting);
    if (at === null) continue;
    const key = localDayKey(at);
    const date = new Date(at);
    const entry = days.get(key) ?? { totalUs: 0, count: 0, month: date.getMonth() + 1, day: date.getDate() };
    entry.totalUs += durationOf(meeting);
    entry.count += 1;
    days.set(key, entry);
  }
  const kept = [...days.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).slice(-12);
  const largest = Math.max(1, ...kept.map(([, entry]) => entry.totalUs));
  return kept.map(([key, entry]) => ({
    key,
    label: `${entry.month}/${entry.day}`,
    totalUs: entry.totalUs,
    count: entry.count,
    height: Math.max(4, (entry.totalUs / largest) * 100),
  }));
}

export function topByDuration(counted: readonly InsightMeeting[]): Array<{ meeting: InsightMeeting; width: number }> {
  const total = counted.reduce((sum, meeting) => sum + durationOf(meeting), 0);
  return [...counted]
    .sort((a, b) => durationOf(b) - durationOf(a))
    .slice(0, 8)
    .map((meeting) => ({ meeting, width: total === 0 ? 0 : Math.max(3, (durationOf(meeting) / total) * 100) }));
}

export type SpeakerShare = { name: string; totalUs: number; percent: number };

export function speakerShares(note: InsightNote | null): { speakers: SpeakerShare[]; totalUs: number } {
  const sums = new Map<string, number>();
  const segments = note && Array.isArray(note.segments) ? note.segments : [];
  for (const segment of segments) {
    if (!isRecord(segment)) continue;
    const label = typeof segment.speaker_label === "string" && segment.speaker_label.trim() !== "" ? segment.speaker_label : "話者未確定";
    const length = Math.max(0, numberOr0(segment.end_us) - numberOr0(segment.start_us));
    sums.set(label, (sums.get(label) ?? 0) + length);
  }
  const positive = [...sums.entries()].filter(([, sum]) => sum > 0).sort((a, b) => b[1] - a[1]);
  const totalUs = positive.reduce((sum, [, value]) => sum + value, 0);
  return { speakers: positive.map(([name, sum]) => ({ name, totalUs: sum, percent: (sum / totalUs) * 100 })), totalUs };
}

const TITLE_SEPARATORS = /[\s、。・,，.／/()[\]（）【】「」『』:：;；!?！？_-]+/;
const collator = new Intl.Collator("ja");

// A word counts once per title, however often that title repeats it.
export function titleWords(counted: readonly InsightMeeting[]): Array<{ word: string; count: number }> {
  const counts = new Map<string, number>();
  for (const meeting of counted) {
    const words = new Set(
      String(meeting.title ?? "")
        .split(TITLE_SEPARATORS)
        .map((piece) => piece.trim())
        .filter((piece) => Array.from(piece).length >= 2),
    );
    for (const word of words) counts.set(word, (counts.get(word) ?? 0) + 1);
  }
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1] || collator.compare(a[0], b[0]))
    .slice(0, 10)
    .map(([word, count]) => ({ word, count }));
}

export type DecisionItem = { text: string; verified: boolean };

const itemOf = (item: unknown): DecisionItem | null =>
  typeof item === "string"
    ? { text: item, verified: false }
    : isRecord(item) && typeof item.text === "string"
      ? { text: item.text, verified: item.verification_state === "verified" }
      : null;

export function decisionsOf(note: InsightNote | null): DecisionItem[] {
  if (!note) return [];
  const structured = Array.isArray(note.structured_minutes) ? note.structured_minutes : [];
  const fromSections = structured.flatMap((entry) =>
    isRecord(entry) && typeof entry.canonical_key === "string" && ["decision", "decisions"].includes(entry.canonical_key.trim().toLowerCase()) && Array.isArray(entry.items)
      ? entry.items
      : [],
  );
  const minutes = isRecord(note.minutes) && Array.isArray(note.minutes.decisions) ? note.minutes.decisions : [];
  const items = (fromSections.length > 0 ? fromSections : minutes).map(itemOf).filter((item): item is DecisionItem => item !== null);
  return items.slice(0, 6);
}

export type TileState = "active" | "complete" | "warning" | "waiting";
export type ProcessingTile = { name: string; state: TileState; value: string; detail: string };

function minutesItemCount(note: InsightNote): number {
  const structured = Array.isArray(note.structured_minutes) ? note.structured_minutes : [];
  if (structured.length > 0) return structured.reduce((sum: number, entry) => sum + (isRecord(entry) && Array.isArray(entry.items) ? entry.items.length : 0), 0);
  return isRecord(note.minutes) ? Object.values(note.minutes).reduce((sum: number, list) => sum + (Array.isArray(list) ? list.length : 0), 0) : 0;
}

export function processingTiles(note: InsightNote | null): ProcessingTile[] {
  if (!note) {
    return [
      { name: "Capture", state: "waiting", value: "ノート未選択", detail: "ノートを開くと表示" },
      { name: "LIVE", state: "waiting", value: "ノート未選択", detail: "LIVE状態" },
      { name: "FINAL", state: "waiting", value: "ノート未選択", detail: "FINAL状態" },
      { name: "要約", state: "waiting", value: "ノート未選択", detail: "要約状態" },
    ];
  }
  const meeting = isRecord(note.meeting) ? note.meeting : {};
  const status = typeof meeting.status === "string" ? meeting.status.toLowerCase() : "";
  const recording = status === "recording" || status === "recording_paused";
  const final = isRecord(note.final_processing) ? note.final_processing : isRecord(meeting.final_processing) ? meeting.final_processing : {};
  const finalStatus = typeof final.status === "string" ? final.status.toLowerCase() : "";
  const finalRunning = finalStatus === "queued" || finalStatus === "running";
  const segments = Array.isArray(note.segments) ? note.segments.length : 0;
  const pending = numberOr0(note.draft_pending_count);
  const items = minutesItemCount(note);

  const capture: ProcessingTile = recording
    ? { name: "Capture", state: "active", value: status === "recording_paused" ? "一時停止中" : "録音中", detail: "保存処理は継続" }
    : meeting.audio_available === true
      ? { name: "Capture", state: "complete", value: "原音保存済み", detail: "この端末で再生可能" }
      : { name: "Capture", state: "warning", value: "原音未確認", detail: "録音状態を確認" };
  const live: ProcessingTile = recording
    ? { name: "LIVE", state: "active", value: "LIVE・暫定", detail: "確定原音とは別の更新表示" }
    : note.revision_kind === "live"
      ? { name: "LIVE", state: "complete", value: "LIVE・暫定", detail: `${segments}区間を保存` }
      : { name: "LIVE", state: "complete", value: "LIVE終了", detail: "FINAL版とは別に保持" };
  const finalTile: ProcessingTile = finalRunning
    ? { name: "FINAL", state: "active", value: "FINAL処理中", detail: "原音は保持されています" }
    : finalStatus === "completed"
      ? { name: "FINAL", state: "complete", value: "FINAL完了", detail: `${segments}区間を保存済み` }
      : finalStatus === "failed"
        ? { name: "FINAL", state: "warning", value: final.retryable === true ? "FINAL失敗・再試行可能" : "FINAL失敗", detail: "確定原音は変更されていません" }
        : segments > 0
          ? { name: "FINAL", state: "complete", value: "FINAL完了", detail: `${segments}区間を保存済み` }
          : { name: "FINAL", state: "waiting", value: "FINAL未開始", detail: "確定原音からの処理待ち" };
  const summary: ProcessingTile =
    pending > 0
      ? { name: "要約", state: "warning", value: "版の確定待ち", detail: `${pending}件を自動保存済み` }
      : items > 0
        ? { name: "要約", state: "complete", value: `${items}項目`, detail: "根拠付き要約を保存済み" }
        : finalRunning || status.startsWith("processing_")
          ? { name: "要約", state: "active", value: "生成準備中", detail: "文字起こし後に作成" }
          : { name: "要約", state: "waiting", value: "未生成", detail: segments > 0 ? "要約の生成待ち" : "文字起こし待ち" };
  return [capture, live, finalTile, summary];
}

// The export: titles come from imported file names, calendar entries and summaries, so its cells go through the
// same formula guard as the dictionary's.
export function insightsCsv(counted: readonly InsightMeeting[]): string {
  const header = ["meeting_id", "title", "created_at", "status", "duration_seconds", "review_required_count", "audio_available"];
  const rows = counted.map((meeting) => [
    meeting.meeting_id,
    meeting.title,
    typeof meeting.started_at === "string" ? meeting.started_at : typeof meeting.created_at === "string" ? meeting.created_at : "",
    meeting.status,
    String(Math.floor(durationOf(meeting) / 1_000_000)),
    String(reviewCountOf(meeting)),
    meeting.audio_available === true ? "true" : "false",
  ]);
  return guardedCsvText([header, ...rows]);
}

export function insightsCsvName(now: Date): string {
  return `vornai-voice-insights-${now.toISOString().slice(0, 10)}.csv`;
}
