// What the overview and translation tabs compute from the detail alone: the minutes cards, speaker shares, the
// transcription quality, dictionary suggestions and the saved translations grouped by speaker.
import { isRecord, type DisplaySettings } from "../foundation";
import type { MeetingDetail } from "./meeting-detail";
import { needsReview, type TranscriptSegment } from "./transcript-window";

type Switch = keyof DisplaySettings["outputSections"];
export type CardGroup = "summary" | "decisions" | "actions" | "speakers" | "other";

const ALIASES: Array<[Switch, CardGroup, string[]]> = [
  ["summary", "summary", ["overview", "summary", "会議概要", "要約", "サマリー"]],
  ["decisions", "decisions", ["decisions", "decision", "決定事項", "決定"]],
  ["actionItems", "actions", ["tasks", "action_items", "actions", "next_checks", "todo", "対応", "対応事項", "対応候補", "次のアクション", "次回確認事項"]],
  ["speakerSummary", "speakers", ["speaker_summary", "speaker_summaries", "speakers", "発言者別サマリー", "話者別要約", "話者別の要約"]],
  ["timeline", "other", ["timeline", "タイムライン"]],
];

export function sectionKey(key: string): string {
  return key.trim().toLowerCase().replace(/[\s-]+/g, "_");
}

function aliasOf(key: string): [Switch, CardGroup] | null {
  const normal = sectionKey(key);
  const found = ALIASES.find(([, , names]) => names.includes(normal));
  return found ? [found[0], found[1]] : null;
}

export type MinuteItem = { text: string; verified: boolean; assignee: string; due: string; section: string };
export type MinutesSection = { key: string; name: string; items: MinuteItem[] };
export type MinutesCard = { group: CardGroup; sections: MinutesSection[] };

const textOf = (value: unknown) => (typeof value === "string" ? value : "");

function itemOf(value: unknown, section: string): MinuteItem | null {
  if (typeof value === "string") return { text: value, verified: false, assignee: "", due: "", section };
  if (!isRecord(value) || typeof value.text !== "string") return null;
  return { text: value.text, verified: value.verification_state === "verified", assignee: textOf(value.assignee).trim(), due: textOf(value.due_text).trim(), section };
}

function itemsOf(value: unknown, section: string): MinuteItem[] {
  return Array.isArray(value) ? value.flatMap((entry) => itemOf(entry, section) ?? []) : [];
}

export function minutesSections(detail: { structured_minutes?: unknown; minutes?: unknown }): MinutesSection[] {
  const structured = Array.isArray(detail.structured_minutes) ? detail.structured_minutes.filter(isRecord) : [];
  if (structured.length > 0)
    return structured.map((entry) => {
      const key = textOf(entry.canonical_key);
      const name = textOf(entry.display_name) || key;
      return { key, name, items: itemsOf(entry.items, name) };
    });
  const minutes = isRecord(detail.minutes) ? detail.minutes : {};
  return Object.entries(minutes).map(([name, items]) => ({ key: name, name, items: itemsOf(items, name) }));
}

// The shown sections as cards: one per known group in the group's order, one per other section.
export function minutesCards(sections: readonly MinutesSection[], switches: DisplaySettings["outputSections"]): MinutesCard[] {
  const grouped = new Map<CardGroup, MinutesSection[]>();
  const others: MinutesCard[] = [];
  for (const section of sections) {
    const alias = aliasOf(section.key);
    if (alias && !switches[alias[0]]) continue;
    const group = alias?.[1] ?? "other";
    if (group === "other") others.push({ group, sections: [section] });
    else grouped.set(group, [...(grouped.get(group) ?? []), section]);
  }
  const known = (["summary", "decisions", "actions", "speakers"] as const).flatMap((group) => (grouped.has(group) ? [{ group, sections: grouped.get(group)! }] : []));
  return [...known, ...others];
}

export const ITEM_LIMITS: Record<DisplaySettings["summaryLength"], number> = { short: 3, standard: 8, detailed: Number.POSITIVE_INFINITY };

export function cardItems(card: MinutesCard, length: DisplaySettings["summaryLength"]): { shown: MinuteItem[]; total: number; rest: number } {
  const all = card.sections.flatMap((section) => section.items);
  const shown = all.slice(0, ITEM_LIMITS[length]);
  return { shown, total: all.length, rest: all.length - shown.length };
}

export const remainderText = (rest: number) => `残り${rest}件は、カスタマイズの要約表示量を「詳細」にすると表示されます。`;

export type SpeakerShare = { label: string; seconds: number; percent: number; tone: number };

export function speakerShares(segments: readonly Pick<TranscriptSegment, "speaker_label" | "start_us" | "end_us">[]): SpeakerShare[] {
  const totals = new Map<string, number>();
  for (const segment of segments) {
    const label = segment.speaker_label?.trim() ? segment.speaker_label : "話者未確定";
    totals.set(label, (totals.get(label) ?? 0) + Math.max(0, segment.end_us - segment.start_us));
  }
  const sum = [...totals.values()].reduce((total, value) => total + value, 0);
  return [...totals.entries()]
    .sort((left, right) => right[1] - left[1])
    .slice(0, 6)
    .map(([label, us], index) => ({ label, seconds: us / 1_000_000, percent: sum === 0 ? 0 : (us / sum) * 100, tone: index % 4 }));
}

export function transcriptionQuality(segments: readonly TranscriptSegment[]): { confidence: number | null; reviewCount: number } {
  const confidence = segments.length === 0 ? null : Math.round((segments.reduce((total, segment) => total + Math.min(1, Math.max(0, Number(segment.confidence) || 0)), 0) / segments.length) * 100);
  return { confidence, reviewCount: segments.filter((segment) => needsReview(segment)).length };
}

// Dictionary suggestions.

export type Suggestion = { term: string; normal: string; category: "product_service" | "acronym" | "domain_term"; occurrences: number; strong: boolean };

export function normalTerm(text: string): string {
  return text.normalize("NFKC").trim().replace(/\s+/g, " ").toLocaleLowerCase("ja-JP");
}

const SKIPPED = new Set(["AI", "API", "Desktop", "FINAL", "HTTP", "HTTPS", "LIVE", "PC", "TODO", "URL", "Web", "アクション", "オンライン", "サマリー", "スケジュール", "デスクトップ", "プロジェクト", "ミーティング"]);
const WORD = "[A-Z][A-Za-z0-9]*(?:[.+_-][A-Za-z0-9]+)*";
const LATIN = new RegExp(`${WORD}(?:[ \\t]+${WORD})?`, "g");
const KATAKANA = /[ァ-ヶー]{4,}/g;

function latinStrong(word: string): boolean {
  return /[A-Z].*[A-Z]/.test(word) || /[a-z][A-Z]/.test(word) || /[0-9]/.test(word) || /[.+_-]/.test(word);
}

function knownForms(glossary: readonly unknown[]): Set<string> {
  const known = new Set<string>();
  for (const term of glossary) {
    if (!isRecord(term)) continue;
    const forms = [term.canonical, ...(Array.isArray(term.aliases) ? term.aliases : []), ...(Array.isArray(term.misrecognitions) ? term.misrecognitions : [])];
    for (const form of forms) if (typeof form === "string" && normalTerm(form) !== "") known.add(normalTerm(form));
  }
  return known;
}

export function dictionarySuggestions(segments: readonly TranscriptSegment[], glossary: readonly unknown[], dismissed: ReadonlySet<string> = new Set()): Suggestion[] {
  const known = knownForms(glossary);
  const found = new Map<string, Suggestion & { first: number }>();
  const add = (match: string, category: Suggestion["category"], strong: boolean, sequence: number) => {
    const term = match.normalize("NFKC").trim().replace(/\s+/g, " ");
    const normal = normalTerm(term);
    if (normal === "" || known.has(normal) || SKIPPED.has(term)) return;
    const entry = found.get(normal);
    if (entry) {
      entry.occurrences += 1;
      entry.strong ||= strong;
    } else found.set(normal, { term, normal, category, occurrences: 1, strong, first: sequence });
  };
  for (const segment of segments) {
    if (segment.draft || !(segment.confidence >= 0.75) || needsReview(segment)) continue;
    const text = segment.effective_text || segment.text || "";
    for (const [match] of text.matchAll(LATIN)) {
      const words = match.split(/[ \t]+/);
      const category = words.length === 2 ? "product_service" : /^[A-Z0-9.+_-]+$/.test(match) ? "acronym" : "product_service";
      add(match, category, words.some(latinStrong), segment.sequence);
    }
    for (const [match] of text.matchAll(KATAKANA)) add(match, "domain_term", Array.from(match).length >= 6, segment.sequence);
  }
  const ordered = [...found.values()]
    .filter((entry) => entry.strong || entry.occurrences >= 2)
    .sort((left, right) => right.occurrences - left.occurrences || Array.from(right.term).length - Array.from(left.term).length || left.first - right.first);
  const kept: Array<Suggestion & { first: number }> = [];
  for (const [index, entry] of ordered.entries()) if (!ordered.slice(0, index).some((before) => before.normal.includes(entry.normal))) kept.push(entry);
  return kept
    .filter((entry) => !dismissed.has(entry.normal))
    .slice(0, 6)
    .map(({ first: _first, ...entry }) => entry);
}

// Saved translations.

export type TranslationEntry = { key: string; revision: number; startUs: number; endUs: number; text: string; translations: Record<string, string>; speakers: string[] };
export type TranslationGroup = { speakers: string[]; startUs: number; endUs: number; sources: string[]; translations: string[]; count: number };

const LANGUAGE_CODE = /^[A-Za-z0-9_-]{1,35}$/;
const safeAtLeast = (value: unknown, floor: number): value is number => Number.isSafeInteger(value) && (value as number) >= floor;

export function translationEntries(live: unknown): TranslationEntry[] {
  const segments = isRecord(live) && Array.isArray(live.segments) ? live.segments : [];
  const byKey = new Map<string, TranslationEntry>();
  for (const value of segments) {
    if (!isRecord(value) || value.state !== "stable" || typeof value.segment_key !== "string" || value.segment_key.trim() === "") continue;
    if (!safeAtLeast(value.revision_number, 0) || !safeAtLeast(value.start_us, 0) || !safeAtLeast(value.end_us, value.start_us) || typeof value.text !== "string" || !isRecord(value.translations))
      continue;
    const translations: Record<string, string> = {};
    for (const [code, text] of Object.entries(value.translations)) if (LANGUAGE_CODE.test(code) && typeof text === "string" && text.trim() !== "") translations[code] = text.trim();
    if (Object.keys(translations).length === 0) continue;
    const speakers = (Array.isArray(value.speaker_ids) ? value.speaker_ids : []).filter((id): id is string => typeof id === "string" && id.trim() !== "").slice(0, 8);
    const key = value.segment_key.trim();
    const earlier = byKey.get(key);
    if (earlier && earlier.revision > value.revision_number) continue;
    byKey.set(key, { key, revision: value.revision_number, startUs: value.start_us, endUs: value.end_us, text: value.text, translations, speakers });
  }
  return [...byKey.values()].sort((left, right) => left.startUs - right.startUs || (left.key < right.key ? -1 : left.key > right.key ? 1 : 0));
}

export function translationLanguages(entries: readonly TranslationEntry[]): string[] {
  return [...new Set(entries.flatMap((entry) => Object.keys(entry.translations)))].sort((left, right) => left.localeCompare(right, "ja-JP"));
}

export function shownLanguage(languages: readonly string[], chosen: string | null, setting: string): string | null {
  if (chosen !== null && languages.includes(chosen)) return chosen;
  if (languages.includes(setting)) return setting;
  return languages[0] ?? null;
}

// The speakers' numbers: the stored stable order first, then newcomers in order of appearance.
export function speakerNumbers(live: unknown, entries: readonly TranslationEntry[]): Map<string, number> {
  const order = isRecord(live) && Array.isArray(live.stable_speaker_order) ? live.stable_speaker_order : [];
  const numbers = new Map<string, number>();
  for (const id of [...order, ...entries.flatMap((entry) => entry.speakers)])
    if (typeof id === "string" && id.trim() !== "" && !numbers.has(id)) numbers.set(id, numbers.size + 1);
  return numbers;
}

export function speakerLabel(speakers: readonly string[], numbers: ReadonlyMap<string, number>): string {
  return speakers.length === 0 ? "話者未確定" : speakers.map((id) => `話者${numbers.get(id) ?? "?"}`).join("・");
}

const GAP_US = 30_000_000;
const SPAN_US = 120_000_000;
const GROUP_LIMIT = 6;

export function translationGroups(entries: readonly TranslationEntry[], language: string): TranslationGroup[] {
  const groups: TranslationGroup[] = [];
  for (const entry of entries) {
    const translation = entry.translations[language];
    if (translation === undefined) continue;
    const source = entry.text.trim();
    const last = groups.at(-1);
    const joins =
      last !== undefined &&
      entry.speakers.length > 0 &&
      entry.speakers.join("\u0000") === last.speakers.join("\u0000") &&
      entry.startUs >= last.endUs &&
      entry.startUs - last.endUs <= GAP_US &&
      entry.endUs - last.startUs <= SPAN_US &&
      last.count < GROUP_LIMIT;
    if (joins) {
      last.endUs = entry.endUs;
      if (source !== "") last.sources.push(source);
      last.translations.push(translation);
      last.count += 1;
    } else groups.push({ speakers: entry.speakers, startUs: entry.startUs, endUs: entry.endUs, sources: source === "" ? [] : [source], translations: [translation], count: 1 });
  }
  return groups;
}
