// The to-do routes over the demo items: paging and filters, a hand-made draft on the current revision only, the
// status rule with the record version, the history per version, and the stale flag after a new revision.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const VERIFIED = "019a2b3c-4001-7a00-8b00-000000000001";
const LIST = `/api/v1/actions?limit=50&offset=0&meeting_id=${VERIFIED}`;

test("the list pages the 120 items and filters them", async () => {
  const { call } = await openCore();
  const first = (await call(LIST)).json;
  assert.deepEqual([first.items.length, first.total, first.processing_route], [50, 120, "local"]);
  assert.equal((await call(`/api/v1/actions?limit=50&offset=100&meeting_id=${VERIFIED}`)).json.items.length, 20);
  const cases: Array<[string, number]> = [
    ["&status=DRAFT", 60],
    ["&stale_evidence=true", 1],
    ["&owner_unassigned=true", 60],
    ["&overdue=true", 24],
  ];
  for (const [filter, total] of cases) assert.equal((await call(LIST + filter)).json.total, total, filter);
  assert.equal((await call(LIST + "&overdue=false")).status, 400);
  assert.equal((await call(`/api/v1/actions?limit=20&offset=0&meeting_id=${VERIFIED}`)).status, 400);
});

test("a draft is made from a segment of the current revision, and moves through its statuses by version", async () => {
  const { call } = await openCore();
  const detail = (await call(`/api/v1/meetings/${VERIFIED}`)).json;
  const make = (revision: string) =>
    call(`/api/v1/meetings/${VERIFIED}/actions`, "POST", {
      expected_revision_id: revision,
      title: " 資料を更新 ",
      description: "",
      owner_participant_id: null,
      due_date: null,
      priority: "NORMAL",
      evidence_segment_ids: [detail.segments[2].segment_id],
      change_reason: "ToDo画面で根拠発言を選んで作成",
    });
  assert.equal((await make("019a2b3e-0001-7000-8000-000000000009")).json.detail.code, "action_evidence_stale");
  const created = (await make(detail.revision_id)).json;
  assert.deepEqual([created.status, created.title, created.record_version, created.evidence[0].revision_id], ["DRAFT", "資料を更新", 1, detail.revision_id]);
  const patch = (version: number, status: string) =>
    call(`/api/v1/actions/${created.action_id}`, "PATCH", { expected_version: version, title: "資料を更新", description: "", owner_participant_id: null, due_date: null, status, priority: "HIGH", change_reason: "ToDo画面で内容と状態を更新" });
  assert.equal((await patch(1, "IN_PROGRESS")).json.detail.code, "action_confirmation_required");
  assert.equal((await patch(1, "CONFIRMED")).json.status, "CONFIRMED");
  assert.equal((await patch(1, "DONE")).json.detail.code, "action_version_conflict");
  const events = (await call(`/api/v1/actions/${created.action_id}/history?limit=50&offset=0`)).json.items;
  assert.deepEqual(events.map((entry: { event_type: string; to_version: number }) => [entry.event_type, entry.to_version]), [["CREATED", 1], ["UPDATED", 2]]);
  assert.equal("events" in created, false);
});

test("a new revision makes the older evidence stale", async () => {
  const { call } = await openCore();
  const detail = (await call(`/api/v1/meetings/${VERIFIED}`)).json;
  const segment = detail.segments[0];
  await call(`/api/v1/meetings/${VERIFIED}/segments/${segment.segment_id}/draft`, "PUT", { expected_revision_id: detail.revision_id, expected_edit_version: segment.edit_version, after_text: "改訂", change_reason: "文字起こしを自動保存" });
  await call(`/api/v1/meetings/${VERIFIED}/transcript/drafts/materialize`, "POST", { expected_revision_id: detail.revision_id, change_reason: "自動保存した文字起こしを版として確定" });
  assert.equal((await call(LIST + "&stale_evidence=true")).json.total, 120);
  const refreshed = await call(`/api/v1/meetings/${VERIFIED}/actions/drafts/refresh`, "POST", { expected_revision_id: detail.revision_id });
  assert.equal(refreshed.status, 409);
});

test("an external draft is approved once for its exact version, never sent, and an unconnected one not at all", async () => {
  const { call } = await openCore();
  const list = (await call("/api/v1/external-actions/drafts?limit=100&offset=0")).json;
  const [connected, unconnected] = list.items;
  const approve = (draft: any, extra: Record<string, unknown> = {}) =>
    call(`/api/v1/external-actions/drafts/${draft.draft_id}/approve`, "POST", {
      expected_draft_version: draft.draft_version,
      expected_state_version: draft.state_version,
      expected_payload_sha256: draft.payload_sha256,
      expected_binding_sha256: draft.binding_sha256,
      provider: draft.provider,
      expected_provider_revision: draft.provider_revision,
      scopes: draft.scopes,
      confirmation: "APPROVE_EXTERNAL_ACTION",
      ...extra,
    });
  assert.equal((await approve(connected, { expected_payload_sha256: "0".repeat(64) })).status, 409);
  const approved = (await approve(connected)).json;
  assert.equal(approved.external_send, false);
  assert.equal(approved.approval.status, "ACTIVE");
  assert.equal("approval_receipt" in approved.draft, false);
  assert.equal((await approve(connected)).status, 409, "the same version is approved only once");
  assert.equal((await approve(unconnected)).json.detail.code, "external_action_provider_not_connected");
  const edited = await call(`/api/v1/external-actions/drafts/${unconnected.draft_id}`, "PATCH", { expected_draft_version: 1, expected_state_version: 1, destination: { channel: "random" } });
  assert.equal(edited.json.draft_version, 2);
  assert.notEqual(edited.json.binding_sha256, unconnected.binding_sha256);
  assert.equal(edited.json.idempotency_key, `vornai:chat_notes:${unconnected.draft_id}:v2`);
});
