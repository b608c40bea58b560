// The api section's routes: grants whose secret stays in a protected file under the data root, and the history
// transfer whose bundles stay below the page's file limit and whose import answers the same receipt again.
import assert from "node:assert/strict";
import { readFileSync, statSync, existsSync } from "node:fs";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const noSecret = (body: string) => assert.doesNotMatch(body, /"secret"/);

test("a grant points at a protected file under the data root and no answer carries its secret", async () => {
  const { core, call } = await openCore();
  assert.deepEqual((await call("/api/v1/mcp/grants")).json, { grants: [] });
  const created = await call("/api/v1/mcp/grants", "POST", { client_name: " Codex ", scopes: ["evidence", "notes"] });
  assert.equal(created.status, 201);
  noSecret(created.body);
  const grant = created.json;
  assert.deepEqual([grant.client_name, grant.scopes, grant.secret_exposed, grant.revoked], ["Codex", ["evidence", "notes"], false, false]);
  const file = grant.connection.args.at(-1) as string;
  assert.ok(file.startsWith(core.root + "/"), file);
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.match(readFileSync(file, "utf8"), /"secret"/);
  const listed = await call("/api/v1/mcp/grants");
  noSecret(listed.body);
  assert.equal(listed.json.grants[0].grant_id, grant.grant_id);
  assert.equal((await call(`/api/v1/mcp/grants/${grant.grant_id}/revoke`, "POST")).status, 200);
  assert.equal(existsSync(file), false);
  const after = (await call("/api/v1/mcp/grants")).json.grants[0];
  assert.deepEqual([after.revoked, "connection" in after], [true, false]);
  assert.equal((await call("/api/v1/mcp/grants/019a0000-0000-7000-8000-000000000000/revoke", "POST")).json.detail.code, "grant_not_found");
});

test("grant requests out of shape are refused with their codes", async () => {
  const { call } = await openCore();
  const cases: Array<[unknown, number, string | null]> = [
    [{ client_name: "A", scopes: [] }, 422, "mcp_grant_invalid"],
    [{ client_name: "A", scopes: ["audio"] }, 422, "mcp_grant_invalid"],
    [{ client_name: "A", scopes: ["notes", "notes"] }, 422, "mcp_grant_invalid"],
    [{ client_name: "あ".repeat(121), scopes: ["notes"] }, 422, "mcp_grant_invalid"],
    [{ client_name: "A", scopes: ["notes"], secret: "x" }, 400, null],
  ];
  for (const [body, status, code] of cases) {
    const answer = await call("/api/v1/mcp/grants", "POST", body);
    assert.equal(answer.status, status, JSON.stringify(body));
    if (code) assert.equal(answer.json.detail.code, code);
  }
  for (let index = 0; index < 5; index++) assert.equal((await call("/api/v1/mcp/grants", "POST", { client_name: `T${index}`, scopes: ["notes"] })).status, 201);
  assert.equal((await call("/api/v1/mcp/grants", "POST", { client_name: "T6", scopes: ["notes"] })).json.detail.code, "mcp_grant_limit_reached");
});

test("export leases four items, the same bundle imported twice gives one receipt, and the receipt settles the lease", async () => {
  const { call } = await openCore();
  const status = async () => (await call("/api/v1/sync/product/status")).json.history;
  const before = await status();
  const queued = before.outbox.queued as number;
  assert.ok(queued > 4, "the demo has more than one bundle's worth");
  assert.deepEqual([before.cursor_token, before.inbox], [null, {}]);
  const exported = await call("/api/v1/sync/product/history/export", "POST", { cursor_before_token: "AA", limit: 4 });
  assert.ok(Buffer.byteLength(JSON.stringify(exported.json, null, 2)) < 65_536);
  assert.equal(exported.json.items.length, 4);
  assert.deepEqual((await status()).outbox, { queued: queued - 4, leased: 4 });
  const first = await call("/api/v1/sync/product/history/import", "POST", exported.json);
  const again = await call("/api/v1/sync/product/history/import", "POST", exported.json);
  assert.equal(first.status, 200);
  assert.deepEqual(again.json, first.json);
  const received = await status();
  assert.deepEqual([received.inbox, received.cursor_token], [{ applied: 4 }, first.json.cursor_token]);
  assert.equal((await call("/api/v1/sync/product/history/ack", "POST", first.json)).status, 200);
  assert.deepEqual((await status()).outbox, { queued: queued - 4, acknowledged: 4 });
  const refusals: Array<[string, unknown, string]> = [
    ["export", { cursor_before_token: "A A", limit: 4 }, "sync_cursor_invalid"],
    ["import", { kind: "other" }, "sync_bundle_invalid"],
    ["ack", { kind: "vornai_history_receipt", bundle_id: "nope", accepted_item_ids: ["x"] }, "sync_bundle_not_found"],
  ];
  for (const [step, body, code] of refusals) assert.equal((await call(`/api/v1/sync/product/history/${step}`, "POST", body)).json.detail.code, code, step);
});
