// A stand-in for the local core's HTTP API inside component tests: fetch is answered from a table of routes
// ("METHOD /path"), every request is logged with its parsed body, and an unknown route answers 404.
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

function responseOf(answer: ApiAnswer): Response {
  const status = answer.status ?? 200;
  const text = answer.raw ?? (answer.body === undefined ? "" : JSON.stringify(answer.body));
  return new Response(status === 204 ? null : text, {
    status,
    headers: { "content-type": answer.contentType ?? "application/json" },
  });
}

export function installFakeLocalApi(table: ApiTable = {}): FakeLocalApi {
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
    const entry = routes[`${method} ${url.pathname}`];
    if (entry === undefined) return responseOf({ status: 404, body: { detail: "not_found" } });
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
