// The HTTP side: one route table, each handler answers from the one store. One reply per connection, the
// connection closed after it, bodies with a length and never chunked.
import { readFileSync } from "node:fs";
import { createServer, IncomingMessage, Server, ServerResponse } from "node:http";
import { join } from "node:path";
import type { Knobs } from "./knobs.js";
import type { ReportWriter } from "./report.js";
import { SESSION_COOKIE, SESSION_HEADER, Sessions } from "./session.js";

export interface Store {
  knobs: Knobs;
  sessions: Sessions;
  report: ReportWriter;
  runtimeInstanceId: string;
  listeningSince: number;
  webFolder: string;
  // Called once a healthy answer to the token has gone out.
  afterHealthy?: () => void;
}

interface Reply {
  status: number;
  contentType: string;
  body: string;
  headers?: Record<string, string>;
}

const FALLBACK_PAGE =
  "<!doctype html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>VornAI Daruv</title></head>" +
  "<body><div id=\"root\"></div></body></html>\n";

function json(status: number, value: unknown, contentType = "application/json"): Reply {
  return { status, contentType, body: JSON.stringify(value) };
}

function unauthorized(): Reply {
  return json(401, { detail: "valid local session capability required" });
}

function health(store: Store, request: IncomingMessage): Reply {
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
function asset(store: Store, path: string): Reply | undefined {
  const name = path.slice("/assets/".length);
  const type = ASSET_TYPES[name.slice(name.lastIndexOf("."))];
  if (!/^[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(name) || type === undefined) return undefined;
  try {
    return { status: 200, contentType: type, body: readFileSync(join(store.webFolder, "assets", name), "utf8") };
  } catch {
    return undefined;
  }
}

type Handler = (store: Store, request: IncomingMessage) => Reply;

const ROUTES: Record<string, Handler> = {
  "GET /": page,
  "GET /index.html": page,
  "GET /api/v1/health": health,
};

function route(store: Store, request: IncomingMessage): Reply {
  const path = (request.url ?? "/").split("?", 1)[0] ?? "/";
  const handler = ROUTES[`${request.method} ${path}`];
  if (handler !== undefined) return handler(store, request);
  if (request.method === "GET" && path.startsWith("/assets/")) {
    const found = asset(store, path);
    if (found !== undefined) return found;
  }
  if (path.startsWith("/api/")) {
    if (!store.sessions.acceptsCookie(request.headers.cookie)) return unauthorized();
    return json(404, { detail: "not_found" });
  }
  return { status: 404, contentType: "text/plain; charset=utf-8", body: "not found\n" };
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

export function startServer(store: Store, host: string, port: number): Promise<Server> {
  const server = createServer((request, response) => {
    let reply: Reply;
    try {
      reply = route(store, request);
    } catch (error) {
      reply = json(500, { detail: String(error) });
    }
    const path = (request.url ?? "/").split("?", 1)[0] ?? "/";
    store.report.report.requests.push({
      method: request.method ?? "",
      path,
      status: reply.status,
      session_header: request.headers[SESSION_HEADER] !== undefined,
      cookie: request.headers.cookie !== undefined,
      at_ms: Date.now(),
    });
    // Saved before the reply goes out, so whoever got the answer finds it in the report.
    store.report.save();
    send(response, reply);
  });
  server.keepAliveTimeout = 0;
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    // IPv4 only: a dual-stack listener would not be the loopback listener the host proves.
    server.listen({ host, port, ipv6Only: false, exclusive: true }, () => resolve(server));
  });
}
