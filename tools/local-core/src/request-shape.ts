// Checks of what the pages send: a request that breaks its shape is answered 400 and listed, so every browser
// test can assert that the UI sent nothing the local core would refuse.
import { badRequest, jsonBody, type Reply, type Request } from "./reply.js";
import type { Store } from "./store.js";

export type Field = "string" | "nonempty" | "integer" | "number" | "boolean" | "true" | "array" | "nullable-string" | "nullable-provider";

function fits(value: unknown, field: Field): boolean {
  switch (field) {
    case "string":
      return typeof value === "string";
    case "nonempty":
      return typeof value === "string" && value.trim() !== "";
    case "integer":
      return Number.isSafeInteger(value);
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "array":
      return Array.isArray(value);
    case "boolean":
      return typeof value === "boolean";
    case "true":
      return value === true;
    case "nullable-string":
      return value === null || typeof value === "string";
    case "nullable-provider":
      return value === null || value === "GOOGLE_DRIVE";
  }
}

export function refuse(store: Store, request: Request, problem: string): Reply {
  store.violations.push({ method: request.method, path: request.path, problem });
  return badRequest(problem);
}

// A JSON object with exactly these keys, each of its kind; the parsed object, or the refusal.
export function exactBody(
  store: Store,
  request: Request,
  shape: Record<string, Field>,
): { ok: true; value: Record<string, unknown> } | { ok: false; reply: Reply } {
  const body = jsonBody(request);
  if (!body.ok) return { ok: false, reply: refuse(store, request, "the body must be one JSON value sent as application/json") };
  const value = body.value;
  if (typeof value !== "object" || value === null || Array.isArray(value))
    return { ok: false, reply: refuse(store, request, "the body must be a JSON object") };
  const record = value as Record<string, unknown>;
  const expected = Object.keys(shape);
  const given = Object.keys(record);
  const extra = given.filter((key) => !expected.includes(key));
  const missing = expected.filter((key) => !given.includes(key));
  if (extra.length || missing.length)
    return { ok: false, reply: refuse(store, request, `keys differ: missing ${JSON.stringify(missing)}, extra ${JSON.stringify(extra)}`) };
  for (const [key, field] of Object.entries(shape))
    if (!fits(record[key], field)) return { ok: false, reply: refuse(store, request, `${key} is not ${field}`) };
  return { ok: true, value: record };
}

// A request that must come without a body.
export function noBody(store: Store, request: Request): Reply | null {
  return request.body.length === 0 ? null : refuse(store, request, "this request takes no body");
}

// The key list of a JSON object body in its order, for the request log; null for no object.
export function bodyKeys(request: { headers: Request["headers"]; body: Buffer }): string[] | null {
  if (request.body.length === 0) return null;
  try {
    const value: unknown = JSON.parse(request.body.toString("utf8"));
    return typeof value === "object" && value !== null && !Array.isArray(value) ? Object.keys(value) : null;
  } catch {
    return null;
  }
}

// A JSON object with exactly these member names, whatever their values; the object, or the refusal as a reply.
export function namedBody(store: Store, request: Request, names: readonly string[]): Record<string, any> | Reply {
  const parsed = jsonBody(request);
  if (!parsed.ok || typeof parsed.value !== "object" || parsed.value === null || Array.isArray(parsed.value)) return refuse(store, request, "the body must be a JSON object");
  const keys = Object.keys(parsed.value);
  if (keys.length !== names.length || !names.every((name) => keys.includes(name))) return refuse(store, request, `the keys differ from ${JSON.stringify(names)}`);
  return parsed.value as Record<string, any>;
}

export const isReply = (value: unknown): value is Reply => typeof value === "object" && value !== null && "contentType" in value && "status" in value;
