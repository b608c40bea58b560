// The insight card layout stored per workspace and per person in local storage. Every save names the version it
// started from, so of two windows that saved from one version only the first wins; the second reloads.
import { useCallback, useEffect, useRef, useState } from "react";
import { isRecord, isUuidV7, STORAGE_KEYS } from "../foundation";

export const INSIGHT_CARD_IDS = [
  "processing-status",
  "topic-trackers",
  "meeting-trend",
  "duration-top8",
  "speaker-distribution",
  "title-keywords",
  "decisions",
  "review-summary",
  "data-boundary",
] as const;
export type InsightCardId = (typeof INSIGHT_CARD_IDS)[number];

export type InsightLayoutPreferences = {
  schemaVersion: 1;
  recordVersion: number;
  order: string[];
  hiddenIds: string[];
  topicTrackerEnabled: boolean;
};

export const defaultInsightLayout = (): InsightLayoutPreferences => ({
  schemaVersion: 1,
  recordVersion: 0,
  order: [...INSIGHT_CARD_IDS],
  hiddenIds: [],
  topicTrackerEnabled: false,
});

class InsightLayoutError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}
export class InsightLayoutPreferencesConflictError extends InsightLayoutError {
  override readonly name = "InsightLayoutPreferencesConflictError";
  constructor() {
    super("INSIGHT_LAYOUT_PREFERENCES_CAS_CONFLICT", "インサイトレイアウト設定が別の更新によって変更されました。最新の設定を読み直してください。");
  }
}
export class InsightLayoutPreferencesValidationError extends InsightLayoutError {
  override readonly name = "InsightLayoutPreferencesValidationError";
  constructor() {
    super("INSIGHT_LAYOUT_PREFERENCES_INVALID", "インサイトレイアウト設定を検証できませんでした。");
  }
}
export class InsightLayoutPreferencesScopeError extends InsightLayoutError {
  override readonly name = "InsightLayoutPreferencesScopeError";
  constructor() {
    super("INSIGHT_LAYOUT_PREFERENCES_INVALID_SCOPE", "インサイトレイアウト設定のスコープが不正です。");
  }
}
export class InsightLayoutPreferencesStorageError extends InsightLayoutError {
  override readonly name = "InsightLayoutPreferencesStorageError";
  constructor() {
    super("INSIGHT_LAYOUT_PREFERENCES_STORAGE_ERROR", "インサイトレイアウト設定を保存できませんでした。");
  }
}

export const INSIGHT_LAYOUT_TEXTS = {
  conflict: "別の画面で設定が更新されました。最新の設定を読み直しました。もう一度操作してください。",
  validation: "保存済みのインサイト表示設定を確認できません。初期状態へ戻すと再作成できます。",
  storage: "この端末のインサイト表示設定を読み書きできません。ブラウザの保存設定を確認してください。",
  other: "インサイト表示設定を確認できません。",
  actorScopeUnavailable: "チーム用の個人別表示設定はまだ利用できません。設定は変更せず表示しています。",
  scopeUnavailable: "インサイト表示設定のワークスペースを確認できません。",
} as const;

export function insightLayoutErrorText(error: unknown): string {
  if (error instanceof InsightLayoutPreferencesConflictError) return INSIGHT_LAYOUT_TEXTS.conflict;
  if (error instanceof InsightLayoutPreferencesValidationError) return INSIGHT_LAYOUT_TEXTS.validation;
  if (error instanceof InsightLayoutPreferencesStorageError) return INSIGHT_LAYOUT_TEXTS.storage;
  return INSIGHT_LAYOUT_TEXTS.other;
}

export type InsightLayoutScope = { workspaceId: string; actorScope: string };
export const PERSONAL_ACTOR_SCOPE = "personal-owner-v1";

const SCOPE_LIMIT = 256;
const validScopePart = (text: unknown): text is string => typeof text === "string" && text.trim() !== "" && text.length <= SCOPE_LIMIT;

export function insightLayoutKey(scope: InsightLayoutScope): string {
  if (!validScopePart(scope.workspaceId) || !validScopePart(scope.actorScope)) throw new InsightLayoutPreferencesScopeError();
  return `${STORAGE_KEYS.insightLayoutPreferences}.${encodeURIComponent(scope.workspaceId)}.${encodeURIComponent(scope.actorScope)}`;
}

const isCardId = (id: unknown): id is InsightCardId => (INSIGHT_CARD_IDS as readonly unknown[]).includes(id);

export function normaliseHidden(ids: readonly unknown[]): string[] {
  const kept: string[] = [];
  for (const id of ids) if (isCardId(id) && !kept.includes(id)) kept.push(id);
  return kept;
}

// Known ids in their stored order without repeats, then the missing ones in default order.
export function normaliseOrder(ids: readonly unknown[]): string[] {
  const kept = normaliseHidden(ids);
  return [...kept, ...INSIGHT_CARD_IDS.filter((id) => !kept.includes(id))];
}

const optionalList = (value: unknown) => value === undefined || Array.isArray(value);
const optionalBoolean = (value: unknown) => value === undefined || typeof value === "boolean";
const MAX_EXPECTED = Number.MAX_SAFE_INTEGER - 1;

function readStored(key: string): InsightLayoutPreferences | null {
  let text: string | null;
  try {
    if (!window.localStorage) throw new Error("no local storage");
    text = window.localStorage.getItem(key);
  } catch {
    throw new InsightLayoutPreferencesStorageError();
  }
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new InsightLayoutPreferencesValidationError();
  }
  if (
    !isRecord(value) ||
    value.schemaVersion !== 1 ||
    !Number.isSafeInteger(value.recordVersion) ||
    (value.recordVersion as number) < 1 ||
    !optionalList(value.order) ||
    !optionalList(value.hiddenIds) ||
    !optionalBoolean(value.topicTrackerEnabled)
  )
    throw new InsightLayoutPreferencesValidationError();
  return {
    schemaVersion: 1,
    recordVersion: value.recordVersion as number,
    order: normaliseOrder((value.order as unknown[] | undefined) ?? []),
    hiddenIds: normaliseHidden((value.hiddenIds as unknown[] | undefined) ?? []),
    topicTrackerEnabled: value.topicTrackerEnabled === true,
  };
}

function write(key: string, record: InsightLayoutPreferences): InsightLayoutPreferences {
  try {
    if (!window.localStorage) throw new Error("no local storage");
    window.localStorage.setItem(key, JSON.stringify(record));
  } catch {
    throw new InsightLayoutPreferencesStorageError();
  }
  return record;
}

function checkExpected(expected: unknown): number {
  if (!Number.isSafeInteger(expected) || (expected as number) < 0 || (expected as number) > MAX_EXPECTED) throw new InsightLayoutPreferencesValidationError();
  return expected as number;
}

export function loadInsightLayout(scope: InsightLayoutScope): InsightLayoutPreferences {
  return readStored(insightLayoutKey(scope)) ?? defaultInsightLayout();
}

export function saveInsightLayout(scope: InsightLayoutScope, values: unknown, expectedVersion: unknown): InsightLayoutPreferences {
  const key = insightLayoutKey(scope);
  const expected = checkExpected(expectedVersion);
  if (
    !isRecord(values) ||
    !(values.schemaVersion === undefined || values.schemaVersion === 1) ||
    !(values.recordVersion === undefined || values.recordVersion === null || (Number.isSafeInteger(values.recordVersion) && (values.recordVersion as number) >= 0)) ||
    !optionalList(values.order) ||
    !optionalList(values.hiddenIds) ||
    !optionalBoolean(values.topicTrackerEnabled)
  )
    throw new InsightLayoutPreferencesValidationError();
  const stored = readStored(key);
  if ((stored?.recordVersion ?? 0) !== expected) throw new InsightLayoutPreferencesConflictError();
  return write(key, {
    schemaVersion: 1,
    recordVersion: expected + 1,
    order: normaliseOrder((values.order as unknown[] | undefined) ?? []),
    hiddenIds: normaliseHidden((values.hiddenIds as unknown[] | undefined) ?? []),
    topicTrackerEnabled: values.topicTrackerEnabled === true,
  });
}

export function resetInsightLayout(scope: InsightLayoutScope, expectedVersion: unknown): InsightLayoutPreferences {
  const key = insightLayoutKey(scope);
  const expected = checkExpected(expectedVersion);
  let storedVersion: number;
  try {
    storedVersion = readStored(key)?.recordVersion ?? 0;
  } catch (error) {
    // A corrupt record is what a reset from nothing repairs; a storage that refuses stays an error.
    if (!(error instanceof InsightLayoutPreferencesValidationError) || expected !== 0) throw error;
    storedVersion = 0;
  }
  if (storedVersion !== expected) throw new InsightLayoutPreferencesConflictError();
  return write(key, { ...defaultInsightLayout(), recordVersion: expected + 1 });
}

// --- the workspace scope ----------------------------------------------------------------------------------------

export type ScopeOutcome = { kind: "scope"; scope: InsightLayoutScope } | { kind: "workspace_scope_unavailable" } | { kind: "workspace_actor_scope_unavailable" };

const BODY_LIMIT = 65_536;
const UUID_TEXT = (value: unknown): value is string => typeof value === "string" && isUuidV7(value.toLowerCase());

export async function fetchInsightLayoutScope(signal?: AbortSignal): Promise<ScopeOutcome> {
  const unavailable = { kind: "workspace_scope_unavailable" } as const;
  try {
    const response = await fetch("/api/v1/workspace", { cache: "no-store", credentials: "same-origin", headers: { Accept: "application/json" }, signal });
    if (!response.ok || !(response.headers.get("content-type") ?? "").toLowerCase().includes("application/json")) return unavailable;
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.byteLength > BODY_LIMIT) return unavailable;
    const value: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    if (!isRecord(value) || !UUID_TEXT(value.workspace_id)) return unavailable;
    if (value.kind !== "personal") return { kind: "workspace_actor_scope_unavailable" };
    return { kind: "scope", scope: { workspaceId: value.workspace_id, actorScope: PERSONAL_ACTOR_SCOPE } };
  } catch (error) {
    if (signal?.aborted) throw error;
    return unavailable;
  }
}

// --- the store ----------------------------------------------------------------------------------------------------

export type InsightLayoutPreferencesStore = {
  preferences: InsightLayoutPreferences;
  ready: boolean;
  recoverable: boolean;
  error: string;
  saveOrder: (order: string[]) => void;
  saveHiddenIds: (hiddenIds: string[]) => void;
  setTopicTrackerEnabled: (enabled: boolean) => void;
  reset: () => void;
};

type StoreState = { preferences: InsightLayoutPreferences; ready: boolean; recoverable: boolean; error: string };

export function useInsightLayoutPreferences(): InsightLayoutPreferencesStore {
  const [state, setState] = useState<StoreState>({ preferences: defaultInsightLayout(), ready: false, recoverable: false, error: "" });
  const [scope, setScope] = useState<InsightLayoutScope | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;

  const load = useCallback((from: InsightLayoutScope, error = "") => {
    try {
      setState({ preferences: loadInsightLayout(from), ready: true, recoverable: false, error });
    } catch (failure) {
      setState((current) => ({ ...current, ready: false, recoverable: failure instanceof InsightLayoutPreferencesValidationError, error: insightLayoutErrorText(failure) }));
    }
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    void fetchInsightLayoutScope(controller.signal)
      .then((outcome) => {
        if (controller.signal.aborted) return;
        if (outcome.kind === "scope") {
          setScope(outcome.scope);
          load(outcome.scope);
        } else {
          const error = outcome.kind === "workspace_actor_scope_unavailable" ? INSIGHT_LAYOUT_TEXTS.actorScopeUnavailable : INSIGHT_LAYOUT_TEXTS.scopeUnavailable;
          setState((current) => ({ ...current, ready: false, recoverable: false, error }));
        }
      })
      .catch(() => {});
    return () => controller.abort();
  }, [load]);

  useEffect(() => {
    if (!scope) return;
    // Fired only for changes made by other windows of this origin.
    const onStorage = () => load(scope);
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [scope, load]);

  const save = useCallback(
    (change: Partial<InsightLayoutPreferences>) => {
      const current = stateRef.current;
      if (!scope || !current.ready) return;
      try {
        const saved = saveInsightLayout(scope, { ...current.preferences, ...change }, current.preferences.recordVersion);
        setState({ preferences: saved, ready: true, recoverable: false, error: "" });
      } catch (failure) {
        if (failure instanceof InsightLayoutPreferencesConflictError) load(scope, INSIGHT_LAYOUT_TEXTS.conflict);
        else setState((now) => ({ ...now, error: insightLayoutErrorText(failure) }));
      }
    },
    [scope, load],
  );

  const reset = useCallback(() => {
    const current = stateRef.current;
    if (!scope || !(current.ready || current.recoverable)) return;
    try {
      const saved = resetInsightLayout(scope, current.ready ? current.preferences.recordVersion : 0);
      setState({ preferences: saved, ready: true, recoverable: false, error: "" });
    } catch (failure) {
      if (failure instanceof InsightLayoutPreferencesConflictError) load(scope, INSIGHT_LAYOUT_TEXTS.conflict);
      else setState((now) => ({ ...now, error: insightLayoutErrorText(failure) }));
    }
  }, [scope, load]);

  return {
    ...state,
    saveOrder: useCallback((order: string[]) => save({ order }), [save]),
    saveHiddenIds: useCallback((hiddenIds: string[]) => save({ hiddenIds }), [save]),
    setTopicTrackerEnabled: useCallback((enabled: boolean) => save({ topicTrackerEnabled: enabled }), [save]),
    reset,
  };
}
