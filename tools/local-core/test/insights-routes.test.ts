// The topic trackers over the demo transcripts: create, edit and delete with their versions, the aggregate's
// counts and date bounds compared as instants, the index state, and the workspace answer's variants.
import assert from "node:assert/strict";
import { test } from "node:test";
import { DEMO_WORKSPACE_ID } from "../fixtures/sets.js";
import { eventually, get, start, tokenOf } from "./launch.js";

const JSON_TYPE = { "content-type": "application/json" };
type Call = (path: string, method?: string, body?: unknown) => Promise<{ status: number; json: any }>;

async function open(): Promise<Call> {
  const core = start({ control: true, fixture: "demo" });
  const token = await eventually(() => tokenOf(core.root));
  const opened = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  const cookie = String(opened.headers["set-cookie"]).split(";")[0] ?? "";
  return async (path, method = "GET", body) => {
    const text = body === undefined ? undefined : JSON.stringify(body);
    // A browser sends a DELETE body with its length; Node's client would send it chunked.
    const headers = text === undefined ? { cookie } : { ...JSON_TYPE, cookie, "content-length": String(Buffer.byteLength(text)) };
    const reply = await get(path, headers, method, text);
    return { status: reply.status, json: reply.body ? JSON.parse(reply.body) : null };
  };
}

const fields = (extra: Record<string, unknown> = {}) => ({
  name: "資料",
  keywords: ["資料"],
  aliases: [],
  project_id: null,
  started_at_from: null,
  started_at_to: null,
  change_reason: "追跡トピックを作成",
  ...extra,
});

test("trackers are created first in the list, edited and deleted against their version", async () => {
  const call = await open();
  const listed = (await call("/api/v1/topic-trackers")).json;
  assert.equal(listed.total, listed.items.length);
  assert.deepEqual(listed.items.map((item: { name: string }) => item.name), ["見積もり", "納期リスク"]);
  const created = await call("/api/v1/topic-trackers", "POST", fields());
  assert.equal(created.status, 201);
  assert.equal(created.json.record_version, 1);
  assert.equal(created.json.processing_route, "local");
  const id = created.json.topic_tracker_id;
  assert.equal((await call("/api/v1/topic-trackers")).json.items[0].topic_tracker_id, id);
  assert.equal((await call(`/api/v1/topic-trackers/${id}`)).json.name, "資料");

  const stale = await call(`/api/v1/topic-trackers/${id}`, "PATCH", fields({ expected_version: 0, change_reason: "追跡トピックを編集" }));
  assert.equal(stale.status, 409);
  const edited = await call(`/api/v1/topic-trackers/${id}`, "PATCH", fields({ name: "資料更新", expected_version: 1, change_reason: "追跡トピックを編集" }));
  assert.equal(edited.json.record_version, 2);
  assert.equal(edited.json.name, "資料更新");

  assert.equal((await call(`/api/v1/topic-trackers/${id}`, "DELETE", { expected_version: 1, change_reason: "追跡トピックを削除" })).status, 409);
  const deleted = await call(`/api/v1/topic-trackers/${id}`, "DELETE", { expected_version: 2, change_reason: "追跡トピックを削除" });
  assert.deepEqual(deleted.json, { topic_tracker_id: id, deleted: true, record_version: 3, processing_route: "local" });
  assert.equal((await call("/api/v1/topic-trackers")).json.total, 2);
  assert.equal((await call(`/api/v1/topic-trackers/${id}/aggregate?evidence_limit=100`)).status, 404);
});

test("bad tracker bodies are refused and listed as violations", async () => {
  const call = await open();
  const cases: Array<[string, Record<string, unknown>]> = [
    ["no keyword", fields({ keywords: [] })],
    ["a blank keyword", fields({ keywords: [" "] })],
    ["a name of 121 characters", fields({ name: "あ".repeat(121) })],
    ["a project id that is no UUID v7", fields({ project_id: "3f2b8c1e-9d4a-4b6e-8f1a-2c3d4e5f6a7b" })],
    ["a bound that is no date", fields({ started_at_from: "soon" })],
    ["an extra key", { ...fields(), path: "/tmp" }],
  ];
  for (const [name, body] of cases) assert.equal((await call("/api/v1/topic-trackers", "POST", body)).status, 400, name);
  const violations = (await call("/__control/violations")).json;
  assert.equal(violations.length, cases.length);
  assert.equal((await call("/api/v1/topic-trackers")).json.total, 2);
});

test("the aggregate counts keywords and aliases in the current transcripts, case-insensitive, with truncated evidence", async () => {
  const call = await open();
  const id = "019a2b3c-9000-7a00-8b00-000000000001";
  const aggregate = (await call(`/api/v1/topic-trackers/${id}/aggregate?evidence_limit=100`)).json;
  // Meeting 1 has 1,000 segments, meeting 2 40 and meeting 3 30; every fifth line names 見積もりの前提 once each.
  assert.equal(aggregate.matched_segment_count, 200 + 8 + 6);
  assert.equal(aggregate.mention_count, 2 * aggregate.matched_segment_count);
  assert.equal(aggregate.meeting_count, 3);
  assert.equal(aggregate.evidence.length, 100);
  assert.equal(aggregate.evidence_truncated, true);
  assert.deepEqual(aggregate.evidence[0].matched_terms, ["見積もり", "前提"]);
  assert.ok(aggregate.evidence.every((item: { end_us: number; start_us: number }) => item.end_us > item.start_us));
  assert.deepEqual(aggregate.trend.map((day: { date: string }) => day.date), ["2026-11-11", "2026-11-12", "2026-11-13"]);
  assert.deepEqual(aggregate.index, { state: "ready", expected_segment_count: 1070, indexed_segment_count: 1070 });

  const upper = await call("/api/v1/topic-trackers", "POST", fields({ name: "vornai", keywords: ["VORNAI"] }));
  const counted = (await call(`/api/v1/topic-trackers/${upper.json.topic_tracker_id}/aggregate`)).json;
  assert.equal(counted.matched_segment_count, 214);

  assert.equal((await call(`/api/v1/topic-trackers/${id}/aggregate?evidence_limit=101`)).status, 400);
  await call("/__control/insights-variants", "PUT", { index: "stale" });
  assert.deepEqual((await call(`/api/v1/topic-trackers/${id}/aggregate`)).json.index, { state: "stale", expected_segment_count: 1070, indexed_segment_count: 1069 });
  await call("/__control/insights-variants", "PUT", { index: "updating" });
  assert.equal((await call(`/api/v1/topic-trackers/${id}/aggregate`)).json.index.state, "updating");
});

test("date bounds are compared as instants with their offsets", async () => {
  const call = await open();
  // Meeting 1 starts at 2026-11-11T01:00Z, which is 10:00 in Japan; meeting 2 a day later.
  const cases: Array<[string, string | null, string | null, number]> = [
    ["the Japanese day of meeting 1 only", "2026-11-11T00:00:00.000+09:00", "2026-11-11T23:59:59.999+09:00", 1],
    ["a start after meeting 1 by one hour in Japan", "2026-11-11T11:00:00.000+09:00", null, 2],
    ["an end before meeting 2 in UTC", null, "2026-11-12T00:59:59.999Z", 1],
    ["both days in New York", "2026-11-10T00:00:00.000-05:00", "2026-11-11T23:59:59.999-05:00", 2],
  ];
  for (const [name, from, to, meetings] of cases) {
    const created = await call("/api/v1/topic-trackers", "POST", fields({ keywords: ["見積もり"], started_at_from: from, started_at_to: to }));
    const aggregate = (await call(`/api/v1/topic-trackers/${created.json.topic_tracker_id}/aggregate`)).json;
    assert.equal(aggregate.meeting_count, meetings, name);
  }
});

test("the workspace answer has a team variant and one with a version 4 id; a reset sets both back", async () => {
  const call = await open();
  await call("/__control/insights-variants", "PUT", { workspace: "team" });
  assert.equal((await call("/api/v1/workspace")).json.kind, "team");
  await call("/__control/insights-variants", "PUT", { workspace: "uuid_v4" });
  const v4 = (await call("/api/v1/workspace")).json;
  assert.match(v4.workspace_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4/);
  assert.equal((await call("/__control/insights-variants", "PUT", { workspace: "other" })).status, 400);
  await call("/__control/reset", "POST", { fixture: "insights" });
  const reset = (await call("/api/v1/workspace")).json;
  assert.deepEqual([reset.workspace_id, reset.kind], [DEMO_WORKSPACE_ID, "personal"]);
  const meetings = (await call("/api/v1/meetings")).json.meetings;
  assert.equal(new Set(meetings.map((m: { started_at: string }) => m.started_at.slice(0, 10))).size, 14);
  assert.ok(meetings.some((m: { title: string }) => m.title.startsWith("=")));
});
