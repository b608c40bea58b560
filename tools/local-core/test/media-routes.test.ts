// The media routes over the demo notes: the WAV with its byte ranges and attachment form, an export prepared and
// downloaded, refused on an old revision or while a draft waits, and the audio queue's one entry per meeting.
import assert from "node:assert/strict";
import { test } from "node:test";
import { get } from "./launch.js";
import { openCore } from "./session-client.js";

const VERIFIED = "019a2b3c-4001-7a00-8b00-000000000001";
const M = `/api/v1/meetings/${VERIFIED}`;

// Raw replies: the media tests read headers and byte ranges.
async function open() {
  const { cookie } = await openCore();
  return async (path: string, method = "GET", body?: unknown, headers: Record<string, string> = {}) =>
    get(path, { "content-type": "application/json", cookie, ...headers }, method, body === undefined ? undefined : JSON.stringify(body));
}

test("the saved audio answers whole, by range, and as an attachment", async () => {
  const call = await open();
  const whole = await call(`${M}/audio`);
  assert.equal(whole.status, 200);
  assert.equal(whole.headers["content-type"], "audio/wav");
  const length = Number(whole.headers["content-length"]);
  const cases: Array<[string, number, string | undefined]> = [
    ["bytes=0-43", 206, `bytes 0-43/${length}`],
    ["bytes=100-", 206, `bytes 100-${length - 1}/${length}`],
    ["bytes=-10", 206, `bytes ${length - 10}-${length - 1}/${length}`],
    [`bytes=${length}-`, 416, `bytes */${length}`],
    ["bytes=-", 416, `bytes */${length}`],
  ];
  for (const [range, status, contentRange] of cases) {
    const reply = await call(`${M}/audio`, "GET", undefined, { range });
    assert.equal(reply.status, status, range);
    assert.equal(reply.headers["content-range"], contentRange, range);
  }
  const attachment = await call(`${M}/audio?download=1`);
  assert.match(String(attachment.headers["content-disposition"]), /^attachment; filename="meeting-.*\.wav"$/);
  assert.equal((await call(`${M}/audio?download=yes`)).status, 400);
});

test("an export is prepared for the current revision, downloads as an attachment, and waits for drafts", async () => {
  const call = await open();
  const detail = JSON.parse((await call(M)).body);
  const prepare = (format: string, revision: string) => call(`${M}/exports/prepare`, "POST", { export_format: format, expected_revision_id: revision });
  assert.equal((await call(`${M}/exports/srt`)).status, 404, "nothing prepared yet");
  const first = JSON.parse((await prepare("srt", detail.revision_id)).body);
  assert.deepEqual(Object.keys(first), ["meeting_id", "revision_id", "export_format", "status", "reused_existing", "size_bytes", "sha256", "download_url", "processing_route"]);
  assert.equal(first.download_url, `${M}/exports/srt`);
  assert.equal(first.reused_existing, false);
  assert.equal(JSON.parse((await prepare("srt", detail.revision_id)).body).reused_existing, true);
  const file = await call(first.download_url);
  assert.equal(file.headers["content-disposition"], `attachment; filename="meeting-${VERIFIED}.srt"`);
  assert.equal(file.headers["x-content-type-options"], "nosniff");
  assert.equal(Buffer.byteLength(file.body), first.size_bytes);
  assert.equal((await prepare("srt", "019a2b3e-0001-7000-8000-999999999999")).status, 409);
  const segment = detail.segments[0];
  await call(`${M}/segments/${segment.segment_id}/draft`, "PUT", { expected_revision_id: detail.revision_id, expected_edit_version: segment.edit_version, after_text: "下書き", change_reason: "文字起こしを自動保存" });
  const blocked = await prepare("md", detail.revision_id);
  assert.equal(blocked.status, 409);
  assert.equal(JSON.parse(blocked.body).detail.code, "draft_pending");
  assert.equal((await prepare("docx", detail.revision_id)).status, 400);
});

test("the audio queue keeps one entry per meeting, and the removal needs its confirmation and version", async () => {
  const call = await open();
  const enqueue = () => call(`/api/v1/sync/product/audio/${VERIFIED}/enqueue`, "POST", { explicit_opt_in: true });
  const first = JSON.parse((await enqueue()).body);
  assert.equal(first.network_used, false);
  assert.equal(JSON.parse((await enqueue()).body).transfer_id, first.transfer_id);
  assert.equal((await call(`/api/v1/sync/product/audio/${VERIFIED}/enqueue`, "POST", { explicit_opt_in: false })).status, 400);
  const meeting = JSON.parse((await call(M)).body).meeting;
  const remove = (confirmation: string, version: number) =>
    call(`${M}/audio-retention/quarantine`, "POST", { expected_version: version, operation_id: "019a2b3f-0000-7000-8000-000000000009", confirmation });
  assert.equal((await remove("REMOVE", meeting.record_version)).status, 400);
  assert.equal((await remove("REMOVE_MEETING_AUDIO_KEEP_TEXT", meeting.record_version - 1)).status, 409);
  assert.equal((await remove("REMOVE_MEETING_AUDIO_KEEP_TEXT", meeting.record_version)).status, 200);
  assert.equal(JSON.parse((await call(M)).body).meeting.audio_available, false);
  assert.equal((await call(`${M}/audio`)).status, 404);
});

test("the minutes localise only after the assistant's setup, and the tracks and uploaded source answer as media", async () => {
  const call = await open();
  const FINAL = "/api/v1/meetings/019a2b3c-4002-7a00-8b00-000000000002";
  const detail = JSON.parse((await call(FINAL)).body);
  assert.deepEqual(detail.minutes_localization, { status: "unavailable", language: "en" });
  const localize = () => call(`${FINAL}/minutes/localize`, "POST", { expected_revision_id: detail.revision_id });
  await call("/__control/meeting-assistant", "PUT", { state: "idle", ready_after_reads: 1 });
  assert.equal((await localize()).status, 409);
  assert.equal((await call("/api/v1/meeting-assistant/setup", "POST", {})).status, 200);
  assert.equal(JSON.parse((await call("/api/v1/meeting-assistant/status")).body).state, "ready");
  assert.deepEqual(JSON.parse((await localize()).body).localization, { language: "ja", status: "localized" });
  assert.equal(JSON.parse((await call(FINAL)).body).minutes_localization.status, "localized");
  const source = await call(detail.uploaded_source.url + "?download=1");
  assert.equal(source.headers["content-disposition"], 'attachment; filename="interview.wav"');
  const tracks = JSON.parse((await call(M)).body).recording_artifacts.source_tracks;
  assert.equal((await call(tracks.microphone.url, "GET", undefined, { range: "bytes=0-1" })).status, 206);
  assert.equal((await call(`${M}/tracks/system`)).status, 404);
});
