// Meeting files imported from another computer: the body is streamed to a file under the data root with its size
// and SHA-256, never held whole; one receipt per operation id, kept with the workspace, so a repeated id leaves the
// earlier import and a restart still answers the receipt.
import { createHash } from "node:crypto";
import { createWriteStream, mkdirSync, renameSync, rmSync } from "node:fs";
import type { IncomingMessage } from "node:http";
import { join } from "node:path";
import { json, Reply, Request, RouteTable } from "../http.js";
import { noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import { newRecordId } from "../workspace-state.js";
import { queueFinalJob } from "./final-processing.js";

export const IMPORT_PATH = "/api/v1/meetings/import-file";
const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const EXTENSIONS = [".wav", ".mp3", ".m4a", ".mp4"];

const receipts = (store: Store) => (store.state.import_receipts ??= {});

function receiptOf(store: Store, operationId: string) {
  const held = receipts(store)[operationId];
  return held && { meeting_id: held.meeting_id, import_operation_id: held.import_operation_id, size_bytes: held.size_bytes, sha256: held.sha256 };
}

function queryProblem(store: Store, request: Request): string | null {
  const filename = request.query.get("filename") ?? "";
  const title = request.query.get("title");
  const project = request.query.get("project_id");
  const operation = request.query.get("operation_id") ?? "";
  const known = ["filename", "title", "project_id", "operation_id"];
  for (const key of request.query.keys()) if (!known.includes(key)) return `unknown query key ${key}`;
  if (filename === "" || Array.from(filename).length > 255 || /[\\/]/.test(filename)) return "filename must be one file name";
  if (!EXTENSIONS.some((extension) => filename.toLowerCase().endsWith(extension))) return "filename has no meeting file extension";
  if (title === null || Array.from(title).length > 200) return "title must have at most 200 characters";
  if (project !== null && !store.state.projects.some((entry) => entry.project_id === project)) return "project_id names no project";
  if (!UUID_V7.test(operation)) return "operation_id must be a lower-case UUID version 7";
  return null;
}

// Reads the body to its end, writing it to `path` while it is within the limit; the size and digest of what came.
function streamTo(body: IncomingMessage, path: string, limit: number): Promise<{ size: number; sha256: string; tooLarge: boolean }> {
  return new Promise((resolve, reject) => {
    const hash = createHash("sha256");
    const file = createWriteStream(path, { mode: 0o600 });
    let size = 0;
    let tooLarge = false;
    body.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        tooLarge = true;
        return;
      }
      hash.update(chunk);
      if (!file.write(chunk)) {
        body.pause();
        file.once("drain", () => body.resume());
      }
    });
    body.on("error", (error) => {
      file.destroy();
      reject(error);
    });
    body.on("end", () => file.end(() => resolve({ size, sha256: hash.digest("hex"), tooLarge })));
    file.on("error", reject);
  });
}

function drain(body: IncomingMessage): Promise<void> {
  return new Promise((resolve) => {
    body.on("end", resolve);
    body.on("error", () => resolve());
    body.resume();
  });
}

export async function importFile(store: Store, request: Request, body: IncomingMessage): Promise<Reply> {
  const type = String(request.headers["content-type"] ?? "").split(";", 1)[0]?.trim().toLowerCase();
  const problem = type !== "application/octet-stream" ? "the body must be sent as application/octet-stream" : queryProblem(store, request);
  if (problem) {
    await drain(body);
    return refuse(store, request, problem);
  }
  const operationId = request.query.get("operation_id") as string;
  if (receipts(store)[operationId]) {
    await drain(body);
    return json(409, { detail: { code: "import_operation_conflict" } });
  }
  mkdirSync(store.importFolder, { recursive: true });
  const partial = join(store.importFolder, `${operationId}.part`);
  const written = await streamTo(body, partial, store.knobs.import_limit_bytes);
  if (written.tooLarge || written.size === 0) {
    rmSync(partial, { force: true });
    return written.tooLarge ? json(413, { detail: { code: "import_request_invalid" } }) : refuse(store, request, "the body is empty");
  }
  // Another request with the same id may have committed while this body streamed.
  if (receipts(store)[operationId]) {
    rmSync(partial, { force: true });
    return json(409, { detail: { code: "import_operation_conflict" } });
  }
  const filename = request.query.get("filename") as string;
  renameSync(partial, join(store.importFolder, `${operationId}${filename.slice(filename.lastIndexOf(".")).toLowerCase()}`));
  const now = Date.now();
  const at = new Date(now).toISOString();
  const project = request.query.get("project_id");
  const meeting = {
    meeting_id: newRecordId(now),
    title: (request.query.get("title") as string) || filename.slice(0, filename.lastIndexOf(".")),
    status: "processing_final",
    record_version: 1,
    started_at: at,
    created_at: at,
    duration_us: Math.max(1_000_000, Math.round(written.size / 32)),
    participant_ids: [],
    project_ids: project ? [project] : [],
    review_required_count: 0,
    audio_available: true,
  };
  store.state.meetings.unshift(meeting);
  queueFinalJob(store, meeting);
  receipts(store)[operationId] = { meeting_id: meeting.meeting_id, import_operation_id: operationId, file_name: filename, size_bytes: written.size, sha256: written.sha256, imported_at: at };
  store.changed();
  return json(201, receiptOf(store, operationId));
}

export const IMPORT_ROUTES: RouteTable = {
  "GET /api/v1/meetings/import-receipts/:id": (store, request) => {
    const refused = noBody(store, request);
    if (refused) return refused;
    const receipt = receiptOf(store, request.params.id ?? "");
    return receipt ? json(200, receipt) : json(404, { detail: { code: "import_receipt_not_found" } });
  },
};

export const IMPORT_CONTROL_ROUTES: RouteTable = {
  // What was stored for an operation, so a test compares the digest with its file's.
  "GET /__control/imports/:id": (store, request) => {
    const held = receipts(store)[request.params.id ?? ""];
    return held ? json(200, held) : json(404, { detail: "not_found" });
  },
};
