// Proposals, shares and package files over the demo note: an approval makes a new revision and resolves the linked
// comment, a share is created only with its preview's digest, and a package file is read back whole or refused.
import assert from "node:assert/strict";
import { request } from "node:http";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const M = `/api/v1/meetings/${MEETING}`;

function bytes(path: string, headers: Record<string, string>, method = "GET", body?: Buffer): Promise<{ status: number; headers: Record<string, unknown>; body: Buffer }> {
  return new Promise((resolve, reject) => {
    const call = request({ host: "127.0.0.1", port: 8765, path, method, headers, agent: false }, (response) => {
      const chunks: Buffer[] = [];
      response.on("data", (chunk: Buffer) => chunks.push(chunk));
      response.on("end", () => resolve({ status: response.statusCode ?? 0, headers: response.headers, body: Buffer.concat(chunks) }));
    });
    call.on("error", reject);
    call.end(body);
  });
}

test("proposals: approval makes a revision and resolves its comment; a second decision is refused", async () => {
  const { call } = await openCore();
  const proposals = (await call(`${M}/proposals`)).json.items;
  assert.deepEqual(proposals.map((entry: { status: string }) => entry.status), ["PROPOSED", "APPROVED", "REJECTED", "WITHDRAWN", "SUPERSEDED"]);
  const open = proposals[0];
  const before = (await call(M)).json.revision_id;
  const decide = (decision: string, version: number) =>
    call(`${M}/proposals/${open.proposal_id}/decision`, "POST", { decision, expected_version: version, change_reason: decision === "approve" ? "レビュータブで修正案を反映" : "レビュータブで修正案を却下" });
  assert.equal((await decide("approve", 9)).json.detail.code, "version_conflict");
  const approved = (await decide("approve", 1)).json;
  const detail = (await call(M)).json;
  assert.equal(approved.status, "APPROVED");
  assert.notEqual(detail.revision_id, before);
  assert.equal(approved.applied_revision_id, detail.revision_id);
  assert.equal(detail.segments[5].text, open.proposed_text);
  const linked = (await call(`${M}/comments?page_size=25`)).json.items.find((entry: { comment_id: string }) => entry.comment_id === open.comment_id);
  assert.deepEqual([linked.status, linked.record_version], ["RESOLVED", 2]);
  assert.equal((await decide("reject", 2)).json.detail.code, "invalid_status_transition");
});

test("proposals: one made for a replaced revision is superseded, and a withdrawal ends an open one", async () => {
  const { call } = await openCore();
  const revision = (await call(M)).json.revision_id;
  const segment = (await call(M)).json.segments[2].segment_id;
  const propose = (text: string) => call(`${M}/proposals`, "POST", { base_revision_id: revision, segment_id: segment, proposed_text: text, reason: "", change_reason: "レビュータブで修正案を提出" });
  assert.equal((await propose(" 前後に空白 ")).status, 400);
  const first = (await propose("一つ目")).json;
  const second = (await propose("二つ目")).json;
  assert.equal(first.before_text_sha256.length, 64);
  const approve = (entry: { proposal_id: string }, version: number) =>
    call(`${M}/proposals/${entry.proposal_id}/decision`, "POST", { decision: "approve", expected_version: version, change_reason: "レビュータブで修正案を反映" });
  assert.equal((await approve(first, 1)).json.status, "APPROVED");
  assert.equal((await approve(second, 1)).json.detail.code, "version_conflict");
  const listed = (await call(`${M}/proposals`)).json.items.find((entry: { proposal_id: string }) => entry.proposal_id === second.proposal_id);
  assert.equal(listed.status, "SUPERSEDED");
  const third = (await call(`${M}/proposals`, "POST", { base_revision_id: (await call(M)).json.revision_id, segment_id: segment, proposed_text: "三つ目", reason: "言い換え", change_reason: "レビュータブで修正案を提出" })).json;
  const withdrawn = (await call(`${M}/proposals/${third.proposal_id}/withdraw`, "POST", { expected_version: 1, change_reason: "レビュータブで修正案を取り下げ" })).json;
  assert.deepEqual([withdrawn.status, withdrawn.record_version, typeof withdrawn.decided_at], ["WITHDRAWN", 2, "string"]);
});

test("shares: created with the preview's digest only, listed by state, revoked once, packaged while active", async () => {
  const { call, cookie } = await openCore();
  const listed = (await call(`${M}/shares`)).json.items;
  assert.deepEqual(listed.map((entry: { state: string }) => entry.state), ["active", "expired", "revoked"]);
  const scope = { kind: "sections", segment_ranges: [{ start_sequence: 2, end_sequence: 4 }], minutes_item_keys: [] };
  assert.equal((await call(`${M}/shares/preview`, "POST", { scope: { ...scope, segment_ranges: [] }, include_audio: false })).status, 400);
  const preview = (await call(`${M}/shares/preview`, "POST", { scope, include_audio: false })).json;
  assert.equal(preview.segment_count, 3);
  const create = (digest: string, expires = new Date(Date.now() + 7 * 86_400_000).toISOString()) =>
    call(`${M}/shares`, "POST", { scope, include_audio: false, role: "viewer", expires_at: expires, content_digest: digest, change_reason: "共有ドロワーで期限付き共有を作成" });
  assert.equal((await create("0".repeat(64))).json.detail.code, "digest_mismatch");
  assert.equal((await create(preview.content_digest, "2020-01-01T00:00:00Z")).status, 400);
  const created = (await create(preview.content_digest)).json;
  assert.equal(created.state, "active");

  const pack = (shareId: string) => call(`${M}/shares/${shareId}/package`, "POST", {});
  assert.equal((await pack(listed[1].share_id)).json.detail.code, "share_expired");
  const packaged = (await pack(created.share_id)).json;
  assert.match(packaged.download_url, /\/exports\/review-package\.zip\?share_id=/);
  assert.equal((await pack(created.share_id)).json.reused_existing, true);
  const file = await bytes(packaged.download_url, { cookie });
  assert.deepEqual([file.status, file.body.length, file.headers["x-content-type-options"]], [200, packaged.size_bytes, "nosniff"]);
  assert.match(String(file.headers["content-disposition"]), /^attachment;/);

  const revoke = () => call(`${M}/shares/${created.share_id}/revoke`, "POST", { change_reason: "レビュータブで共有を取消" });
  assert.equal((await revoke()).json.state, "revoked");
  assert.equal((await revoke()).json.detail.code, "invalid_status_transition");
  assert.equal((await pack(created.share_id)).json.detail.code, "invalid_status_transition");

  const inspect = (body: Buffer, type = "application/octet-stream") => bytes("/api/v1/review-packages/inspect", { cookie, "content-type": type }, "POST", body);
  const summary = JSON.parse((await inspect(file.body)).body.toString("utf8"));
  assert.deepEqual([summary.status, summary.entry_count, summary.share_id, summary.scope], ["ok", 4, created.share_id, scope]);
  const altered = Buffer.from(file.body);
  altered[60] = (altered[60] ?? 0) ^ 1;
  const expired = (await bytes(`/__control/review-package/${listed[1].share_id}`, {})).body;
  const cases: Array<[string, Buffer, number, string | null]> = [
    ["an empty file", Buffer.alloc(0), 422, "review_package_invalid"],
    ["one changed byte", altered, 422, "review_package_invalid"],
    ["a cut file", file.body.subarray(0, file.body.length - 30), 422, "review_package_invalid"],
    ["the expired share's file", expired, 200, null],
  ];
  for (const [name, body, status, code] of cases) {
    const reply = await inspect(body);
    const answer = JSON.parse(reply.body.toString("utf8"));
    assert.equal(reply.status, status, name);
    if (code) assert.equal(answer.detail.code, code, name);
    else assert.equal(answer.status, "expired", name);
  }
  assert.equal((await inspect(file.body, "application/json")).status, 400);
});

test("the transcript's comment counts count the comments on each asked segment", async () => {
  const { call } = await openCore();
  const segments = (await call(M)).json.segments;
  const ids = [segments[4].segment_id, segments[5].segment_id].join(",");
  assert.deepEqual((await call(`${M}/comments/counts?segment_ids=${ids}`)).json.counts, { [segments[5].segment_id]: 2 });
});
