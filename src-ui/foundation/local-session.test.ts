import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocalErrorAnswer, LocalResponseParseError, LocalSessionError } from "./local-api";
import { bootstrapLocalSession } from "./local-session";

const TOKEN = "A".repeat(20) + "b-_9".repeat(5) + "xyz"; // 43 characters
const RUNTIME_ID = "0190f3a8-7c1e-7abc-8def-0123456789ab";
const SESSION_TEXT =
  "ローカルセッションを確認できませんでした。この画面を閉じ、ローカルサービスを正規の --open-browser オプションで再起動してください。";

type Route = { status?: number; type?: string; body: unknown };

// A scripted local core: answers by path and records what the page sent.
function localCore(routes: Record<string, Route>) {
  const calls: Array<{ path: string; init: RequestInit; hash: string }> = [];
  const fetch = vi.fn(async (path: string, init: RequestInit = {}) => {
    calls.push({ path, init, hash: window.location.hash });
    const route = routes[path];
    if (!route) return new Response("not found", { status: 404, headers: { "content-type": "text/plain" } });
    const body = typeof route.body === "string" ? route.body : JSON.stringify(route.body);
    return new Response(body, { status: route.status ?? 200, headers: { "content-type": route.type ?? "application/json" } });
  });
  vi.stubGlobal("fetch", fetch);
  return calls;
}

function health(extra: Record<string, unknown> = {}): Route {
  return { body: { status: "ok", workspace_id: "ws-1", runtime_instance_id: RUNTIME_ID, ...extra } };
}

function sessionHeader(init: RequestInit): string | null {
  return new Headers(init.headers).get("x-vornai-session");
}

beforeEach(() => window.history.replaceState(null, "", "/"));
afterEach(() => vi.unstubAllGlobals());

describe("bootstrapLocalSession", () => {
  it("takes the token out of the address before the request and sends it once", async () => {
    window.history.replaceState(null, "", `/notes?ui=1#session=${TOKEN}&page=notes`);
    const hashChanges: string[] = [];
    const onHashChange = () => hashChanges.push(window.location.hash);
    window.addEventListener("hashchange", onHashChange);
    const calls = localCore({ "/api/v1/health": health() });

    const session = await bootstrapLocalSession();
    window.removeEventListener("hashchange", onHashChange);

    expect(session).toEqual({ workspaceId: "ws-1", managedAsr: null, runtimeInstanceId: RUNTIME_ID });
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/notes?ui=1");
    expect(hashChanges).toEqual([""]);
    expect(calls).toHaveLength(1);
    expect(calls[0]!.path).toBe("/api/v1/health");
    expect(calls[0]!.hash).toBe("");
    expect(calls[0]!.init).toMatchObject({ cache: "no-store", credentials: "same-origin" });
    expect(sessionHeader(calls[0]!.init)).toBe(TOKEN);

    await bootstrapLocalSession();
    expect(calls).toHaveLength(2);
    expect(sessionHeader(calls[1]!.init)).toBeNull();
  });

  const malformed: Array<[string, string]> = [
    ["42 characters", "a".repeat(42)],
    ["129 characters", "a".repeat(129)],
    ["a plus sign", "a".repeat(42) + "+"],
    ["a slash", "a".repeat(42) + "/"],
    ["an empty value", ""],
  ];
  it.each(malformed)("refuses a token of %s without any request and still clears the address", async (_name, token) => {
    window.history.replaceState(null, "", `/#page=home&session=${encodeURIComponent(token)}`);
    const calls = localCore({ "/api/v1/health": health() });
    const error = await bootstrapLocalSession().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(LocalSessionError);
    expect((error as Error).message).toBe(SESSION_TEXT);
    expect(calls).toHaveLength(0);
    expect(window.location.href).toBe(`${window.location.origin}/`);
  });

  it("accepts a token of 128 characters", async () => {
    const token = "Z9_-".repeat(32);
    window.history.replaceState(null, "", `/#session=${token}`);
    const calls = localCore({ "/api/v1/health": health() });
    await bootstrapLocalSession();
    expect(sessionHeader(calls[0]!.init)).toBe(token);
  });

  it("shares one opening between callers that arrive together", async () => {
    window.history.replaceState(null, "", `/#session=${TOKEN}`);
    const calls = localCore({ "/api/v1/health": health() });
    const first = bootstrapLocalSession();
    const second = bootstrapLocalSession();
    expect(second).toBe(first);
    await Promise.all([first, second]);
    expect(calls).toHaveLength(1);
    expect(sessionHeader(calls[0]!.init)).toBe(TOKEN);
  });

  it("lets a running opening win over a token that arrives during it", async () => {
    const calls = localCore({ "/api/v1/health": health() });
    const first = bootstrapLocalSession();
    window.history.replaceState(null, "", `/#session=${TOKEN}`);
    const second = bootstrapLocalSession();
    expect(second).toBe(first);
    await second;
    expect(calls).toHaveLength(1);
    expect(sessionHeader(calls[0]!.init)).toBeNull();
    expect(window.location.hash).toBe("");
  });

  it("falls back to the workspace request for the workspace id", async () => {
    const calls = localCore({
      "/api/v1/health": health({ workspace_id: "" }),
      "/api/v1/workspace": { body: { workspace_id: "ws-2" } },
    });
    await expect(bootstrapLocalSession()).resolves.toMatchObject({ workspaceId: "ws-2" });
    expect(calls.map((call) => call.path)).toEqual(["/api/v1/health", "/api/v1/workspace"]);
    expect(calls[1]!.init).toMatchObject({ cache: "no-store", credentials: "same-origin" });
    expect(sessionHeader(calls[1]!.init)).toBeNull();
  });

  const failures: Array<[string, Record<string, Route>, string, unknown]> = [
    ["health as HTML", { "/api/v1/health": { type: "text/html", body: "<html>" } }, "ローカルセッションを開始できませんでした。", LocalResponseParseError],
    ["health with a blank JSON body", { "/api/v1/health": { body: "  " } }, "ローカルセッションを開始できませんでした。", LocalResponseParseError],
    ["health refused", { "/api/v1/health": { status: 401, body: { detail: "valid local session capability required" } } }, SESSION_TEXT, LocalSessionError],
    ["health 503", { "/api/v1/health": { status: 503, body: { detail: "starting" } } }, '{"detail":"starting"}', LocalErrorAnswer],
    ["no workspace id anywhere", { "/api/v1/health": health({ workspace_id: undefined }), "/api/v1/workspace": { body: {} } }, "ローカルセッションを認証できませんでした。", LocalSessionError],
    ["an unreadable workspace answer", { "/api/v1/health": health({ workspace_id: 5 }), "/api/v1/workspace": { type: "text/plain", body: "x" } }, "ローカルセッションを認証できませんでした。", LocalResponseParseError],
    ["a health answer that is a list", { "/api/v1/health": { body: [] }, "/api/v1/workspace": { body: { workspace_id: "ws" } } }, "ローカルサービスの実行識別子を確認できませんでした。", LocalSessionError],
    ["an upper-case runtime id", { "/api/v1/health": health({ runtime_instance_id: RUNTIME_ID.toUpperCase() }) }, "ローカルサービスの実行識別子を確認できませんでした。", LocalSessionError],
    ["no runtime id", { "/api/v1/health": health({ runtime_instance_id: undefined }) }, "ローカルサービスの実行識別子を確認できませんでした。", LocalSessionError],
    ["an invalid managed_asr", { "/api/v1/health": health({ managed_asr: { source: "x" } }) }, "ローカルAIの状態を安全に確認できませんでした。", LocalSessionError],
    ["managed_asr as null", { "/api/v1/health": health({ managed_asr: null }) }, "ローカルAIの状態を安全に確認できませんでした。", LocalSessionError],
  ];
  it.each(failures)("fails on %s with its text", async (_name, routes, text, kind) => {
    localCore(routes);
    const error = await bootstrapLocalSession().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(kind as typeof Error);
    expect((error as Error).message).toBe(text);
  });

  it("keeps a valid managed_asr", async () => {
    const managed = {
      source: "packaged",
      mode: "local",
      configuration_status: "PASS",
      execution_status: "PASS",
      checks: {},
      reasons: [],
    };
    localCore({ "/api/v1/health": health({ managed_asr: managed }) });
    await expect(bootstrapLocalSession()).resolves.toMatchObject({ managedAsr: managed });
  });

  it("runs a fresh opening after a failed one", async () => {
    localCore({ "/api/v1/health": { status: 503, body: { detail: "x" } } });
    await expect(bootstrapLocalSession()).rejects.toThrow();
    localCore({ "/api/v1/health": health() });
    await expect(bootstrapLocalSession()).resolves.toMatchObject({ workspaceId: "ws-1" });
  });

  it("passes a network failure on unchanged", async () => {
    const failure = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(failure)));
    await expect(bootstrapLocalSession()).rejects.toBe(failure);
  });
});
