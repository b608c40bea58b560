// The rules the live panels and the live view share for the local meeting assistant: which stable segments go into
// a translation batch, the strict check of a translation answer with its bindings, the cache, the summary window
// and its answer check, the readiness of the summary context and the test for summary items that only repeat the
// transcript.
import { isRecord, readLocalJson } from "../foundation";

export type AssistantSegment = {
  segment_key: string;
  state: string;
  text: string;
  revision_number?: number;
  start_us: number;
  end_us?: number;
  endpoint_detected?: boolean;
  speaker_ids?: string[];
  languages?: string[];
  translations?: Record<string, string>;
};

export type AssistantStatus = {
  state: string;
  translation: boolean;
  live_summary: boolean;
  question_answering?: boolean;
  downloaded_bytes?: number;
  download_total_bytes?: number;
};

export const TRANSLATION_BATCH = 8;
export const SUMMARY_WINDOW = 48;
export const QUESTION_WINDOW = 64;
const TEXT_LIMIT = 20_000;

export async function meetingAssistantRequest(
  path: string,
  options: { body?: unknown; signal?: AbortSignal; fallback?: string } = {},
): Promise<unknown> {
  const init: RequestInit = { method: options.body === undefined ? "GET" : "POST", credentials: "same-origin", signal: options.signal };
  if (options.body !== undefined) {
    init.headers = { "content-type": "application/json" };
    init.body = JSON.stringify(options.body);
  }
  return readLocalJson(await fetch(path, init), options.fallback ?? "meeting_assistant_request_failed");
}

export function checkAssistantStatus(value: unknown): AssistantStatus | null {
  if (!isRecord(value) || typeof value.state !== "string") return null;
  return {
    state: value.state,
    translation: value.translation === true,
    live_summary: value.live_summary === true,
    question_answering: value.question_answering === true,
    downloaded_bytes: typeof value.downloaded_bytes === "number" ? value.downloaded_bytes : undefined,
    download_total_bytes: typeof value.download_total_bytes === "number" ? value.download_total_bytes : undefined,
  };
}

const usable = (status: AssistantStatus | null) => status !== null && (status.state === "ready" || status.state === "running");
export const translationReady = (status: AssistantStatus | null) => usable(status) && status!.translation;
export const summaryReady = (status: AssistantStatus | null) => usable(status) && status!.live_summary;
export const questionsReady = (status: AssistantStatus | null) => usable(status) && status!.question_answering === true;

// Segments come from another process: only well-formed stable ones are used.
export function stableSegments(segments: readonly unknown[] | undefined): AssistantSegment[] {
  return (segments ?? []).filter(
    (segment): segment is AssistantSegment =>
      isRecord(segment) &&
      segment.state === "stable" &&
      typeof segment.segment_key === "string" &&
      segment.segment_key !== "" &&
      typeof segment.text === "string" &&
      typeof segment.start_us === "number",
  );
}

export function segmentsFingerprint(segments: readonly AssistantSegment[]): string {
  return JSON.stringify(
    segments.map((s) => [
      s.segment_key,
      s.revision_number ?? null,
      s.start_us,
      s.end_us ?? null,
      s.text,
      s.endpoint_detected === true,
      s.speaker_ids ?? [],
      s.languages ?? [],
      Object.entries(s.translations ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)),
    ]),
  );
}

export type CachedTranslation = { translated_text: string; revision_number: number; start_us: number; end_us: number; source_text: string };
export type TranslationCache = Readonly<Record<string, Readonly<Record<string, CachedTranslation>>>>;

// A cached text counts only for the very segment it was made from.
export function cachedTranslation(cache: TranslationCache, language: string, segment: AssistantSegment): string | null {
  const entry = cache[language]?.[segment.segment_key];
  if (!entry) return null;
  const same =
    entry.revision_number === segment.revision_number &&
    entry.start_us === segment.start_us &&
    entry.end_us === segment.end_us &&
    entry.source_text === segment.text;
  return same ? entry.translated_text : null;
}

// The local core's own translation wins over the cache.
export function translationOf(cache: TranslationCache, language: string, segment: AssistantSegment): string | null {
  const own = segment.translations?.[language];
  if (typeof own === "string" && own.trim() !== "") return own;
  return cachedTranslation(cache, language, segment);
}

export type BatchItem = { segment_key: string; revision_number: number; text: string; start_us: number; end_us: number };

const positive = (value: unknown, least: number) => Number.isSafeInteger(value) && (value as number) >= least;

// The newest untranslated stable segments; null when one of them cannot be sent.
export function translationBatch(segments: readonly AssistantSegment[], language: string, cache: TranslationCache): BatchItem[] | null {
  const batch = segments
    .filter((segment) => translationOf(cache, language, segment) === null)
    .slice(-TRANSLATION_BATCH)
    .map((s) => ({ segment_key: s.segment_key, revision_number: s.revision_number as number, text: s.text, start_us: s.start_us, end_us: s.end_us as number }));
  const keys = new Set(batch.map((item) => item.segment_key));
  const valid =
    keys.size === batch.length &&
    batch.every(
      (item) =>
        positive(item.revision_number, 1) &&
        positive(item.start_us, 0) &&
        Number.isSafeInteger(item.end_us) &&
        item.end_us > item.start_us &&
        item.text.length >= 1 &&
        item.text.length <= TEXT_LIMIT,
    );
  return valid ? batch : null;
}

const SHA256 = /^[0-9a-f]{64}$/;

// The answer is the batch's translations only when every field agrees with what was sent; anything else refuses
// the whole batch, so nothing of it is cached.
export function checkTranslationAnswer(answer: unknown, meetingId: string, language: string, batch: readonly BatchItem[]): Record<string, string> | null {
  if (!isRecord(answer) || answer.meeting_id !== meetingId || answer.target_language !== language) return null;
  const translations = answer.translations;
  if (!isRecord(translations)) return null;
  const keys = Object.keys(translations);
  if (keys.length !== batch.length || !batch.every((item) => Object.hasOwn(translations, item.segment_key))) return null;
  for (const key of keys) {
    const text = translations[key];
    if (typeof text !== "string" || text.trim() === "" || text.length > TEXT_LIMIT) return null;
  }
  const persistence = answer.persistence;
  if (!isRecord(persistence) || persistence.schema_version !== 1 || persistence.status !== "durable") return null;
  if (persistence.meeting_id !== meetingId || persistence.target_language !== language) return null;
  const bindings = persistence.bindings;
  if (!Array.isArray(bindings) || bindings.length !== batch.length) return null;
  const bound = batch.every((item, index) => {
    const binding: unknown = bindings[index];
    return (
      isRecord(binding) &&
      binding.segment_key === item.segment_key &&
      binding.revision_number === item.revision_number &&
      binding.start_us === item.start_us &&
      binding.end_us === item.end_us &&
      binding.source_text === item.text &&
      typeof binding.source_sha256 === "string" &&
      SHA256.test(binding.source_sha256)
    );
  });
  return bound ? (translations as Record<string, string>) : null;
}

export function cacheTranslations(cache: TranslationCache, language: string, batch: readonly BatchItem[], translations: Record<string, string>): TranslationCache {
  const entries: Record<string, CachedTranslation> = { ...cache[language] };
  for (const item of batch) {
    const text = translations[item.segment_key];
    if (text === undefined) continue;
    entries[item.segment_key] = { translated_text: text, revision_number: item.revision_number, start_us: item.start_us, end_us: item.end_us, source_text: item.text };
  }
  return { ...cache, [language]: entries };
}

export const speakerText = (segment: AssistantSegment) => (segment.speaker_ids ?? []).join(" + ");

export type SummaryItem = { text: string; evidence: string[] };
export type LiveSummary = { points: SummaryItem[]; decisions: SummaryItem[]; actions: SummaryItem[]; risks: SummaryItem[] };
export const EMPTY_SUMMARY: LiveSummary = { points: [], decisions: [], actions: [], risks: [] };
export const SUMMARY_SECTIONS = ["points", "decisions", "actions", "risks"] as const;

export function summaryWindow(segments: readonly AssistantSegment[]): AssistantSegment[] {
  return segments.slice(-SUMMARY_WINDOW);
}

export function summaryKey(language: string, window: readonly AssistantSegment[], retry: number): string {
  return `${language}:${JSON.stringify(window.map((s) => [s.segment_key, s.text, s.endpoint_detected === true]))}:${retry}`;
}

export const summaryRequestSegments = (window: readonly AssistantSegment[]) =>
  window.map((s) => ({ segment_key: s.segment_key, text: s.text, start_us: s.start_us, speaker: speakerText(s) }));

const isItem = (value: unknown): value is SummaryItem =>
  isRecord(value) &&
  typeof value.text === "string" &&
  Array.isArray(value.evidence) &&
  value.evidence.length > 0 &&
  value.evidence.every((key) => typeof key === "string" && key !== "");

// A summary whose four lists are not all {text, evidence} items, or that is in another language, is refused.
export function checkSummaryAnswer(answer: unknown, language: string): LiveSummary | null {
  if (!isRecord(answer)) return null;
  if (answer.target_language !== undefined && answer.target_language !== language) return null;
  const lists = SUMMARY_SECTIONS.map((name) => answer[name]);
  if (!lists.every((list) => Array.isArray(list) && list.every(isItem))) return null;
  const [points, decisions, actions, risks] = lists as SummaryItem[][];
  return { points: points!, decisions: decisions!, actions: actions!, risks: risks! };
}

export const summaryItemCount = (summary: LiveSummary) => SUMMARY_SECTIONS.reduce((sum, name) => sum + summary[name].length, 0);

const STRIPPED = /[\s\u3000、。,.!?！？:：;；「」『』（）()[\]【】]/g;

export function normaliseForContext(text: string): string {
  return text.normalize("NFKC").replace(STRIPPED, "").toLowerCase();
}

export type ContextReadiness = "waiting_for_speech" | "collecting_context" | "ready";

export function contextReadiness(segments: readonly AssistantSegment[]): ContextReadiness {
  const spoken = segments.filter((segment) => segment.text.trim() !== "");
  if (spoken.length === 0) return "waiting_for_speech";
  const characters = spoken.reduce((sum, segment) => sum + [...normaliseForContext(segment.text)].length, 0);
  return spoken.length >= 3 && characters >= 60 ? "ready" : "collecting_context";
}

// A summary item that only repeats what was said: equal to a segment, nearly contained in one (or one in it), or
// equal to the whole transcript run together.
export function repeatsTranscript(item: string, segments: readonly AssistantSegment[]): boolean {
  const text = normaliseForContext(item);
  const length = [...text].length;
  if (length < 12) return false;
  const normalised = segments.map((segment) => normaliseForContext(segment.text));
  if (normalised.join("") === text) return true;
  return normalised.some((other) => {
    if (other === text) return true;
    const [shorter, longer] = [...other].length <= length ? [other, text] : [text, other];
    return longer.includes(shorter) && [...shorter].length >= 0.78 * [...longer].length;
  });
}
