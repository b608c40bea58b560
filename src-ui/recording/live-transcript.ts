// The live transcript: the poll's segments merged by key, rows in the three layouts, speaker numbers, and the
// screen reader's polite line.
import type { StreamTranscript } from "../secondary";
import type { LiveSegment, RecordingStatus } from "./recording-status";

function compareSegments(a: LiveSegment, b: LiveSegment): number {
  if (a.start_us !== b.start_us) return a.start_us - b.start_us;
  return a.segment_key < b.segment_key ? -1 : a.segment_key > b.segment_key ? 1 : 0;
}

// Older segments stay; a new revision of a segment replaces it in place. An unchanged segment keeps its object,
// so its row is not drawn again.
export function mergeSegments(held: readonly LiveSegment[], incoming: readonly LiveSegment[]): LiveSegment[] {
  const byKey = new Map(held.map((segment) => [segment.segment_key, segment]));
  for (const segment of incoming) {
    const old = byKey.get(segment.segment_key);
    byKey.set(segment.segment_key, old && sameSegment(old, segment) ? old : segment);
  }
  return [...byKey.values()].sort(compareSegments);
}

function sameSegment(a: LiveSegment, b: LiveSegment): boolean {
  return a.revision_number === b.revision_number && a.text === b.text && a.state === b.state && a.start_us === b.start_us && a.end_us === b.end_us;
}

export function mergeRecordingStatus(held: RecordingStatus | null, incoming: RecordingStatus): RecordingStatus {
  if (!held || held.meeting_id !== incoming.meeting_id) return incoming;
  const segments = mergeSegments(held.live?.segments ?? [], incoming.live?.segments ?? []);
  return { ...incoming, live: { ...(incoming.live ?? {}), segments } };
}

export type TranscriptRow = {
  key: string;
  keys: string[];
  text: string;
  startUs: number;
  speaker: string | null;
  languages: string[];
  endpointDetected: boolean;
  pushed: boolean;
  final: boolean;
  segment: LiveSegment | null;
};

const PARAGRAPH_SPAN_US = 60_000_000;

export function transcriptRows(segments: readonly LiveSegment[], layout: "standard" | "compact" | "paragraph" | string): TranscriptRow[] {
  const stable = segments.filter((segment) => segment.state === "stable");
  const rows: TranscriptRow[] = [];
  for (const segment of stable) {
    const speaker = segment.speaker_ids?.[0] ?? null;
    const last = rows[rows.length - 1];
    if (
      layout === "paragraph" &&
      last &&
      (last.speaker ?? "") === (speaker ?? "") &&
      segment.start_us >= last.startUs &&
      segment.start_us - last.startUs <= PARAGRAPH_SPAN_US
    ) {
      rows[rows.length - 1] = {
        ...last,
        keys: [...last.keys, segment.segment_key],
        text: last.text + "\n" + segment.text,
        languages: [...new Set([...last.languages, ...(segment.languages ?? [])])],
        endpointDetected: last.endpointDetected || segment.endpoint_detected === true,
        segment: null,
      };
      continue;
    }
    rows.push({
      key: segment.segment_key,
      keys: [segment.segment_key],
      text: segment.text,
      startUs: segment.start_us,
      speaker,
      languages: [...(segment.languages ?? [])],
      endpointDetected: segment.endpoint_detected === true,
      pushed: false,
      final: true,
      segment,
    });
  }
  return rows;
}

export function pushedRows(pushed: readonly StreamTranscript[], stableKeys: ReadonlySet<string>): TranscriptRow[] {
  return pushed
    .filter((entry) => entry.text !== "" && !stableKeys.has(entry.segmentKey))
    .map((entry) => ({
      key: entry.segmentKey,
      keys: [entry.segmentKey],
      text: entry.text,
      startUs: entry.startUs,
      speaker: entry.speakerIds[0] ?? null,
      languages: entry.languages,
      endpointDetected: entry.endpointDetected,
      pushed: true,
      final: entry.final,
      segment: null,
    }));
}

export function speakerNumbers(order: readonly string[] | undefined, segments: readonly LiveSegment[]): Map<string, number> {
  const ids = order ?? segments.filter((segment) => segment.state === "stable").map((segment) => segment.speaker_ids?.[0]).filter((id): id is string => !!id);
  const numbers = new Map<string, number>();
  for (const id of ids) if (!numbers.has(id)) numbers.set(id, numbers.size + 1);
  return numbers;
}

export function clockText(startUs: number): string {
  const seconds = Math.max(0, Math.floor(startUs / 1_000_000));
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}

export function durationText(durationUs: number | undefined): string {
  const seconds = Math.max(0, Math.floor((durationUs ?? 0) / 1_000_000));
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor((seconds % 3600) / 60))}:${two(seconds % 60)}`;
}

export function politeLine(input: { stableCount: number; pushed: readonly TranscriptRow[]; rows: readonly TranscriptRow[]; liveUsable: boolean; active: boolean }): string {
  const count = input.stableCount + input.pushed.length;
  const lastFinal = [...input.pushed].reverse().find((row) => row.final);
  const source = lastFinal ?? input.rows[input.rows.length - 1];
  const text = source ? Array.from(source.text.replace(/\s+/g, " ").trim()).slice(0, 80).join("") : "";
  if (count > 0 && text !== "") return `LIVE字幕: ${count}件。最新: ${text}。LIVEは暫定表示で、停止後のFINALで補正します。`;
  if (!input.liveUsable) return "LIVE字幕: 利用できません。録音と原音保存は継続しています。停止後にFINALで文字起こしできます。";
  if (count > 0) return `LIVE字幕: ${count}件。最新の発話は修正中です。LIVEは暫定表示で、停止後のFINALで補正します。`;
  return `LIVE字幕: ${input.active ? "音声待ち" : "待機中"}。届いた字幕はLIVEの暫定表示です。`;
}
