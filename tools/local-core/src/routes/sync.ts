// The outside-access routes of the settings page's api section: read-only MCP grants whose secret lives only in a
// protected file under the data root (no answer ever carries it), and the history transfer between two PCs by
// files (export with a lease, an import that answers the same receipt for the same bundle, the acknowledgement).
// Kept per workspace data, so a control reset starts both afresh.
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { json, jsonBody, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import { uuidV7 } from "../session.js";
import type { Store } from "../store.js";

const SCOPES = ["notes", "transcripts", "evidence"];
const NAME_LIMIT = 120;
export const ACTIVE_GRANT_LIMIT = 5;
// The page refuses files above this size, so a bundle or receipt must stay below it.
export const SYNC_FILE_LIMIT = 65_536;

interface Grant {
  grant_id: string;
  client_name: string;
  scopes: string[];
  rate_limit_per_minute: number;
  page_size_limit: number;
  created_at: string;
  expires_at: string | null;
  revoked: boolean;
  capability_file: string;
}
type OutboxState = "queued" | "leased" | "acknowledged";
interface OutboxItem {
  item_id: string;
  meeting_id: string;
  title: string;
  text: string;
  state: OutboxState;
  bundle_id: string | null;
}
interface SyncState {
  grants: Grant[];
  outbox: OutboxItem[];
  // Receipts by bundle id: importing a bundle again answers the receipt it got the first time.
  receipts: Map<string, Record<string, unknown>>;
  received: number;
  cursorToken: string | null;
}

const states = new WeakMap<object, SyncState>();
function syncState(store: Store): SyncState {
  let found = states.get(store.state);
  if (!found) {
    const outbox = store.state.meetings.map((meeting) => ({
      item_id: "hist-" + meeting.meeting_id,
      meeting_id: meeting.meeting_id,
      title: meeting.title,
      text: `${meeting.title}の文字履歴`,
      state: "queued" as OutboxState,
      bundle_id: null,
    }));
    found = { grants: [], outbox, receipts: new Map(), received: 0, cursorToken: null };
    states.set(store.state, found);
  }
  return found;
}

const dataRoot = (store: Store) => dirname(store.importFolder);

// --- MCP grants -------------------------------------------------------------------------------------------------

function grantView(store: Store, grant: Grant): Record<string, unknown> {
  const view: Record<string, unknown> = {
    grant_id: grant.grant_id,
    client_name: grant.client_name,
    scopes: grant.scopes,
    rate_limit_per_minute: grant.rate_limit_per_minute,
    page_size_limit: grant.page_size_limit,
    created_at: grant.created_at,
    expires_at: grant.expires_at,
    revoked: grant.revoked,
    secret_exposed: false,
  };
  // The MCP server is this executable; the only thing the client learns is where its capability file lies.
  if (!grant.revoked) view.connection = { command: join(dirname(store.webFolder), "vornai-local-core"), args: ["mcp-serve", "--capability-file", grant.capability_file] };
  return view;
}

function listGrants(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  return json(200, { grants: syncState(store).grants.map((grant) => grantView(store, grant)) });
}

function createGrant(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { client_name: "nonempty", scopes: "array" });
  if (!body.ok) return body.reply;
  const name = String(body.value.client_name).trim();
  const scopes = body.value.scopes as unknown[];
  const known = scopes.every((scope) => typeof scope === "string" && SCOPES.includes(scope));
  if (Array.from(name).length > NAME_LIMIT || scopes.length === 0 || !known || new Set(scopes).size !== scopes.length)
    return json(422, { detail: { code: "mcp_grant_invalid" } });
  const state = syncState(store);
  if (state.grants.filter((grant) => !grant.revoked).length >= ACTIVE_GRANT_LIMIT) return json(409, { detail: { code: "mcp_grant_limit_reached" } });
  const grant_id = uuidV7();
  const folder = join(dataRoot(store), "mcp-grants");
  const capability_file = join(folder, `${grant_id}.capability`);
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  writeFileSync(capability_file, JSON.stringify({ grant_id, secret: randomBytes(32).toString("base64url") }), { mode: 0o600 });
  const grant: Grant = {
    grant_id,
    client_name: name,
    scopes: scopes as string[],
    rate_limit_per_minute: 60,
    page_size_limit: 50,
    created_at: new Date().toISOString(),
    expires_at: null,
    revoked: false,
    capability_file,
  };
  state.grants.unshift(grant);
  return json(201, grantView(store, grant));
}

function revokeGrant(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const grant = syncState(store).grants.find((entry) => entry.grant_id === request.params.id);
  if (!grant) return json(404, { detail: { code: "grant_not_found" } });
  grant.revoked = true;
  rmSync(grant.capability_file, { force: true });
  return json(200, { grant_id: grant.grant_id, revoked: true });
}

// --- history transfer -------------------------------------------------------------------------------------------

function count<T extends string>(states: readonly T[]): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const state of states) counts[state] = (counts[state] ?? 0) + 1;
  return counts;
}

function syncStatus(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const state = syncState(store);
  return json(200, {
    schema_version: 1,
    workspace_id: store.state.workspace.workspace_id,
    transport: { mode: "manual_portable_relay", network_used: false, external_provider_configured: false },
    history: {
      default_enabled: true,
      cursor_initialized: state.cursorToken !== null,
      cursor_token: state.cursorToken,
      outbox: count(state.outbox.map((item) => item.state)),
      inbox: state.received > 0 ? { applied: state.received } : {},
      conflicts: 0,
      review_required: 0,
    },
    audio: { default_policy: "text_history_only", upload_requires_explicit_opt_in: true, download_provider_configured: false, jobs: {} },
  });
}

const CURSOR = /^[A-Za-z0-9_-]{1,512}$/;

function exportHistory(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { cursor_before_token: "string", limit: "integer" });
  if (!body.ok) return body.reply;
  const cursor = String(body.value.cursor_before_token);
  if (!CURSOR.test(cursor)) return json(422, { detail: { code: "sync_cursor_invalid" } });
  if (body.value.limit !== 4) return refuse(store, request, "limit is 4");
  const state = syncState(store);
  const bundle_id = uuidV7();
  const items: Array<Record<string, unknown>> = [];
  for (const item of state.outbox) {
    if (items.length === 4 || item.state !== "queued") continue;
    const entry = { item_id: item.item_id, meeting_id: item.meeting_id, title: item.title, text: item.text };
    if (Buffer.byteLength(JSON.stringify({ bundle_id, items: [...items, entry] }, null, 2)) > SYNC_FILE_LIMIT - 4_096) break;
    items.push(entry);
    item.state = "leased";
    item.bundle_id = bundle_id;
  }
  return json(200, {
    schema_version: 1,
    kind: "vornai_history_bundle",
    bundle_id,
    source_workspace_id: store.state.workspace.workspace_id,
    cursor_before_token: cursor,
    created_at: new Date().toISOString(),
    items,
  });
}

function importHistory(store: Store, request: Request): Reply {
  const parsed = jsonBody(request);
  if (!parsed.ok) return parsed.reply;
  const bundle = parsed.value as Record<string, unknown> | null;
  if (typeof bundle !== "object" || bundle === null || Array.isArray(bundle) || bundle.kind !== "vornai_history_bundle" || typeof bundle.bundle_id !== "string" || !Array.isArray(bundle.items))
    return json(422, { detail: { code: "sync_bundle_invalid" } });
  const state = syncState(store);
  const known = state.receipts.get(bundle.bundle_id);
  if (known) return json(200, known);
  const itemIds = bundle.items.map((item) => String((item as { item_id?: unknown })?.item_id ?? ""));
  // The receiving cursor follows from what was received, so the same bundle always yields the same token.
  const cursor = createHash("sha256").update(bundle.bundle_id).digest("base64url").slice(0, 22);
  const receipt = {
    schema_version: 1,
    kind: "vornai_history_receipt",
    bundle_id: bundle.bundle_id,
    receiver_workspace_id: store.state.workspace.workspace_id,
    accepted_item_ids: itemIds,
    cursor_token: cursor,
    received_at: new Date().toISOString(),
  };
  state.receipts.set(bundle.bundle_id, receipt);
  state.received += itemIds.length;
  state.cursorToken = cursor;
  return json(200, receipt);
}

function acknowledgeHistory(store: Store, request: Request): Reply {
  const parsed = jsonBody(request);
  if (!parsed.ok) return parsed.reply;
  const receipt = parsed.value as Record<string, unknown> | null;
  if (typeof receipt !== "object" || receipt === null || receipt.kind !== "vornai_history_receipt" || typeof receipt.bundle_id !== "string" || !Array.isArray(receipt.accepted_item_ids))
    return json(422, { detail: { code: "sync_receipt_invalid" } });
  const leased = syncState(store).outbox.filter((item) => item.bundle_id === receipt.bundle_id);
  if (leased.length === 0 && receipt.accepted_item_ids.length > 0) return json(404, { detail: { code: "sync_bundle_not_found" } });
  for (const item of leased) if (receipt.accepted_item_ids.includes(item.item_id)) item.state = "acknowledged";
  return json(200, { bundle_id: receipt.bundle_id, acknowledged: leased.length });
}

export const SYNC_ROUTES: RouteTable = {
  "GET /api/v1/mcp/grants": listGrants,
  "POST /api/v1/mcp/grants": createGrant,
  "POST /api/v1/mcp/grants/:id/revoke": revokeGrant,
  "GET /api/v1/sync/product/status": syncStatus,
  "POST /api/v1/sync/product/history/export": exportHistory,
  "POST /api/v1/sync/product/history/import": importHistory,
  "POST /api/v1/sync/product/history/ack": acknowledgeHistory,
};
