import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeLocalApi, ok, type ApiAnswer, type FakeLocalApi } from "../test-support/fake-local-api";
import { mergeHidden, mergeOrder } from "./insight-card-layout";
import {
  fetchInsightLayoutScope,
  INSIGHT_CARD_IDS,
  INSIGHT_LAYOUT_TEXTS,
  InsightLayoutPreferencesConflictError,
  InsightLayoutPreferencesScopeError,
  InsightLayoutPreferencesStorageError,
  InsightLayoutPreferencesValidationError,
  insightLayoutKey,
  loadInsightLayout,
  resetInsightLayout,
  saveInsightLayout,
  useInsightLayoutPreferences,
} from "./insight-layout";

const WORKSPACE = "019a2b3c-4d5e-7f60-8a1b-2c3d4e5f6a7b";
const SCOPE = { workspaceId: WORKSPACE, actorScope: "personal-owner-v1" };
const KEY = `vornai.vizez.insight-layout-preferences.v1.${WORKSPACE}.personal-owner-v1`;
const stored = (record: unknown) => window.localStorage.setItem(KEY, typeof record === "string" ? record : JSON.stringify(record));
const DEFAULT_ORDER = [...INSIGHT_CARD_IDS];

beforeEach(() => window.localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("the layout storage", () => {
  it("keys by the encoded workspace and actor, and refuses a blank or long scope", () => {
    expect(insightLayoutKey(SCOPE)).toBe(KEY);
    expect(insightLayoutKey({ workspaceId: "a b", actorScope: "x/y" })).toBe("vornai.vizez.insight-layout-preferences.v1.a%20b.x%2Fy");
    for (const scope of [{ ...SCOPE, workspaceId: " " }, { ...SCOPE, actorScope: "" }, { ...SCOPE, workspaceId: "w".repeat(257) }])
      expect(() => loadInsightLayout(scope)).toThrow(InsightLayoutPreferencesScopeError);
    expect(() => loadInsightLayout({ ...SCOPE, workspaceId: "w".repeat(256) })).not.toThrow();
  });

  it("reads defaults when nothing is stored, and an order normalised", () => {
    expect(loadInsightLayout(SCOPE)).toEqual({ schemaVersion: 1, recordVersion: 0, order: DEFAULT_ORDER, hiddenIds: [], topicTrackerEnabled: false });
    stored({ schemaVersion: 1, recordVersion: 4, order: ["decisions", "nope", "decisions", "meeting-trend"], hiddenIds: ["x", "decisions", "decisions"] });
    const read = loadInsightLayout(SCOPE);
    expect(read.order).toEqual(["decisions", "meeting-trend", ...DEFAULT_ORDER.filter((id) => id !== "decisions" && id !== "meeting-trend")]);
    expect(read.hiddenIds).toEqual(["decisions"]);
    expect(read.topicTrackerEnabled).toBe(false);
  });

  it.each<[string, string]>([
    ["text that is not JSON", "{not json"],
    ["a list", "[]"],
    ["schema version 2", JSON.stringify({ schemaVersion: 2, recordVersion: 1 })],
    ["record version 0", JSON.stringify({ schemaVersion: 1, recordVersion: 0 })],
    ["a fractional version", JSON.stringify({ schemaVersion: 1, recordVersion: 1.5 })],
    ["an order that is no list", JSON.stringify({ schemaVersion: 1, recordVersion: 1, order: "decisions" })],
    ["a switch that is no boolean", JSON.stringify({ schemaVersion: 1, recordVersion: 1, topicTrackerEnabled: "yes" })],
  ])("refuses a stored record of %s", (_name, text) => {
    stored(text);
    expect(() => loadInsightLayout(SCOPE)).toThrow(InsightLayoutPreferencesValidationError);
  });

  it("lets only the first of two saves from one version win", () => {
    stored({ schemaVersion: 1, recordVersion: 3 });
    const first = saveInsightLayout(SCOPE, { order: ["decisions"] }, 3);
    expect(first.recordVersion).toBe(4);
    expect(() => saveInsightLayout(SCOPE, { hiddenIds: ["decisions"] }, 3)).toThrow(InsightLayoutPreferencesConflictError);
    expect(loadInsightLayout(SCOPE)).toEqual(first);
  });

  it.each<[string, unknown, unknown]>([
    ["a negative expected version", {}, -1],
    ["an expected version of 2^53 - 1", {}, Number.MAX_SAFE_INTEGER],
    ["values that are no object", "order", 0],
    ["schema version 2", { schemaVersion: 2 }, 0],
    ["a negative record version", { recordVersion: -1 }, 0],
    ["hidden ids that are no list", { hiddenIds: "decisions" }, 0],
  ])("refuses a save with %s and writes nothing", (_name, values, expected) => {
    expect(() => saveInsightLayout(SCOPE, values, expected)).toThrow(InsightLayoutPreferencesValidationError);
    expect(window.localStorage.getItem(KEY)).toBeNull();
  });

  it("resets a corrupt record from nothing to version 1, but not from a version it never had", () => {
    stored("{corrupt");
    expect(() => resetInsightLayout(SCOPE, 2)).toThrow(InsightLayoutPreferencesValidationError);
    expect(resetInsightLayout(SCOPE, 0)).toEqual({ schemaVersion: 1, recordVersion: 1, order: DEFAULT_ORDER, hiddenIds: [], topicTrackerEnabled: false });
    expect(() => resetInsightLayout(SCOPE, 0)).toThrow(InsightLayoutPreferencesConflictError);
  });

  it("reports a storage that throws as a storage error", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(() => loadInsightLayout(SCOPE)).toThrow(InsightLayoutPreferencesStorageError);
    vi.restoreAllMocks();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveInsightLayout(SCOPE, {}, 0)).toThrow(InsightLayoutPreferencesStorageError);
  });
});

describe("the page's merge into the stored layout", () => {
  const stored = ["processing-status", "topic-trackers", "meeting-trend", "decisions"];
  const current = new Set(["processing-status", "meeting-trend", "decisions"]);
  it("keeps the place of a card not shown now", () => {
    expect(mergeOrder(stored, ["meeting-trend", "processing-status", "decisions"], current)).toEqual(["meeting-trend", "topic-trackers", "processing-status", "decisions"]);
  });
  it("keeps the hidden state of a card not shown now", () => {
    expect(mergeHidden(["topic-trackers", "decisions"], ["meeting-trend"], current)).toEqual(["topic-trackers", "meeting-trend"]);
  });
});

describe("the workspace scope", () => {
  let api: FakeLocalApi;
  afterEach(() => api.uninstall());
  const workspace = (extra: Record<string, unknown> = {}) => ok({ workspace_id: WORKSPACE, name: "個人", kind: "personal", record_version: 1, ...extra });

  it.each<[string, ApiAnswer, string]>([
    ["a personal workspace", workspace(), "scope"],
    ["an upper-case id", workspace({ workspace_id: WORKSPACE.toUpperCase() }), "scope"],
    ["a team workspace", workspace({ kind: "team" }), "workspace_actor_scope_unavailable"],
    ["a version 4 id", workspace({ workspace_id: "3f2b8c1e-9d4a-4b6e-8f1a-2c3d4e5f6a7b" }), "workspace_scope_unavailable"],
    ["an error status", { status: 503, body: { detail: "starting" } }, "workspace_scope_unavailable"],
    ["a text answer", { status: 200, raw: JSON.stringify({ workspace_id: WORKSPACE, kind: "personal" }), contentType: "text/plain" }, "workspace_scope_unavailable"],
    ["a body above 65,536 bytes", { status: 200, raw: JSON.stringify({ workspace_id: WORKSPACE, kind: "personal", pad: "x".repeat(65_536) }) }, "workspace_scope_unavailable"],
    ["a body that is no JSON", { status: 200, raw: "{" }, "workspace_scope_unavailable"],
  ])("from %s is %s", async (_name, answer, kind) => {
    api = installFakeLocalApi({ "GET /api/v1/workspace": answer });
    expect((await fetchInsightLayoutScope()).kind).toBe(kind);
    const init = api.requests[0]?.init;
    expect([init?.cache, init?.credentials, new Headers(init?.headers).get("accept")]).toEqual(["no-store", "same-origin", "application/json"]);
  });

  it("gives two windows' stores a conflict on the second save, with the reloaded layout", async () => {
    api = installFakeLocalApi({ "GET /api/v1/workspace": workspace() });
    stored({ schemaVersion: 1, recordVersion: 3 });
    const first = renderHook(() => useInsightLayoutPreferences());
    const second = renderHook(() => useInsightLayoutPreferences());
    await waitFor(() => expect(first.result.current.ready && second.result.current.ready).toBe(true));
    act(() => first.result.current.saveOrder(["decisions", ...DEFAULT_ORDER.filter((id) => id !== "decisions")]));
    expect(first.result.current.preferences.recordVersion).toBe(4);
    act(() => second.result.current.saveHiddenIds(["meeting-trend"]));
    expect(second.result.current.error).toBe(INSIGHT_LAYOUT_TEXTS.conflict);
    expect(second.result.current.preferences).toMatchObject({ recordVersion: 4, hiddenIds: [] });
    expect(second.result.current.preferences.order[0]).toBe("decisions");
    cleanup();
  });
});
