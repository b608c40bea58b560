import { afterEach, describe, expect, it, vi } from "vitest";
import {
  LOCAL_API_FALLBACK_TEXT,
  LocalErrorAnswer,
  LocalResponseParseError,
  LocalSessionError,
  localApiRequest,
  localApiRequestWithin,
  readLocalJson,
} from "./local-api";
import { isAbortError } from "./local-errors";

const FALLBACK = "読めませんでした。";
const BROWSER_SESSION_TEXT =
  "ローカルセッションを確認できませんでした。この画面を閉じ、ローカルサービスを正規の --open-browser オプションで再起動してください。";

function answer(status: number, body: string, contentType?: string): Response {
  return new Response(status === 204 ? null : body, { status, headers: contentType ? { "content-type": contentType } : {} });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete window.__VORNAI_DESKTOP__;
});

describe("readLocalJson", () => {
  const accepted: Array<[string, Response, unknown]> = [
    ["plain JSON", answer(200, '{"a":1}', "application/json"), { a: 1 }],
    ["JSON with charset", answer(200, "[1]", "application/json; charset=utf-8"), [1]],
    ["+json subtype with charset", answer(201, '"x"', "application/problem+json;charset=UTF-8"), "x"],
    ["upper-case type", answer(299, "null", "Application/JSON"), null],
  ];
  it.each(accepted)("accepts %s", async (_name, response, expected) => {
    await expect(readLocalJson(response, FALLBACK)).resolves.toEqual(expected);
  });

  const unreadable: Array<[string, Response]> = [
    ["text/html", answer(200, '{"a":1}', "text/html")],
    ["no content type", answer(200, '{"a":1}')],
    ["a type that only contains json", answer(200, '{"a":1}', "application/jsonp")],
    ["text/json", answer(200, '{"a":1}', "text/json")],
    ["empty body", answer(200, "", "application/json")],
    ["blank body", answer(200, " \n\t", "application/json")],
    ["malformed JSON", answer(200, "{a:1}", "application/json")],
    ["an error status with an HTML body", answer(500, "<h1>oops</h1>", "text/html")],
  ];
  it.each(unreadable)("refuses %s with the caller's text", async (_name, response) => {
    const error = await readLocalJson(response, FALLBACK).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(LocalResponseParseError);
    expect((error as Error).name).toBe("LocalResponseParseError");
    expect((error as Error).message).toBe(FALLBACK);
  });

  it("turns 401 into the session error whatever the body", async () => {
    for (const response of [answer(401, "<html>", "text/html"), answer(401, '{"detail":"x"}', "application/json")]) {
      const error = await readLocalJson(response, FALLBACK).catch((e: unknown) => e);
      expect(error).toBeInstanceOf(LocalSessionError);
      expect((error as Error).message).toBe(BROWSER_SESSION_TEXT);
    }
  });

  it("uses the desktop wording of the session error inside the desktop program", async () => {
    window.__VORNAI_DESKTOP__ = { version: 1, invoke: vi.fn(), listen: vi.fn(), unlisten: vi.fn() };
    const error = await readLocalJson(answer(401, ""), FALLBACK).catch((e: unknown) => e);
    expect((error as Error).message).toBe(
      "ローカルセッションを確認できませんでした。VornAI Daruv デスクトップアプリをいったん終了し、デスクトップアプリから再起動してください。",
    );
  });

  it("fails an error answer with its JSON text", async () => {
    const error = await readLocalJson(answer(503, '{ "detail" : {"code":"busy"} }', "application/json"), FALLBACK).catch(
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(LocalErrorAnswer);
    expect((error as Error).message).toBe('{"detail":{"code":"busy"}}');
    expect((error as LocalErrorAnswer).status).toBe(503);
  });
});

describe("localApiRequest", () => {
  it("sends on the page's origin with its credentials, uncached, with the JSON header the caller may override", async () => {
    const fetch = vi.fn(async (_path: string, _init?: RequestInit) => answer(200, "{}", "application/json"));
    vi.stubGlobal("fetch", fetch);
    await localApiRequest("/api/v1/meetings", {
      method: "POST",
      body: "{}",
      credentials: "include",
      cache: "default",
      headers: { "Content-Type": "application/merge-patch+json", "x-extra": "1" },
    });
    const [path, init] = fetch.mock.calls[0]!;
    expect(path).toBe("/api/v1/meetings");
    expect(init).toMatchObject({ method: "POST", body: "{}", credentials: "same-origin", cache: "no-store" });
    const headers = init!.headers as Headers;
    expect(headers.get("content-type")).toBe("application/merge-patch+json");
    expect(headers.get("x-extra")).toBe("1");
  });

  it("reads the answer with the general fallback text and passes a network failure on", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => answer(200, "oops", "text/plain")));
    await expect(localApiRequest("/api/v1/x")).rejects.toThrow(LOCAL_API_FALLBACK_TEXT);
    const failure = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(failure)));
    await expect(localApiRequest("/api/v1/x")).rejects.toBe(failure);
  });
});

describe("localApiRequestWithin", () => {
  // A fetch that settles only when its signal aborts, like a request to a stalled local core.
  function stalledFetch() {
    const signals: AbortSignal[] = [];
    const fetch = vi.fn((_path: string, init?: RequestInit) => {
      const signal = init!.signal!;
      signals.push(signal);
      return new Promise<Response>((_resolve, reject) => {
        if (signal.aborted) reject(signal.reason);
        signal.addEventListener("abort", () => reject(signal.reason));
      });
    });
    vi.stubGlobal("fetch", fetch);
    return signals;
  }

  it("aborts when the deadline passes", async () => {
    vi.useFakeTimers();
    const signals = stalledFetch();
    const request = localApiRequestWithin("/api/v1/x", {}, 5_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(signals[0]!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(isAbortError(await request)).toBe(true);
  });

  it("follows the caller's signal, also one aborted before the call", async () => {
    stalledFetch();
    const early = new AbortController();
    early.abort(new Error("left the page"));
    await expect(localApiRequestWithin("/api/v1/x", { signal: early.signal }, 5_000)).rejects.toThrow("left the page");

    const late = new AbortController();
    const request = localApiRequestWithin("/api/v1/x", { signal: late.signal }, 5_000);
    late.abort(new Error("newer view"));
    await expect(request).rejects.toThrow("newer view");
  });

  it("clears its timer and lets go of the caller's signal once settled", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("fetch", vi.fn(async () => answer(200, '{"ok":true}', "application/json")));
    const caller = new AbortController();
    const remove = vi.spyOn(caller.signal, "removeEventListener");
    await expect(localApiRequestWithin("/api/v1/x", { signal: caller.signal }, 5_000)).resolves.toEqual({ ok: true });
    expect(vi.getTimerCount()).toBe(0);
    expect(remove).toHaveBeenCalledWith("abort", expect.any(Function));
  });
});
