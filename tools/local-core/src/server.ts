// The HTTP side: the one route table, each handler checks its request and answers from the one store. One reply per
// connection, the connection closed after it, bodies with a length and never chunked.
import { createServer, IncomingMessage, Server, ServerResponse } from "node:http";
import { takeFault, type FaultRule } from "./faults.js";
import { Handler, json, Reply, Request, RouteTable, unauthorized } from "./http.js";
import { bodyKeys } from "./request-shape.js";
import { CONTROL_PATH_PREFIX } from "./routes/control.js";
import { IMPORT_PATH, importFile } from "./routes/import.js";
import { OPEN_API_PATHS, routeTable } from "./routes/table.js";
import { SESSION_HEADER } from "./session.js";
import type { Store } from "./store.js";

interface CompiledRoute {
  method: string;
  segments: string[];
  handler: Handler;
}

function compile(table: RouteTable): CompiledRoute[] {
  return Object.entries(table).map(([key, handler]) => {
    const [method = "", pattern = ""] = key.split(" ", 2);
    return { method, segments: pattern.split("/"), handler };
  });
}

function match(route: CompiledRoute, method: string, segments: string[]): Record<string, string> | undefined {
  if (route.method !== method || route.segments.length !== segments.length) return undefined;
  const params: Record<string, string> = {};
  for (const [index, expected] of route.segments.entries()) {
    const given = segments[index] ?? "";
    if (expected.startsWith(":")) {
      if (given === "") return undefined;
      try {
        params[expected.slice(1)] = decodeURIComponent(given);
      } catch {
        return undefined;
      }
    } else if (expected !== given) return undefined;
  }
  return params;
}

function notFound(): Reply {
  return { status: 404, contentType: "text/plain; charset=utf-8", body: "not found\n" };
}

function route(store: Store, routes: CompiledRoute[], request: Request): Reply {
  const { path } = request;
  if (path.startsWith("/api/") && !OPEN_API_PATHS.has(path) && !store.sessions.acceptsCookie(request.headers.cookie))
    return unauthorized();
  const segments = path.split("/");
  for (const candidate of routes) {
    const params = match(candidate, request.method, segments);
    if (params === undefined) continue;
    const reply = candidate.handler(store, { ...request, params });
    if (reply !== undefined) return reply;
  }
  return path.startsWith("/api/") ? json(404, { detail: "not_found" }) : notFound();
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// What a fault rule makes of the request: the reply to send, or null when the connection is to be dropped.
async function withFault(rule: FaultRule | null, handle: () => Reply | Promise<Reply>): Promise<Reply | null> {
  if (rule === null) return handle();
  const delay = rule.delay_ms ?? 0;
  switch (rule.kind) {
    case "answer":
      await sleep(delay);
      return json(rule.status ?? 500, rule.body ?? null);
    case "delay":
      await sleep(delay);
      return handle();
    case "html":
      await sleep(delay);
      return { status: 200, contentType: "text/html; charset=utf-8", body: "<!doctype html><p>proxy error</p>" };
    case "empty":
      await sleep(delay);
      return { status: 200, contentType: "application/json", body: "" };
    case "extra_member": {
      const reply = await handle();
      try {
        const value: unknown = JSON.parse(reply.body.toString());
        if (typeof value === "object" && value !== null && !Array.isArray(value))
          return { ...reply, body: JSON.stringify({ ...value, unexpected_member: true }) };
      } catch {
        // not JSON: left as it is
      }
      return reply;
    }
    case "commit_then_delay": {
      const reply = await handle();
      await sleep(delay);
      return reply;
    }
    case "commit_then_drop":
      await handle();
      await sleep(delay);
      return null;
  }
}

function send(response: ServerResponse, reply: Reply, cacheControl: string): void {
  if (reply.stream) {
    // The one reply of the stand-in without a length: it lasts until the stream ends it or the client goes.
    response.writeHead(reply.status, { "Content-Type": reply.contentType, "Cache-Control": "no-store", Connection: "close", ...reply.headers });
    response.flushHeaders();
    let ended = false;
    const end = () => {
      if (!ended) {
        ended = true;
        response.end();
      }
    };
    reply.stream(
      (text) => !ended && response.write(text),
      end,
      (listener) => response.on("close", listener),
    );
    return;
  }
  const body = typeof reply.body === "string" ? Buffer.from(reply.body, "utf8") : reply.body;
  response.writeHead(reply.status, {
    "Content-Type": reply.contentType,
    "Content-Length": String(body.length),
    ...(cacheControl === "" ? {} : { "Cache-Control": cacheControl }),
    Connection: "close",
    ...reply.headers,
  });
  response.end(body);
}

// Larger than any request the web UI sends; a bigger body is refused rather than held in memory.
const BODY_LIMIT = 8 << 20;

function readBody(message: IncomingMessage): Promise<Buffer | undefined> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    message.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size <= BODY_LIMIT) chunks.push(chunk);
    });
    message.on("end", () => resolve(size <= BODY_LIMIT ? Buffer.concat(chunks) : undefined));
    message.on("error", reject);
  });
}

export function startServer(store: Store, host: string, port: number): Promise<Server> {
  const routes = compile(routeTable(store.knobs));
  const server = createServer(async (message, response) => {
    // The path as sent, not normalised, so the log shows what came and "/assets/../x" stays outside the assets.
    const [path = "/", query = ""] = (message.url ?? "/").split(/\?(.*)/s, 2);
    let reply: Reply | null;
    let keys: string[] | null = null;
    try {
      // An imported file is streamed to disk by its route, never read into memory here.
      if (message.method === "POST" && path === IMPORT_PATH) {
        const request = { method: "POST", path, query: new URLSearchParams(query), headers: message.headers, body: Buffer.alloc(0), params: {} };
        const fault = takeFault(store.faults, request.method, path);
        const handle = () =>
          store.sessions.acceptsCookie(message.headers.cookie) ? importFile(store, request, message) : (message.resume(), unauthorized());
        reply = await withFault(fault, handle);
      } else {
        const body = await readBody(message);
        const request = {
          method: message.method ?? "",
          path,
          query: new URLSearchParams(query),
          headers: message.headers,
          body: body ?? Buffer.alloc(0),
          params: {},
        };
        keys = bodyKeys(request);
        const fault = path.startsWith(CONTROL_PATH_PREFIX) ? null : takeFault(store.faults, request.method, path);
        reply =
          body === undefined ? json(413, { detail: "request_too_large" }) : await withFault(fault, () => route(store, routes, request));
      }
    } catch (error) {
      reply = json(500, { detail: String(error) });
    }
    // The tests' control calls stay out of the log of what the pages asked.
    if (!path.startsWith(CONTROL_PATH_PREFIX)) {
      store.report.report.requests.push({
        method: message.method ?? "",
        path,
        status: reply?.status ?? 0,
        session_header: message.headers[SESSION_HEADER] !== undefined,
        cookie: message.headers.cookie !== undefined,
        body_keys: keys,
        at_ms: Date.now(),
      });
      // Saved before the reply goes out, so whoever got the answer finds it in the report.
      store.report.save();
    }
    if (reply === null) response.socket?.destroy();
    else send(response, reply, store.knobs.cache_control);
  });
  server.keepAliveTimeout = 0;
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    // IPv4 only: a dual-stack listener would not be the loopback listener the host proves.
    server.listen({ host, port, ipv6Only: false, exclusive: true }, () => resolve(server));
  });
}
