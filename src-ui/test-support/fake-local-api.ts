// A stand-in for the local core's HTTP API inside component tests: fetch is answered from a table of routes
// ("METHOD /path") and every request is logged with its parsed body. Strict by default: a request no route answers
// gets a 404 and fails the case with its method and path; a case that means to meet a missing route routes it to
// MISSING_ROUTE.
import { afterAll, afterEach, vi } from "vitest";

export type ApiRequest = { method: string; path: string; query: string; body: unknown; init: RequestInit };
export type ApiAnswer = { status?: number; body?: unknown; contentType?: string; raw?: string };
export type ApiHandler = (request: ApiRequest) => ApiAnswer | Promise<ApiAnswer>;
export type ApiTable = Record<string, ApiHandler | ApiAnswer>;

export type FakeLocalApi = {
  requests: ApiRequest[];
  paths: () => string[];
  route: (key: string, answer: ApiHandler | ApiAnswer) => void;
  uninstall: () => void;
};

export const ok = (body: unknown): ApiAnswer => ({ status: 200, body });
export const errorAnswer = (status: number, body: unknown): ApiAnswer => ({ status, body });
// What the local core answers for a path it does not know.
export const MISSING_ROUTE: ApiAnswer = { status: 404, body: { detail: "not_found" } };

// Requests that met no route since the last check, from every fake of this test file.
const unrouted: string[] = [];

// Hands over and forgets the unrouted requests seen so far; the check after each case uses it, and so does the
// fake's own test.
export function takeUnrouted(): string[] {
  return unrouted.splice(0);
}

function failOnUnrouted(when: string): void {
  const seen = takeUnrouted();
  if (seen.length > 0) throw new Error(`the fake local API has no route for ${seen.join(", ")} (${when}); route it in the case, or to MISSING_ROUTE when the case means to meet a missing route`);
}

// Registered when a test file first imports the fake, so it is the file's last after-each hook: it runs once the
// case's own hooks have unmounted the page, and a request an effect made after the last assertion still fails the
// case that caused it. One macrotask first lets an answer already on its way start what follows it.
afterEach(async () => {
  if (!vi.isFakeTimers()) await new Promise((resolve) => setTimeout(resolve, 0));
  failOnUnrouted("during this case");
});
afterAll(() => failOnUnrouted("after the last case of the file"));

// Outside every fake, a request reaches no local core: it is refused as a closed port refuses it, and counted.
const beyondEveryFake = (async (input: RequestInfo | URL, init: RequestInit = {}) => {
  const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url, "http://127.0.0.1:8765");
  unrouted.push(`${(init.method ?? "GET").toUpperCase()} ${url.pathname} after its fake was uninstalled`);
  throw new TypeError("fetch failed");
}) as typeof fetch;
globalThis.fetch = beyondEveryFake;

function responseOf(answer: ApiAnswer): Response {
  const status = answer.status ?? 200;
  const text = answer.raw ?? (answer.body === undefined ? "" : JSON.stringify(answer.body));
  return new Response(status === 204 ? null : text, {
    status,
    headers: { "content-type": answer.contentType ?? "application/json" },
  });
}

export function installFakeLocalApi(table: ApiTable = {}, options: { strict?: boolean } = {}): FakeLocalApi {
  const strict = options.strict ?? true;
  const routes: ApiTable = { ...table };
  const requests: ApiRequest[] = [];
  const original = globalThis.fetch;
  globalThis.fetch = (async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url, "http://127.0.0.1:8765");
    const method = (init.method ?? "GET").toUpperCase();
    let body: unknown = undefined;
    if (typeof init.body === "string") {
      try {
        body = JSON.parse(init.body);
      } catch {
        body = init.body;
      }
    }
    const request: ApiRequest = { method, path: url.pathname, query: url.search, body, init };
    requests.push(request);
    if (init.signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
    const key = `${method} ${url.pathname}`;
    const entry = routes[key];
    if (entry === undefined) {
      if (strict) unrouted.push(key);
      return responseOf(MISSING_ROUTE);
    }
    const answer = typeof entry === "function" ? await entry(request) : entry;
    if (init.signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
    return responseOf(answer);
  }) as typeof fetch;
  return {
    requests,
    paths: () => requests.map((request) => `${request.method} ${request.path}`),
    route: (key, answer) => {
      routes[key] = answer;
    },
    uninstall: () => {
      globalThis.fetch = original;
    },
  };
}
