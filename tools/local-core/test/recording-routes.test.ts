// The recording road at the stand-in: devices and probes, the start's key order and conflict, the simulated
// recording with its stop, the event stream, and the FINAL job with its bodies, failures and kept receipt.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { eventually } from "./launch.js";
import { openCore, readEvents, type Call } from "./session-client.js";

const START = {
  device_id: "mic-default",
  title: "12/14 15:30 の会議",
  project_ids: [],
  capture_system_audio: false,
  application_audio_source_id: null,
  allow_device_wide_fallback: false,
  end_reminder_enabled: true,
  language_hints: ["ja"],
  processing_mode: "local",
  realtime_transcription: true,
};

async function startRecording(call: Call) {
  const started = await call("/api/v1/recordings", "POST", START);
  assert.equal(started.status, 201, started.body);
  return started.json.meeting_id as string;
}

test("the device list follows the platform knob and each device's probe answers its script", async () => {
  for (const [platform, application] of [["linux", "unsupported_os"], ["windows", "available"]] as const) {
    const { core, call } = await openCore({ audio_platform: platform });
    const list = (await call("/api/v1/audio/devices")).json;
    assert.equal(list.capture_capabilities.platform, platform);
    assert.equal(list.capture_capabilities.application_audio.capability, application);
    assert.equal((await call("/api/v1/audio/applications")).json.sources.length, platform === "windows" ? 2 : 0);
    core.child.kill("SIGKILL");
    await core.exited;
  }
  const { call } = await openCore();
  const cases: Array<[string, string, string]> = [
    ["mic-default", "passed", "measured"],
    ["mic-silent", "partial", "silence"],
    ["mic-permission", "failed", "permission"],
    ["mic-unavailable", "failed", "unavailable"],
  ];
  for (const [device, status, level] of cases) {
    const probe = (await call(`/api/v1/audio/devices/${device}/probe`, "POST", { duration_seconds: 1 })).json;
    assert.deepEqual([probe.status, probe.input_level_probe.status], [status, level], device);
  }
  assert.equal((await call("/api/v1/audio/devices/mic-silent/probe", "POST", { duration_seconds: 1 })).json.input_level_probe.rms, 0.0001);
  assert.equal((await call("/api/v1/audio/devices/mic-default/probe", "POST", { seconds: 1 })).status, 400);
});

test("a start out of key order is refused and listed; a second start while one runs is a conflict", async () => {
  const { call } = await openCore();
  const { title, device_id, ...rest } = START;
  const swapped = await call("/api/v1/recordings", "POST", { title, device_id, ...rest });
  assert.equal(swapped.status, 400);
  const violations = (await call("/__control/violations")).json;
  assert.equal(violations.length, 1);
  assert.match(violations[0].problem, /out of order/);
  const withContext = await call("/api/v1/recordings", "POST", { ...START, structured_context: { general: [], text: "x", terms: [], translation_terms: [] } });
  assert.equal(withContext.status, 201);
  const conflict = await call("/api/v1/recordings", "POST", START);
  assert.equal(conflict.status, 409);
  assert.equal(conflict.json.detail.code, "recording_start_conflict");
  const listed = (await call("/api/v1/meetings")).json.meetings[0];
  assert.deepEqual([listed.meeting_id, listed.status], [withContext.json.meeting_id, "recording"]);
});

test("segments arrive every 1.5 s, mute and the end reminder answer, and a stop turns inactive after the set reads", async () => {
  const { call } = await openCore({ recording_stop_reads: 2 });
  const id = await startRecording(call);
  const status = await eventually(async () => {
    const read = (await call(`/api/v1/recordings/${id}?live_segments=recent`)).json;
    return read.live.segments.length >= 2 ? read : undefined;
  }, 8000);
  assert.deepEqual(status.live.segments.slice(0, 2).map((s: { speaker_ids: string[] }) => s.speaker_ids[0]), ["spk-1", "spk-2"]);
  assert.equal((await call(`/api/v1/recordings/${id}?live_segments=none`)).json.live.segments.length, 0);
  const muted = (await call(`/api/v1/recordings/${id}/sources/microphone/mute`, "POST", {})).json;
  assert.equal(muted.sources.microphone.intentional_mute, true);
  await call(`/__control/recordings/${id}/raise`, "POST", { kind: "end_reminder" });
  const snoozed = await call(`/api/v1/recordings/${id}/end-reminder/snooze`, "POST", { snooze_seconds: 600 });
  assert.equal(snoozed.json.end_reminder.state, "snoozed");
  assert.equal((await call(`/api/v1/recordings/${id}/end-reminder/snooze`, "POST", {})).status, 400);
  const stop = (await call(`/api/v1/recordings/${id}/stop`, "POST", { timeout_seconds: 10 })).json;
  assert.equal(stop.active, true);
  assert.equal((await call(`/api/v1/recordings/${id}?live_segments=none`)).json.active, true);
  assert.equal((await call(`/api/v1/recordings/${id}?live_segments=none`)).json.active, false);
  const meeting = (await call("/api/v1/meetings")).json.meetings[0];
  assert.deepEqual([meeting.status, meeting.audio_available], ["recorded", true]);
});

test("a pause is listed apart, the meeting's detail carries the recording's status, and a failed source recovers", async () => {
  const { call } = await openCore();
  const id = await startRecording(call);
  const listed = async () => (await call("/api/v1/meetings")).json.meetings.find((m: { meeting_id: string }) => m.meeting_id === id).status;
  await call(`/api/v1/recordings/${id}/pause`, "POST", {});
  assert.equal(await listed(), "recording_paused");
  const recording = (await call(`/api/v1/meetings/${id}`)).json.recording;
  assert.deepEqual([recording.meeting_id, recording.active, recording.state], [id, true, "paused"]);
  await call(`/api/v1/recordings/${id}/resume`, "POST", {});
  assert.equal(await listed(), "recording");
  await call(`/__control/recordings/${id}/raise`, "POST", { kind: "failed_source", source: "microphone", code: "device_gone" });
  const recovered = (await call(`/__control/recordings/${id}/raise`, "POST", { kind: "source_recovered", source: "microphone" })).json;
  assert.deepEqual([recovered.sources.microphone.state, recovered.sources.microphone.failure_code], ["active", null]);
});

test("the event stream sends checked envelopes, interim then stable tokens, and ends with the recording", async () => {
  const { call, cookie } = await openCore();
  const id = await startRecording(call);
  const { seen } = await readEvents(`/api/v1/recordings/${id}/events`, cookie, (events) => events.some((e) => e.event === "transcript.tokens" && e.data.data.segment_state === "stable"));
  const waveform = seen.find((e) => e.event === "audio.waveform");
  assert.ok(waveform);
  assert.deepEqual([waveform.data.version, waveform.data.recording_id, waveform.data.type], [1, id, "audio.waveform"]);
  assert.equal(waveform.data.data.level, Math.max(...waveform.data.data.rms_by_channel));
  const tokens = seen.filter((e) => e.event === "transcript.tokens").map((e) => e.data.data.segment_state);
  assert.deepEqual(tokens.slice(0, 2), ["interim", "stable"]);
  const sequences = seen.map((e) => e.data.sequence);
  assert.deepEqual(sequences, [...sequences].sort((a, b) => a - b));
  const ending = readEvents(`/api/v1/recordings/${id}/events`, cookie, () => false);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await call(`/api/v1/recordings/${id}/stop`, "POST", { timeout_seconds: 10 });
  assert.equal((await ending).ended, true);
});

test("a FINAL job moves queued, running, completed over reads and leaves a final revision with UUIDv7 segments", async () => {
  const { call } = await openCore({ final_reads: 2 });
  const id = await startRecording(call);
  await call(`/api/v1/recordings/${id}/stop`, "POST", { timeout_seconds: 10 });
  assert.equal((await call(`/api/v1/meetings/${id}/process`, "POST", { bogus: true })).status, 400);
  const queued = (await call(`/api/v1/meetings/${id}/process`, "POST", {})).json.final_processing;
  assert.equal(queued.status, "queued");
  assert.match(queued.source_audio_sha256, /^[0-9a-f]{64}$/);
  const statuses = [];
  for (let i = 0; i < 3; i++) statuses.push((await call(`/api/v1/meetings/${id}/final-processing`)).json.final_processing.status);
  assert.deepEqual(statuses, ["running", "completed", "completed"]);
  const detail = (await call(`/api/v1/meetings/${id}`)).json;
  assert.equal(detail.revision_kind, "final");
  assert.equal(detail.revision_id, detail.final_processing.terminal_revision_id);
  assert.equal(detail.meeting.final_processing.job_id, queued.job_id);
  for (const segment of detail.segments) assert.match(segment.segment_id, /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const again = (await call(`/api/v1/meetings/${id}/process`, "POST", {})).json.final_processing;
  assert.equal(again.job_id, queued.job_id, "a repeated first request finds the job");
  const titled = await call(`/api/v1/meetings/${id}/catalog`, "PATCH", { expected_version: detail.meeting.record_version, title: "価格会議" });
  assert.equal(titled.json.title, "価格会議");
});

test("the process bodies are checked by key set; a chosen failure ends the job with its stage and engine", async () => {
  const { call } = await openCore({ final_reads: 1 });
  const id = await startRecording(call);
  await call(`/api/v1/recordings/${id}/stop`, "POST", { timeout_seconds: 10 });
  await call(`/__control/meetings/${id}/fail-final`, "POST", { stage: "primary_transcription", engine_failure: "native_timeout", retryable: false });
  await call(`/api/v1/meetings/${id}/process`, "POST", {});
  let receipt;
  for (let i = 0; i < 2; i++) receipt = (await call(`/api/v1/meetings/${id}/final-processing`)).json.final_processing;
  assert.deepEqual([receipt.status, receipt.failure_stage, receipt.engine_failure, receipt.retryable], ["failed", "primary_transcription", "native_timeout", false]);
  const key = `desktop-final-reprocess-v1:${id}:0190f3a8-7c1e-4abc-8def-0123456789ab`;
  const bodies: Array<[unknown, number]> = [
    [{ idempotency_key: key, replace_failed_final_processing_job: true }, 202],
    [{ reprocess_existing_final: true, idempotency_key: "other" }, 400],
    [{ reprocess_existing_final: false, expected_final_processing_job_id: "nope", expected_source_audio_sha256: "0".repeat(64) }, 409],
  ];
  for (const [body, status] of bodies) assert.equal((await call(`/api/v1/meetings/${id}/process`, "POST", body)).status, status, JSON.stringify(body));
});

test("a reprocess of a note with a FINAL revision adds the new FINAL as the note's current revision", async () => {
  const { call } = await openCore({ final_reads: 2 });
  const id = "019a2b3c-4002-7a00-8b00-000000000002";
  const before = (await call(`/api/v1/meetings/${id}`)).json;
  assert.equal(before.revision_kind, "final");
  const key = `desktop-final-reprocess-v1:${id}:0190f3a8-7c1e-4abc-8def-0123456789ab`;
  const queued = await call(`/api/v1/meetings/${id}/process`, "POST", { reprocess_existing_final: true, idempotency_key: key });
  assert.equal(queued.status, 202);
  assert.deepEqual([queued.json.final_processing.status, queued.json.final_processing.baseline_final_count], ["queued", 1]);
  const statuses = [];
  for (let i = 0; i < 2; i++) statuses.push((await call(`/api/v1/meetings/${id}/final-processing`)).json.final_processing.status);
  assert.deepEqual(statuses, ["running", "completed"]);
  const after = (await call(`/api/v1/meetings/${id}`)).json;
  assert.notEqual(after.revision_id, before.revision_id);
  assert.deepEqual([after.revision_kind, after.final_processing.terminal_revision_id, after.meeting.final_processing.status], ["final", after.revision_id, "completed"]);
  assert.deepEqual(after.segments.map((segment: { sequence: number }) => segment.sequence), after.segments.map((_: unknown, index: number) => index));
  const history = (await call(`/api/v1/meetings/${id}/transcript-revisions?limit=100`)).json;
  assert.ok(JSON.stringify(history).includes(before.revision_id), "the earlier revision is kept");
  // The first request's body again finds the job it holds, completed, and starts nothing.
  const again = (await call(`/api/v1/meetings/${id}/process`, "POST", {})).json.final_processing;
  assert.deepEqual([again.job_id, again.status], [queued.json.final_processing.job_id, "completed"]);
});

test("with persist_state a job's receipt outlives a restart of the stand-in", async () => {
  const first = await openCore({ persist_state: true, final_reads: 1 });
  const id = await startRecording(first.call);
  await first.call(`/api/v1/recordings/${id}/stop`, "POST", { timeout_seconds: 10 });
  const job = (await first.call(`/api/v1/meetings/${id}/process`, "POST", {})).json.final_processing.job_id;
  first.core.child.kill("SIGKILL");
  await first.core.exited;
  rmSync(join(first.core.root, "cache", "api-session.token"));
  const again = await openCore({}, first.core.home);
  const kept = (await again.call(`/api/v1/meetings/${id}/final-processing`)).json.final_processing;
  assert.equal(kept.job_id, job);
});
