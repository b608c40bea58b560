// The workspace-wide search: the answer check and the debounced request, in which only the newest query's answer
// ever lands.
import { useEffect, useState } from "react";
import { characterCount, isAbortError, isOneOf, isRecord, readLocalJson } from "../foundation";

export const GLOBAL_SEARCH_FAILED = "検索結果を取得できませんでした。もう一度お試しください。";
export const GLOBAL_SEARCH_DELAY_MS = 180;
export const GLOBAL_SEARCH_LIMIT = 100;

const KINDS = ["note", "project", "participant", "topic"] as const;
export type GlobalSearchKind = (typeof KINDS)[number];
export const SEARCH_KIND_LABELS: Record<GlobalSearchKind, string> = { note: "ノート", project: "プロジェクト", participant: "参加者", topic: "トピック" };

export type GlobalSearchItem = {
  kind: GlobalSearchKind;
  id: string;
  title: string;
  subtitle?: string;
  meeting_id?: string;
  revision_id?: string;
  segment_id?: string;
  sequence?: number;
  start_us?: number;
  end_us?: number;
};
export type GlobalSearchResult = { items: GlobalSearchItem[]; truncated: boolean };

const textWithin = (value: unknown, least: number, most: number): value is string =>
  typeof value === "string" && characterCount(value) >= least && characterCount(value) <= most;
const position = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;

function checkItem(value: unknown): GlobalSearchItem | null {
  if (!isRecord(value) || !isOneOf(value.kind, KINDS) || !textWithin(value.id, 1, 512) || !textWithin(value.title, 1, 2_000)) return null;
  const item: GlobalSearchItem = { kind: value.kind, id: value.id, title: value.title };
  if (value.subtitle !== undefined) {
    if (!textWithin(value.subtitle, 0, 2_000)) return null;
    item.subtitle = value.subtitle;
  }
  for (const key of ["meeting_id", "revision_id", "segment_id"] as const) {
    if (value[key] === undefined) continue;
    if (!textWithin(value[key], 0, 512)) return null;
    item[key] = value[key] as string;
  }
  for (const key of ["sequence", "start_us", "end_us"] as const) {
    if (value[key] === undefined) continue;
    if (!position(value[key])) return null;
    item[key] = value[key] as number;
  }
  return item;
}

// One bad item refuses the whole answer; more items than the page shows count as truncated.
export function checkGlobalSearchAnswer(value: unknown): GlobalSearchResult | null {
  if (!isRecord(value) || value.processing_route !== "local" || typeof value.truncated !== "boolean" || !Array.isArray(value.items)) return null;
  const items: GlobalSearchItem[] = [];
  for (const entry of value.items) {
    const item = checkItem(entry);
    if (!item) return null;
    items.push(item);
  }
  return { items: items.slice(0, GLOBAL_SEARCH_LIMIT), truncated: value.truncated || items.length > GLOBAL_SEARCH_LIMIT };
}

export async function requestGlobalSearch(query: string, signal: AbortSignal): Promise<GlobalSearchResult> {
  const response = await fetch("/api/v1/global-search", {
    method: "POST",
    credentials: "same-origin",
    cache: "no-store",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ query, limit: GLOBAL_SEARCH_LIMIT }),
    signal,
  });
  const checked = checkGlobalSearchAnswer(await readLocalJson(response, GLOBAL_SEARCH_FAILED));
  if (!checked) throw new Error(GLOBAL_SEARCH_FAILED);
  return checked;
}

export type GlobalSearchState = { items: GlobalSearchItem[]; loading: boolean; error: string; truncated: boolean };
const EMPTY: GlobalSearchState = { items: [], loading: false, error: "", truncated: false };

// Each query change cancels the waiting timer and the request in flight, so typing sends only the last query; the
// clean-up's flag keeps a late answer of an earlier query off the results. Results are kept with the query they
// answer, so a new query shows none of the old ones, not even for the render before its effect runs.
export function useGlobalSearch(query: string): GlobalSearchState {
  const [state, setState] = useState<{ query: string } & GlobalSearchState>({ query: "", ...EMPTY });
  useEffect(() => {
    const trimmed = query.trim();
    if (trimmed === "") return;
    let current = true;
    const controller = new AbortController();
    const timer = setTimeout(() => {
      requestGlobalSearch(trimmed, controller.signal).then(
        (result) => current && setState({ query, items: result.items, truncated: result.truncated, loading: false, error: "" }),
        (error) => current && !isAbortError(error) && setState({ query, ...EMPTY, error: GLOBAL_SEARCH_FAILED }),
      );
    }, GLOBAL_SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
      controller.abort();
    };
  }, [query]);
  if (query.trim() === "") return EMPTY;
  if (state.query !== query) return { ...EMPTY, loading: true };
  const { items, loading, error, truncated } = state;
  return { items, loading, error, truncated };
}
