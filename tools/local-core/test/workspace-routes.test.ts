// The workspace's routes over the demo data: answers, request-shape checks, version conflicts, the control
// endpoints that reset the data and set faults, and the kept state across a restart.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { DEMO_WORKSPACE_ID } from "../fixtures/sets.js";
import { eventually, get, reportOf, start, tokenOf, type Started } from "./launch.js";

const JSON_TYPE = { "content-type": "application/json" };

async function open(knobs: object = {}): Promise<{ core: Started; call: (path: string, method?: string, body?: unknown) => Promise<{ status: number; json: any; body: string }> }> {
  const core = start({ control: true, fixture: "demo", ...knobs });
  const token = await eventually(() => tokenOf(core.root));
  const opened = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  const cookie = String(opened.headers["set-cookie"]).split(";")[0] ?? "";
  const call = async (path: string, method = "GET", body?: unknown) => {
    const reply = await get(path, { ...JSON_TYPE, cookie }, method, body === undefined ? undefined : JSON.stringify(body));
    let json: unknown = null;
    try {
      json = JSON.parse(reply.body);
    } catch {
      // not JSON
    }
    return { status: reply.status, json, body: reply.body };
  };
  return { core, call };
}

test("the demo set answers the workspace, its directory, glossary, meetings and disk", async () => {
  const { call } = await open();
  const health = await call("/api/v1/health");
  assert.equal(health.json.workspace_id, DEMO_WORKSPACE_ID);
  assert.match(DEMO_WORKSPACE_ID, /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const workspace = (await call("/api/v1/workspace")).json;
  assert.deepEqual(Object.keys(workspace), ["workspace_id", "name", "kind", "record_version"]);
  assert.equal(workspace.record_version, 3);
  assert.equal(workspace.kind, "personal");
  const projects = (await call("/api/v1/projects")).json.projects;
  assert.equal(projects.length, 3);
  assert.equal(projects.filter((p: { archived_at: unknown }) => p.archived_at !== null).length, 1);
  assert.equal((await call("/api/v1/participants")).json.participants.length, 2);
  assert.equal((await call("/api/v1/glossary")).json.terms.length, 5);
  const meetings = (await call("/api/v1/meetings")).json.meetings;
  assert.equal(meetings.length, 30);
  assert.equal(meetings[2].status, "recording");
  assert.equal(meetings.filter((m: { status: string }) => m.status === "recording").length, 1);
  const capacity = (await call("/api/v1/storage/capacity")).json;
  assert.deepEqual(Object.keys(capacity), ["schema_version", "storage_mode", "status", "total_bytes", "used_bytes", "free_bytes"]);
  assert.equal(capacity.used_bytes + capacity.free_bytes, capacity.total_bytes);
  assert.equal(capacity.total_bytes, 512_000_000_000);
  const cloud = (await call("/api/v1/cloud-storage/status")).json;
  assert.equal(cloud.preference.provider, null);
  assert.deepEqual(cloud.connections.map((c: { provider: string }) => c.provider), ["GOOGLE_DRIVE", "PCLOUD"]);
});

test("a rename needs the current version, and a stale one answers the conflict with it", async () => {
  const { call } = await open();
  const stale = await call("/api/v1/workspace", "PATCH", { expected_version: 2, name: "x" });
  assert.equal(stale.status, 409);
  assert.deepEqual(stale.json, { detail: { code: "version_conflict", current_version: 3 } });
  const renamed = await call("/api/v1/workspace", "PATCH", { expected_version: 3, name: "  営業部  " });
  assert.equal(renamed.status, 200);
  assert.equal(renamed.json.name, "営業部");
  assert.equal(renamed.json.record_version, 4);
  const created = await call("/api/v1/projects", "POST", { name: "新規", description: "" });
  assert.equal(created.status, 201);
  assert.equal(created.json.workspace_id, DEMO_WORKSPACE_ID);
  assert.equal((await call("/api/v1/projects")).json.projects.length, 4);
  assert.deepEqual((await call("/__control/violations")).json, []);
});

test("requests of the wrong shape are refused, change nothing and are listed", async () => {
  const { call } = await open();
  const cases: Array<[string, string, unknown]> = [
    ["/api/v1/workspace", "PATCH", { expected_version: 3 }],
    ["/api/v1/workspace", "PATCH", { expected_version: "3", name: "x" }],
    ["/api/v1/workspace", "PATCH", { expected_version: 3, name: "x", extra: 1 }],
    ["/api/v1/projects", "POST", { name: " ", description: "" }],
    ["/api/v1/cloud-storage/preference", "PUT", { provider: "GOOGLE_DRIVE", connection_id: null, auto_save: false, expected_state_version: 1 }],
    ["/api/v1/cloud-storage/meetings/x/enqueue", "POST", { explicit_opt_in: false }],
  ];
  for (const [path, method, body] of cases) assert.equal((await call(path, method, body)).status, 400, `${method} ${path} ${JSON.stringify(body)}`);
  assert.equal((await call("/api/v1/workspace")).json.record_version, 3);
  const listed = (await call("/__control/violations")).json;
  assert.equal(listed.length, cases.length, JSON.stringify(listed));
});

test("the cloud preference takes the state version, and the enqueue follows the destination", async () => {
  const { call } = await open();
  const meeting = (await call("/api/v1/meetings")).json.meetings[0].meeting_id;
  assert.equal((await call(`/api/v1/cloud-storage/meetings/${meeting}/enqueue`, "POST", { explicit_opt_in: true })).status, 409);
  const choice = { provider: "GOOGLE_DRIVE", connection_id: "gdrive-1", auto_save: true };
  const stale = await call("/api/v1/cloud-storage/preference", "PUT", { ...choice, expected_state_version: 0 });
  assert.equal(stale.status, 409);
  assert.equal(stale.json.detail.current_version, 1);
  const saved = await call("/api/v1/cloud-storage/preference", "PUT", { ...choice, expected_state_version: 1 });
  assert.equal(saved.status, 200);
  assert.deepEqual(saved.json.effective_destination, { auto_save: true, connected: true, display_name: "マイドライブ", provider: "GOOGLE_DRIVE" });
  assert.equal(saved.json.preference.state_version, 2);
  assert.equal((await call("/api/v1/cloud-storage/preference", "PUT", { ...choice, connection_id: "pcloud-1", expected_state_version: 2 })).status, 422);
  const queued = await call(`/api/v1/cloud-storage/meetings/${encodeURIComponent(meeting)}/enqueue`, "POST", { explicit_opt_in: true });
  assert.deepEqual(queued.json, { enqueued: true, job: { meeting_id: meeting, state: "queued" } });
  assert.equal((await call("/api/v1/cloud-storage/status")).json.jobs.queued, 1);
  assert.equal((await call("/api/v1/cloud-storage/meetings/none/enqueue", "POST", { explicit_opt_in: true })).status, 404);
});

test("fault rules answer, malform, delay or drop, and a reset returns to a set", async () => {
  const { core, call } = await open();
  const rules = [
    { method: "GET", path: "/api/v1/meetings", kind: "answer", status: 503, body: { detail: "busy" }, times: 1 },
    { method: "GET", path: "/api/v1/glossary", kind: "html" },
    { method: "GET", path: "/api/v1/projects", kind: "empty" },
    { method: "GET", path: "/api/v1/workspace", kind: "extra_member" },
    { method: "PATCH", path: "/api/v1/workspace", kind: "commit_then_drop" },
    { method: "GET", path: "/api/v1/participants", kind: "delay", delay_ms: 300 },
  ];
  assert.equal((await call("/__control/faults", "PUT", rules)).status, 200);
  assert.deepEqual(await call("/api/v1/meetings"), { status: 503, json: { detail: "busy" }, body: '{"detail":"busy"}' });
  assert.equal((await call("/api/v1/meetings")).status, 200, "the rule was used up");
  assert.match((await call("/api/v1/glossary")).body, /<p>/);
  assert.equal((await call("/api/v1/projects")).body, "");
  assert.equal((await call("/api/v1/workspace")).json.unexpected_member, true);
  await assert.rejects(call("/api/v1/workspace", "PATCH", { expected_version: 3, name: "落ちた返事" }));
  const startedAt = Date.now();
  await call("/api/v1/participants");
  assert.ok(Date.now() - startedAt >= 290);
  await call("/__control/faults", "PUT", []);
  assert.equal((await call("/api/v1/workspace")).json.name, "落ちた返事", "the change was made before the drop");
  const keys = reportOf(core).requests.find((r: { method: string }) => r.method === "PATCH").body_keys;
  assert.deepEqual(keys, ["expected_version", "name"]);
  assert.equal((await call("/__control/faults", "PUT", [{ method: "GET", path: "/x", kind: "nope" }])).status, 400);
  assert.equal((await call("/__control/reset", "POST", { fixture: "empty" })).status, 200);
  assert.deepEqual((await call("/api/v1/meetings")).json, { meetings: [] });
  assert.equal((await call("/__control/reset", "POST", { fixture: "other" })).status, 400);
});

test("with persist_state the data outlives a restart, which still gets a new runtime instance id", async () => {
  const first = await open({ persist_state: true });
  const before = (await first.call("/api/v1/health")).json.runtime_instance_id;
  await first.call("/api/v1/workspace", "PATCH", { expected_version: 3, name: "残る名前" });
  const kept = join(first.core.home, "program", "local-core-state.json");
  assert.ok(existsSync(kept));
  const saved = readFileSync(kept, "utf8");
  first.core.child.kill("SIGKILL");
  await first.core.exited;
  // The same program folder again: its kept state is read at the start.
  rmSync(join(first.core.root, "cache", "api-session.token"));
  const again = start(undefined, undefined, {}, first.core.home);
  const token = await eventually(() => tokenOf(again.root));
  const opened = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  assert.notEqual(JSON.parse(opened.body).runtime_instance_id, before);
  const cookie = String(opened.headers["set-cookie"]).split(";")[0] ?? "";
  const workspace = JSON.parse((await get("/api/v1/workspace", { cookie })).body);
  assert.equal(workspace.name, "残る名前");
  assert.equal(JSON.parse(saved).workspace.record_version, 4);
});

test("a glossary term is created once with its values checked", async () => {
  const { call } = await open();
  const term = { canonical: " ZetaLab ", reading: "", category: "product_service", priority: 0.5, approved: false, aliases: [], misrecognitions: [] };
  const created = await call("/api/v1/glossary", "POST", term);
  assert.equal(created.status, 201);
  assert.equal(created.json.canonical, "ZetaLab");
  assert.equal(created.json.version, 1);
  assert.equal((await call("/api/v1/glossary")).json.terms.length, 6);
  assert.equal((await call("/api/v1/glossary", "POST", term)).status, 409);
  const refused: Array<Record<string, unknown>> = [{ category: "brand" }, { priority: 2 }, { aliases: Array(33).fill("x") }, { canonical: " " }];
  for (const change of refused) assert.equal((await call("/api/v1/glossary", "POST", { ...term, canonical: "別の語", ...change })).status, 400, JSON.stringify(change));
  assert.equal((await call("/api/v1/glossary")).json.terms.length, 6);
});
