// Requests and replies, and the replies every handler and request check shares. It imports nothing of the
// stand-in's own, so that the store, the request checks and the route table all build on it.
import type { IncomingHttpHeaders } from "node:http";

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
  // Media and exported files go out as the bytes they are.
  body: string | Buffer;
  headers?: Record<string, string>;
  // A server-sent event stream in place of the body: it writes events until it calls end or the client goes.
  stream?: (write: (text: string) => boolean, end: () => void, onClose: (listener: () => void) => void) => void;
}

export function json(status: number, value: unknown, contentType = "application/json"): Reply {
  return { status, contentType, body: JSON.stringify(value) };
}

export function unauthorized(): Reply {
  return json(401, { detail: "valid local session capability required" });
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
