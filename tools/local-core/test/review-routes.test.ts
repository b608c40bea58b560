// The review routes over the demo comments: capabilities, paging by cursor, a meeting comment on the current
// revision only, and resolve or reopen by record version.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const M = "/api/v1/meetings/019a2b3c-4001-7a00-8b00-000000000001";

test("comments are paged, added on the current revision and change status by version", async () => {
  const { call } = await openCore();
  assert.equal((await call("/api/v1/session/capabilities")).json.permissions.length, 7);
  const first = (await call(`${M}/comments?page_size=25`)).json;
  assert.deepEqual([first.items.length, first.next_cursor], [5, null]);
  assert.equal((await call(`${M}/comments?page_size=10`)).status, 400);
  const revision = (await call(M)).json.revision_id;
  const add = (anchored: string) => call(`${M}/comments`, "POST", { anchored_revision_id: anchored, anchor_type: "meeting", body: " 確認 ", change_reason: "レビュータブでコメントを追加" });
  assert.equal((await add("019a2b3e-0001-7000-8000-000000000009")).status, 409);
  const created = (await add(revision)).json;
  assert.equal(created.body, "確認");
  const status = (action: string, version: number) =>
    call(`${M}/comments/${created.comment_id}/status`, "POST", { action, expected_version: version, change_reason: action === "resolve" ? "レビュータブでコメントを解決" : "レビュータブでコメントを再オープン" });
  assert.equal((await status("reopen", 1)).json.detail.code, "invalid_status_transition");
  assert.equal((await status("resolve", 1)).json.status, "RESOLVED");
  assert.equal((await status("reopen", 1)).json.detail.code, "version_conflict");
  assert.equal((await status("reopen", 2)).json.status, "REOPENED");
});
