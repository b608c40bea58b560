// The meeting assistant at the stand-in: status and setup with the download, the three requests with their
// shapes, and the faults that spoil an answer the way the web UI must refuse.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const BATCH = [
  { segment_key: "seg-1", revision_number: 1, text: "おはようございます。", start_us: 0, end_us: 900_000 },
  { segment_key: "seg-2", revision_number: 2, text: "価格について話します。", start_us: 1_000_000, end_us: 1_900_000 },
];
const CONTEXT = BATCH.map(({ segment_key, text, start_us }) => ({ segment_key, text, start_us, speaker: "spk-1" }));

test("a setup downloads with progress until the assistant is ready; setup takes {} or no body", async () => {
  const { call } = await openCore();
  assert.equal((await call("/api/v1/meeting-assistant/status")).json.state, "ready");
  await call("/__control/meeting-assistant", "PUT", { state: "idle", ready_after_reads: 2 });
  const setup = await call("/api/v1/meeting-assistant/setup", "POST", {});
  assert.deepEqual([setup.status, setup.json.state, setup.json.downloaded_bytes], [200, "downloading", 0]);
  const first = (await call("/api/v1/meeting-assistant/status")).json;
  assert.equal(first.state, "downloading");
  assert.ok(first.downloaded_bytes > 0 && first.downloaded_bytes < first.download_total_bytes);
  assert.equal((await call("/api/v1/meeting-assistant/status")).json.state, "ready");
  assert.equal((await call("/api/v1/meeting-assistant/setup", "POST")).status, 200);
  assert.equal((await call("/api/v1/meeting-assistant/setup", "POST", { force: true })).status, 400);
  assert.equal((await call("/__control/meeting-assistant", "PUT", { state: "asleep" })).status, 400);
});

test("a translation binds exactly the sent batch with real digests; the faults spoil it", async () => {
  const { call } = await openCore();
  const body = { meeting_id: "m-1", target_language: "en", segments: BATCH };
  const good = (await call("/api/v1/meeting-assistant/translate", "POST", body)).json;
  assert.deepEqual(Object.keys(good.translations), ["seg-1", "seg-2"]);
  assert.deepEqual(
    good.persistence.bindings.map((b: { source_sha256: string }) => b.source_sha256),
    BATCH.map((s) => createHash("sha256").update(s.text).digest("hex")),
  );
  assert.equal((await call("/api/v1/meeting-assistant/status")).json.state, "running");
  const spoiled: Array<[string, (answer: any) => boolean]> = [
    ["extra_key", (a) => Object.keys(a.translations).length === 3],
    ["upper_digest", (a) => a.persistence.bindings.every((b: { source_sha256: string }) => /^[0-9A-F]{64}$/.test(b.source_sha256))],
    ["missing_binding", (a) => a.persistence.bindings.length === 1],
  ];
  for (const [fault, shows] of spoiled) {
    await call("/__control/meeting-assistant", "PUT", { fault });
    assert.ok(shows((await call("/api/v1/meeting-assistant/translate", "POST", body)).json), fault);
  }
  const refused: unknown[] = [
    { ...body, segments: [] },
    { ...body, segments: [{ ...BATCH[0], revision_number: 0 }] },
    { ...body, segments: [BATCH[0], BATCH[0]] },
    { meeting_id: "m-1", segments: BATCH },
    { ...body, segments: new Array(9).fill(BATCH[0]) },
  ];
  for (const shape of refused) assert.equal((await call("/api/v1/meeting-assistant/translate", "POST", shape)).status, 400, JSON.stringify(shape).slice(0, 80));
  assert.equal((await call("/__control/violations")).json.length, refused.length);
});

test("a summary cites the sent keys in the asked language; an answer cites sent keys or none", async () => {
  const { call } = await openCore();
  const summary = (await call("/api/v1/meeting-assistant/summarize", "POST", { target_language: "en", segments: CONTEXT })).json;
  assert.equal(summary.target_language, "en");
  const sent = new Set(CONTEXT.map((s) => s.segment_key));
  for (const list of ["points", "decisions", "actions", "risks"])
    for (const item of summary[list]) assert.ok(item.evidence.length > 0 && item.evidence.every((key: string) => sent.has(key)), list);
  const answered = (await call("/api/v1/meeting-assistant/answer", "POST", { question: "価格はどうなりましたか？", segments: CONTEXT })).json;
  assert.deepEqual(answered.evidence, ["seg-2"]);
  const none = (await call("/api/v1/meeting-assistant/answer", "POST", { question: "天気はどうですか？", segments: CONTEXT })).json;
  assert.deepEqual(none, { answer: null, evidence: [] });
  await call("/__control/meeting-assistant", "PUT", { fault: "foreign_evidence" });
  assert.deepEqual((await call("/api/v1/meeting-assistant/answer", "POST", { question: "価格", segments: CONTEXT })).json.evidence, ["unsent-key"]);
  await call("/__control/meeting-assistant", "PUT", { fault: "summary_not_items" });
  assert.deepEqual((await call("/api/v1/meeting-assistant/summarize", "POST", { target_language: "ja", segments: CONTEXT })).json.points, ["要点"]);
  await call("/__control/meeting-assistant", "PUT", { state: "error", fault: null });
  assert.equal((await call("/api/v1/meeting-assistant/summarize", "POST", { target_language: "ja", segments: CONTEXT })).status, 503);
});

test("a managed recording's live translation follows its generation; a stale one or a local recording is refused", async () => {
  const { call } = await openCore();
  const start = {
    device_id: "mic-default",
    title: "定例",
    project_ids: [],
    capture_system_audio: false,
    application_audio_source_id: null,
    allow_device_wide_fallback: false,
    end_reminder_enabled: true,
    language_hints: ["ja"],
    processing_mode: "vornai_vizez_ai",
    realtime_transcription: true,
  };
  const managed = (await call("/api/v1/recordings", "POST", start)).json.meeting_id as string;
  const path = `/api/v1/recordings/${managed}/live-translation`;
  const on = { expected_generation: 0, live_translation: { type: "one_way", target_language: "en" } };
  const first = await call(path, "POST", on);
  assert.deepEqual([first.status, first.json.live.translation_control.generation], [200, 1]);
  assert.equal((await call(path, "POST", on)).json.detail.code, "recording_live_translation_generation_stale");
  assert.equal((await call(path, "POST", { expected_generation: 1, live_translation: null })).status, 200);
  assert.equal((await call(path, "POST", { expected_generation: 2, live_translation: { type: "two_way", target_language: "en" } })).status, 400);
  await call(`/api/v1/recordings/${managed}/stop`, "POST", { timeout_seconds: 10 });
  const local = (await call("/api/v1/recordings", "POST", { ...start, processing_mode: "local" })).json.meeting_id as string;
  const refused = await call(`/api/v1/recordings/${local}/live-translation`, "POST", on);
  assert.deepEqual([refused.status, refused.json.detail.code], [409, "recording_live_translation_unavailable"]);
});
