// The HTTP side: one route table, each handler checks its request and answers from the one store. One reply per
// connection, the connection closed after it, bodies with a length and never chunked.
import { readFileSync } from "node:fs";
import { createServer, IncomingHttpHeaders, IncomingMessage, Server, ServerResponse } from "node:http";
import { join } from "node:path";
import type { Fixtures } from "./fixtures.js";
import type { Knobs } from "./knobs.js";
import type { ReportWriter } from "./report.js";
import { SESSION_COOKIE, SESSION_HEADER, Sessions } from "./session.js";

export interface Store {
  knobs: Knobs;
  sessions: Sessions;
  report: ReportWriter;
  fixtures: Fixtures;
  runtimeInstanceId: string;
  listeningSince: number;
  webFolder: string;
  // Called once a healthy answer to the token has gone out.
  afterHealthy?: () => void;
}

// A request as the handlers see it: the body read in full, the path's ":name" segments in params.
export interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  body: Buffer;
  params: Record<string, string>;
}

export interface Reply {
  status: number;
  contentType: string;
  body: string;
  headers?: Record<string, string>;
}

const FALLBACK_PAGE =
  "<!doctype html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>VornAI Daruv</title></head>" +
  "<body><div id=\"root\"></div></body></html>\n";

export function json(status: number, value: unknown, contentType = "application/json"): Reply {
  return { status, contentType, body: JSON.stringify(value) };
}

function unauthorized(): Reply {
  return json(401, { detail: "valid local session capability required" });
}

function health(store: Store, request: Request): Reply {
  const { knobs, sessions } = store;
  if (Date.now() - store.listeningSince < knobs.starting_ms)
    return json(503, { status: "starting" }, knobs.starting_content_type);
  const header = request.headers[SESSION_HEADER];
  const headers: Record<string, string> = {};
  if (typeof header === "string" && sessions.acceptsToken(header)) {
    headers["Set-Cookie"] = `${SESSION_COOKIE}=${sessions.open()}; Path=/; HttpOnly; SameSite=Strict`;
    if (store.afterHealthy !== undefined) setImmediate(store.afterHealthy);
  } else if (header !== undefined || !sessions.acceptsCookie(request.headers.cookie)) {
    return unauthorized();
  }
  const reply = json(
    200,
    {
      status: "ok",
      scope: "loopback_only",
      session_auth: "required",
      workspace_id: knobs.workspace_id,
      runtime_instance_id: store.runtimeInstanceId,
    },
    knobs.health_content_type,
  );
  return { ...reply, headers };
}

// The desktop program's page policy, which the local core puts on the web UI it serves.
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:8765; " +
  "media-src 'self' http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src 'self'; frame-src 'none'; " +
  "object-src 'none'; base-uri 'none'; form-action 'self'";

function page(store: Store): Reply {
  let body = FALLBACK_PAGE;
  try {
    body = readFileSync(join(store.webFolder, "index.html"), "utf8");
  } catch {
    // no built web UI beside the stand-in: the fallback page
  }
  return {
    status: 200,
    contentType: "text/html; charset=utf-8",
    body,
    headers: { "Content-Security-Policy": CONTENT_SECURITY_POLICY },
  };
}

const ASSET_TYPES: Record<string, string> = {
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

// The built web UI's assets: one plain file name under /assets/, nothing that could leave the folder.
function asset(store: Store, { path }: Request): Reply | undefined {
  const name = path.slice("/assets/".length);
  const type = ASSET_TYPES[name.slice(name.lastIndexOf("."))];
  if (!/^[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(name) || type === undefined) return undefined;
  try {
    return { status: 200, contentType: type, body: readFileSync(join(store.webFolder, "assets", name), "utf8") };
  } catch {
    return undefined;
  }
}

export function badRequest(message: string): Reply {
  return json(400, { detail: { code: "invalid_request", message } });
}

// A JSON body as the web UI sends it: the JSON content type and one parsable JSON value.
export function jsonBody(request: Request): { ok: true; value: unknown } | { ok: false; reply: Reply } {
  const type = String(request.headers["content-type"] ?? "").split(";", 1)[0]?.trim().toLowerCase() ?? "";
  if (type !== "application/json" && !/^application\/[a-z0-9.+-]+\+json$/.test(type))
    return { ok: false, reply: badRequest("the body must be sent as application/json") };
  try {
    return { ok: true, value: JSON.parse(request.body.toString("utf8")) };
  } catch {
    return { ok: false, reply: badRequest("the body is not JSON") };
  }
}

export type Handler = (store: Store, request: Request) => Reply | undefined;
export type RouteTable = Record<string, Handler>; // "METHOD /path/:name" -> handler

const ROUTES: RouteTable = {
  "GET /": page,
  "GET /index.html": page,
  "GET /api/v1/health": health,
  "GET /assets/:name": asset,
};

// Paths that answer for themselves; every other /api/ path needs the session first.
const OPEN_API_PATHS = new Set(["/api/v1/health"]);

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

function send(response: ServerResponse, reply: Reply): void {
  const body = Buffer.from(reply.body, "utf8");
  response.writeHead(reply.status, {
    "Content-Type": reply.contentType,
    "Content-Length": String(body.length),
    "Cache-Control": "no-store",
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

// The control routes are the tests' own: served only when a knob adds them, and kept out of the request log.
export function startServer(store: Store, host: string, port: number, controlRoutes: RouteTable = {}): Promise<Server> {
  const routes = compile({ ...ROUTES, ...controlRoutes });
  const server = createServer(async (message, response) => {
    // The path as sent, not normalised, so the log shows what came and "/assets/../x" stays outside the assets.
    const [path = "/", query = ""] = (message.url ?? "/").split(/\?(.*)/s, 2);
    let reply: Reply;
    try {
      const body = await readBody(message);
      const request = {
        method: message.method ?? "",
        path,
        query: new URLSearchParams(query),
        headers: message.headers,
        body: body ?? Buffer.alloc(0),
        params: {},
      };
      reply = body === undefined ? json(413, { detail: "request_too_large" }) : route(store, routes, request);
    } catch (error) {
      reply = json(500, { detail: String(error) });
    }
    if (!path.startsWith("/__control/")) {
      store.report.report.requests.push({
        method: message.method ?? "",
        path,
        status: reply.status,
        session_header: message.headers[SESSION_HEADER] !== undefined,
        cookie: message.headers.cookie !== undefined,
        at_ms: Date.now(),
      });
      // Saved before the reply goes out, so whoever got the answer finds it in the report.
      store.report.save();
    }
    send(response, reply);
  });
  server.keepAliveTimeout = 0;
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    // IPv4 only: a dual-stack listener would not be the loopback listener the host proves.
    server.listen({ host, port, ipv6Only: false, exclusive: true }, () => resolve(server));
  });
}
