// The workspace search and the saved questions at the stand-in: hits from the current transcript revision with their
// positions, the refused shapes, and every saved-question change held to the version the page last saw.
import assert from "node:assert/strict";
import { test } from "node:test";
import { get } from "./launch.js";
import { openCore } from "./session-client.js";

const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";

test("a search finds notes at their segments, projects and participants, and refuses a malformed query", async () => {
  const { call } = await openCore();
  const hits = (query: string) => call("/api/v1/global-search", "POST", { query, limit: 100 });

  const segment = (await hits("見積もりの前提")).json;
  assert.equal(segment.processing_route, "local");
  assert.equal(segment.truncated, true, "the demo note repeats the line far more than 100 times");
  assert.equal(segment.items.length, 100);
  const first = segment.items.find((item: { meeting_id?: string }) => item.meeting_id === MEETING);
  assert.equal(first.kind, "note");
  assert.equal(first.title, "週次定例");
  assert.match(first.subtitle, /^見積もりの前提を確認させてください。/);
  for (const key of ["revision_id", "segment_id", "sequence", "start_us", "end_us"]) assert.ok(key in first, key);

  const kinds = async (query: string) => (await hits(query)).json.items.map((item: { kind: string; title: string }) => `${item.kind}:${item.title}`);
  assert.deepEqual(await kinds("佐藤 花子"), ["participant:佐藤 花子"]);
  assert.deepEqual(await kinds("商談"), ["project:営業"], "a project is found by its description too");
  assert.deepEqual(await kinds("週次定例"), ["note:週次定例"]);
  assert.deepEqual((await hits("どこにもない語")).json, { processing_route: "local", truncated: false, items: [] });

  const refused: unknown[] = [{ query: "", limit: 100 }, { query: " 週次 ", limit: 100 }, { query: "週次", limit: 101 }, { query: "週次" }, { query: "週次", limit: 100, extra: 1 }];
  for (const body of refused) assert.equal((await call("/api/v1/global-search", "POST", body)).status, 400, JSON.stringify(body));
});

test("saved questions are created, edited, reordered and deleted only at the version last seen", async () => {
  const { call, cookie } = await openCore();
  const list = async () => (await call("/api/v1/saved-questions")).json;
  assert.deepEqual(await list(), { items: [], total: 0, processing_route: "local" });

  const save = (title: string, question_text: string) => call("/api/v1/saved-questions", "POST", { title, question_text, change_reason: "入力中の質問を保存" });
  const a = (await save("予算", "予算はいくらですか？")).json;
  const b = (await save("担当", "担当者は誰ですか？")).json;
  assert.deepEqual([a.position, b.position, a.record_version, a.processing_route], [0, 1, 1, "local"]);
  for (const [title, question] of [[" 予算", "x"], ["予算", ""], ["x".repeat(121), "x"], ["x", "y".repeat(2_001)]])
    assert.equal((await save(title as string, question as string)).status, 400, `${title} / ${question}`);

  const edit = (version: number) => call(`/api/v1/saved-questions/${a.saved_question_id}`, "PATCH", { expected_version: version, title: "予算額", question_text: "予算の総額は？", change_reason: "保存質問を編集" });
  assert.equal((await edit(2)).status, 409);
  const edited = (await edit(1)).json;
  assert.deepEqual([edited.title, edited.record_version], ["予算額", 2]);

  const reorder = (items: unknown[]) => call("/api/v1/saved-questions/reorder", "PUT", { items, change_reason: "保存質問を並べ替え" });
  assert.equal((await reorder([{ saved_question_id: b.saved_question_id, expected_version: 1 }, { saved_question_id: a.saved_question_id, expected_version: 1 }])).status, 409, "a stale version");
  assert.equal((await reorder([{ saved_question_id: b.saved_question_id, expected_version: 1 }])).status, 409, "a list without every item");
  const reordered = (await reorder([{ saved_question_id: b.saved_question_id, expected_version: 1 }, { saved_question_id: a.saved_question_id, expected_version: 2 }])).json;
  assert.deepEqual(
    reordered.items.map((item: { title: string; position: number; record_version: number }) => [item.title, item.position, item.record_version]),
    [["担当", 0, 2], ["予算額", 1, 3]],
  );
  assert.equal(reordered.total, 2);

  // Node's client sends a DELETE body without a length unless told one, as browsers always give it.
  const remove = async (version: number) => {
    const body = JSON.stringify({ expected_version: version, change_reason: "保存質問を削除" });
    const headers = { "content-type": "application/json", cookie, "content-length": String(Buffer.byteLength(body)) };
    return get(`/api/v1/saved-questions/${a.saved_question_id}`, headers, "DELETE", body);
  };
  assert.equal((await remove(2)).status, 409);
  assert.equal((await remove(3)).status, 200);
  assert.equal((await remove(3)).status, 404);
  assert.deepEqual((await list()).items.map((item: { title: string }) => item.title), ["担当"]);
  assert.equal((await call("/api/v1/saved-questions", "GET", { extra: true })).status, 400, "the list takes no body");
});
