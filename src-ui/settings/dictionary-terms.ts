// The dictionary page's view of the glossary: terms read from the shell's list, the filter, the three sorts, the
// pages and the labels.
import { isRecord } from "../foundation";
import { DICTIONARY_CATEGORIES, type DictionaryCategory } from "./dictionary-csv";

export type DictionaryTerm = {
  glossary_term_id: string;
  canonical: string;
  reading: string;
  category?: string;
  priority?: number;
  approved: boolean;
  aliases: string[];
  misrecognitions: string[];
  updated_at?: string;
  version: number;
};

export const CATEGORY_LABELS: Record<DictionaryCategory, string> = {
  person: "人名",
  organization: "会社名",
  product_service: "サービス名",
  domain_term: "専門用語",
  other: "その他",
};
export type CategoryFilter = "all" | DictionaryCategory;
export const CATEGORY_FILTERS: Array<[CategoryFilter, string]> = [["all", "すべて"], ...DICTIONARY_CATEGORIES.map((id): [CategoryFilter, string] => [id, CATEGORY_LABELS[id]])];

export type DictionarySort = "updated" | "canonical" | "priority";
export const SORTS: Array<[DictionarySort, string]> = [
  ["updated", "更新が新しい順"],
  ["canonical", "正式表記順"],
  ["priority", "優先度順"],
];
export const PAGE_SIZE = 20;
export const DEFAULT_PRIORITY = 0.5;

const texts = (value: unknown): value is string[] => Array.isArray(value) && value.every((entry) => typeof entry === "string");

// A list entry the page can show and change; anything else is left out of the page rather than shown half.
export function readDictionaryTerm(value: unknown): DictionaryTerm | null {
  if (!isRecord(value)) return null;
  const { glossary_term_id, canonical, reading, category, priority, approved, aliases, misrecognitions, updated_at, version } = value;
  if (typeof glossary_term_id !== "string" || glossary_term_id === "" || typeof canonical !== "string" || typeof reading !== "string") return null;
  if (typeof approved !== "boolean" || !texts(aliases) || !texts(misrecognitions) || !Number.isSafeInteger(version)) return null;
  if (category !== undefined && typeof category !== "string") return null;
  if (priority !== undefined && (typeof priority !== "number" || !Number.isFinite(priority))) return null;
  if (updated_at !== undefined && updated_at !== null && typeof updated_at !== "string") return null;
  return {
    glossary_term_id,
    canonical,
    reading,
    ...(category === undefined ? {} : { category }),
    ...(priority === undefined ? {} : { priority }),
    approved,
    aliases: [...aliases],
    misrecognitions: [...misrecognitions],
    ...(typeof updated_at === "string" ? { updated_at } : {}),
    version: version as number,
  };
}

export function categoryLabel(category: string | undefined): string {
  return CATEGORY_LABELS[(category ?? "domain_term") as DictionaryCategory] ?? CATEGORY_LABELS.domain_term;
}

export function priorityBadge(priority: number | undefined): { label: string; style: "high" | "medium" } {
  const value = priority ?? DEFAULT_PRIORITY;
  if (value >= 0.75) return { label: "高", style: "high" };
  return { label: value >= 0.4 ? "中" : "低", style: "medium" };
}

const dateFormat = new Intl.DateTimeFormat("ja-JP", { year: "numeric", month: "2-digit", day: "2-digit" });
const time = (text: string | undefined) => {
  const value = text === undefined ? Number.NaN : Date.parse(text);
  return Number.isNaN(value) ? 0 : value;
};

export function updatedLabel(text: string | undefined): string {
  const value = text === undefined ? Number.NaN : Date.parse(text);
  return Number.isNaN(value) ? "未記録" : dateFormat.format(value);
}

const collator = new Intl.Collator("ja");

export function filterTerms(terms: readonly DictionaryTerm[], search: string, category: CategoryFilter): DictionaryTerm[] {
  const needle = search.trim().toLowerCase();
  return terms.filter((term) => {
    if (category !== "all" && (term.category ?? "domain_term") !== category) return false;
    if (needle === "") return true;
    return [term.canonical, term.reading, ...term.aliases, ...term.misrecognitions].join(" ").toLowerCase().includes(needle);
  });
}

export function sortTerms(terms: readonly DictionaryTerm[], sort: DictionarySort): DictionaryTerm[] {
  const byCanonical = (a: DictionaryTerm, b: DictionaryTerm) => collator.compare(a.canonical, b.canonical);
  const order: Record<DictionarySort, (a: DictionaryTerm, b: DictionaryTerm) => number> = {
    updated: (a, b) => time(b.updated_at) - time(a.updated_at) || byCanonical(a, b),
    canonical: byCanonical,
    priority: (a, b) => (b.priority ?? DEFAULT_PRIORITY) - (a.priority ?? DEFAULT_PRIORITY) || byCanonical(a, b),
  };
  return [...terms].sort(order[sort]);
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}
