// Time markers set during a recording, kept per meeting in local storage: at most 50 meetings of 500 markers.
import { isOneOf, isRecord, STORAGE_KEYS } from "../foundation";

export type MarkerTone = "blue" | "amber" | "green" | "purple" | "cyan";
export type LiveMarker = { id: string; meetingId: string; definitionId: string; label: string; tone: MarkerTone; atUs: number; createdAt: string };

export const MARKER_MEETINGS = 50;
export const MARKERS_PER_MEETING = 500;
export const MARKER_NO_MEETING = "会議を特定できないため、マーカーを保存できませんでした。";
export const MARKER_INVALID = "マーカーを保存できませんでした。";
const TONES: readonly MarkerTone[] = ["blue", "amber", "green", "purple", "cyan"];

const trimmedWithin = (value: unknown, most: number) => typeof value === "string" && value === value.trim() && value !== "" && Array.from(value).length <= most;

export function isLiveMarker(value: unknown, meetingId: string): value is LiveMarker {
  return (
    isRecord(value) &&
    trimmedWithin(value.id, 160) &&
    value.meetingId === meetingId &&
    trimmedWithin(value.definitionId, 160) &&
    trimmedWithin(value.label, 40) &&
    isOneOf(value.tone, TONES) &&
    Number.isSafeInteger(value.atUs) &&
    (value.atUs as number) >= 0 &&
    typeof value.createdAt === "string" &&
    !Number.isNaN(Date.parse(value.createdAt))
  );
}

type MarkerDocument = { schemaVersion: 1; meetings: Record<string, LiveMarker[]> };

// Reaching local storage itself throws where the page may not use it (a locked-down profile, an opaque origin).
function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readMarkerDocument(storage: Storage | null = pageStorage()): MarkerDocument {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage?.getItem(STORAGE_KEYS.productLiveMarkers) ?? "null");
  } catch {
    parsed = null;
  }
  const meetings: Record<string, LiveMarker[]> = {};
  if (isRecord(parsed) && parsed.schemaVersion === 1 && isRecord(parsed.meetings)) {
    for (const [meetingId, list] of Object.entries(parsed.meetings).slice(0, MARKER_MEETINGS)) {
      if (!Array.isArray(list)) continue;
      const kept = list.filter((marker) => isLiveMarker(marker, meetingId)).slice(-MARKERS_PER_MEETING);
      if (kept.length) meetings[meetingId] = kept;
    }
  }
  return { schemaVersion: 1, meetings };
}

export function readLiveMarkers(meetingId: string, storage?: Storage | null): LiveMarker[] {
  return readMarkerDocument(storage).meetings[meetingId] ?? [];
}

// Throws the page's text when the list cannot be saved; the caller keeps its list on screen.
export function writeLiveMarkers(meetingId: string, markers: readonly LiveMarker[], storage: Storage | null = pageStorage()): LiveMarker[] {
  if (meetingId.trim() === "") throw new Error(MARKER_NO_MEETING);
  const kept = markers.slice(-MARKERS_PER_MEETING);
  if (!kept.every((marker) => isLiveMarker(marker, meetingId))) throw new Error(MARKER_INVALID);
  const document = readMarkerDocument(storage);
  if (kept.length) document.meetings[meetingId] = [...kept];
  else delete document.meetings[meetingId];
  const latest = (list: LiveMarker[]) => list.reduce((most, marker) => (marker.createdAt > most ? marker.createdAt : most), "");
  const newest = Object.entries(document.meetings)
    .sort(([, a], [, b]) => (latest(b) > latest(a) ? 1 : latest(b) < latest(a) ? -1 : 0))
    .slice(0, MARKER_MEETINGS);
  try {
    if (!storage) throw new Error(MARKER_INVALID);
    storage.setItem(STORAGE_KEYS.productLiveMarkers, JSON.stringify({ schemaVersion: 1, meetings: Object.fromEntries(newest) }));
  } catch {
    throw new Error(MARKER_INVALID);
  }
  return kept;
}

export function newMarkerId(now: number = Date.now()): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `live-marker-${now}-${Math.floor(Math.random() * 0xffffffff).toString(16)}`;
}
