// The notes routes over the demo notes: the detail's window, pages, drafts with their conflicts, the revisions each
// edit adds (earlier ones unchanged), fingerprints, the history with its difference and restore.
import assert from "node:assert/strict";
import { test } from "node:test";
import { eventually, get, start, tokenOf } from "./launch.js";

const VERIFIED = "019a2b3c-4001-7a00-8b00-000000000001";
const FINAL = "019a2b3c-4002-7a00-8b00-000000000002";
const M = `/api/v1/meetings/${VERIFIED}`;

async function open() {
  const core = start({ control: true, fixture: "demo" });
  const token = await eventually(() => tokenOf(core.root));
  const opened = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  const cookie = String(opened.headers["set-cookie"]).split(";")[0] ?? "";
  return async (path: string, method = "GET", body?: unknown) => {
    const reply = await get(path, { "content-type": "application/json", cookie }, method, body === undefined ? undefined : JSON.stringify(body));
    return { status: reply.status, json: JSON.parse(reply.body) };
  };
}

test("the list holds 30 meetings and the verified detail carries all 1,000 segments with a ready template", async () => {
  const call = await open();
  assert.equal((await call("/api/v1/meetings")).json.meetings.length, 30);
  const detail = (await call(M)).json;
  assert.equal(detail.revision_kind, "verified");
  assert.equal(detail.segments.length, 1000);
  assert.equal("transcript_next_after_sequence" in detail, false);
  assert.equal(detail.template_projection_status, "ready");
  assert.equal(detail.structured_minutes.length, detail.note_template_assignment.snapshot.sections.length);
  assert.equal(detail.structured_minutes[0].items[0].evidence[0].segment_id, detail.segments[0].segment_id);
  const final = (await call(`/api/v1/meetings/${FINAL}`)).json;
  assert.equal(final.revision_kind, "final");
});

test("pages follow the asked sequence, and a bad query is refused as a violation", async () => {
  const call = await open();
  const revision = (await call(M)).json.revision_id;
  const cases: Array<[string, number, number, number | null]> = [
    ["after_sequence=199&limit=200", 200, 200, 399],
    ["after_sequence=899&limit=200", 100, 900, null],
    ["after_sequence=-1&limit=500", 500, 0, 499],
  ];
  for (const [query, count, first, next] of cases) {
    const page = (await call(`${M}/transcript-revisions/${revision}?${query}`)).json;
    assert.equal(page.segments.length, count, query);
    assert.equal(page.segments[0].sequence, first, query);
    assert.equal(page.next_after_sequence, next, query);
  }
  assert.equal((await call(`${M}/transcript-revisions/${revision}?after_sequence=0&limit=50`)).status, 400);
  assert.equal((await call(`${M}/comments/counts?segment_ids=${(await call(M)).json.segments[0].segment_id}`)).json.processing_route, "local");
  assert.equal((await call("/__control/violations")).json.length, 1);
});

test("a draft raises the edit version, a stale version conflicts with the saved text, and materialize makes a human revision", async () => {
  const call = await open();
  const detail = (await call(M)).json;
  const segment = detail.segments[3];
  const put = (version: number, text: string) =>
    call(`${M}/segments/${segment.segment_id}/draft`, "PUT", { expected_revision_id: detail.revision_id, expected_edit_version: version, after_text: text, change_reason: "文字起こしを自動保存" });
  const saved = await put(0, " 直した本文 ");
  assert.equal(saved.status, 200);
  assert.deepEqual([saved.json.edit_version, saved.json.effective_text, saved.json.draft], [1, "直した本文", true]);
  const stale = await put(0, "別の本文");
  assert.equal(stale.status, 409);
  assert.deepEqual(stale.json.detail, { code: "draft_conflict", current_revision_id: detail.revision_id, current_edit_version: 1, effective_text: "直した本文" });
  const blocked = await call(`${M}/segments/${segment.segment_id}/timing`, "POST", { expected_revision_id: detail.revision_id, start_us: 0, end_us: 10, change_reason: "発言区間の時刻境界を修正" });
  assert.equal(blocked.json.detail.code, "draft_pending");
  const made = await call(`${M}/transcript/drafts/materialize`, "POST", { expected_revision_id: detail.revision_id, change_reason: "自動保存した文字起こしを版として確定" });
  assert.equal(made.json.revision_kind, "human");
  assert.equal(made.json.draft_pending_count, 0);
  assert.equal(made.json.segments[3].text, "直した本文");
  const old = (await call(`${M}/transcript-revisions/${detail.revision_id}?after_sequence=2&limit=200`)).json;
  assert.equal(old.segments[0].text, segment.text);
});

test("split, merge, replace and restore each add a revision; a replace with another fingerprint is refused", async () => {
  const call = await open();
  let detail = (await call(M)).json;
  const first = detail.segments[0];
  detail = (await call(`${M}/segments/${first.segment_id}/split`, "POST", { expected_revision_id: detail.revision_id, split_at_us: 1_000_000, left_text: "左", right_text: "右", confirmed_with_audio: false, change_reason: "文字起こし区間を分割" })).json;
  assert.deepEqual([detail.segments[0].text, detail.segments[1].text, detail.segments[1].start_us], ["左", "右", 1_000_000]);
  detail = (await call(`${M}/transcript/merge`, "POST", { expected_revision_id: detail.revision_id, segment_ids: [detail.segments[0].segment_id, detail.segments[1].segment_id], merged_text: "左右", confirmed_with_audio: false, change_reason: "連続する文字起こし区間を結合" })).json;
  assert.equal(detail.segments[0].text, "左右");
  const request = { expected_revision_id: detail.revision_id, query: "資料", replacement: "ドキュメント", case_sensitive: false };
  const preview = (await call(`${M}/transcript/search-replace/preview`, "POST", request)).json;
  assert.equal(preview.target_count, 200);
  assert.equal(preview.preview_truncated, true);
  const wrong = await call(`${M}/transcript/search-replace/apply`, "POST", { ...request, replacement: "別物", preview_fingerprint: preview.preview_fingerprint, change_reason: "文字起こしを検索置換" });
  assert.equal(wrong.json.detail.code, "preview_fingerprint_mismatch");
  detail = (await call(`${M}/transcript/search-replace/apply`, "POST", { ...request, preview_fingerprint: preview.preview_fingerprint, change_reason: "文字起こしを検索置換" })).json;
  assert.match(detail.segments[2].text, /ドキュメント/);
  const list = (await call(`${M}/transcript-revisions?limit=100`)).json;
  assert.deepEqual(list.items.map((item: { kind: string }) => item.kind), ["human", "human", "human", "verified"]);
  assert.equal(list.items[0].active, true);
  const original = list.items[3].revision_id;
  const difference = (await call(`${M}/transcript-revisions/diff?from_revision_id=${original}&to_revision_id=${detail.revision_id}&limit=500&offset=0`)).json;
  assert.ok(difference.total_changes > 0);
  detail = (await call(`${M}/transcript-revisions/${original}/restore`, "POST", { expected_revision_id: detail.revision_id, change_reason: "確認した過去版を新しい版として復元" })).json;
  assert.equal(detail.segments[0].text, first.text);
  assert.equal((await call(`${M}/transcript-revisions?limit=100`)).json.items.length, 5);
  const stale = await call(`${M}/transcript-revisions/${original}/restore`, "POST", { expected_revision_id: original, change_reason: "確認した過去版を新しい版として復元" });
  assert.equal(stale.json.detail.code, "revision_conflict");
});

test("project tags need the record version and a UUIDv7 operation id", async () => {
  const call = await open();
  const body = (version: number, operation = "019a2b3c-9000-7a00-8b00-000000000001") => ({ expected_version: version, project_ids: ["019a2b3c-5000-7a00-8b00-000000000002"], operation_id: operation });
  assert.equal((await call(`${M}/projects`, "PUT", body(0))).json.detail.code, "version_conflict");
  assert.equal((await call(`${M}/projects`, "PUT", body(1, "not-a-uuid"))).status, 400);
  const saved = await call(`${M}/projects`, "PUT", body(1));
  assert.equal(saved.json.record_version, 2);
});
