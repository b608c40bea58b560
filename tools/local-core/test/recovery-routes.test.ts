// Unfinished recordings at the stand-in: the demo list, a recover that needs the versions the page confirmed, and
// the control that changes a candidate after the page looked.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const SAFE = "019a2b3c-4007-7a00-8b00-000000000007";
const IN_USE = "019a2b3c-4003-7a00-8b00-000000000003";

test("the demo set lists one candidate of each kind the page tells apart", async () => {
  const { call } = await openCore();
  const list = (await call("/api/v1/recording-recoveries")).json.recoveries;
  assert.deepEqual(list.map((entry: { status: string }) => entry.status), ["safe", "recoverable_prefix", "in_use", "blocked"]);
  const meetings = new Set((await call("/api/v1/meetings")).json.meetings.map((m: { meeting_id: string }) => m.meeting_id));
  for (const entry of list) assert.ok(meetings.has(entry.meeting_id), entry.meeting_id);
});

test("a recover with the confirmed versions answers its proof once; stale versions and other kinds are refused", async () => {
  const { call } = await openCore();
  const list = (await call("/api/v1/recording-recoveries")).json.recoveries;
  const safe = list.find((entry: { meeting_id: string }) => entry.meeting_id === SAFE);
  const inUse = list.find((entry: { meeting_id: string }) => entry.meeting_id === IN_USE);
  const body = (of: { manifest_records_sha256: string | null; recovery_version: string | null }) => ({
    accept_recoverable_prefix: true,
    expected_manifest_records_sha256: of.manifest_records_sha256 ?? "",
    expected_recovery_version: of.recovery_version ?? "",
  });
  const refusals: Array<[string, string, unknown, number]> = [
    ["stale version", SAFE, { ...body(safe), expected_recovery_version: "0".repeat(64) }, 409],
    ["in use", IN_USE, body(inUse), 409],
    ["unknown meeting", "019a2b3c-4fff-7a00-8b00-000000000099", body(safe), 404],
    ["missing key", SAFE, { accept_recoverable_prefix: true, expected_recovery_version: safe.recovery_version }, 400],
  ];
  for (const [name, id, request, status] of refusals) assert.equal((await call(`/api/v1/recordings/${id}/recover`, "POST", request)).status, status, name);

  const changed = await call(`/__control/recoveries/${SAFE}/version`, "POST");
  assert.equal((await call(`/api/v1/recordings/${SAFE}/recover`, "POST", body(safe))).status, 409, "a version changed by the control");
  const fresh = { ...safe, recovery_version: changed.json.recovery_version };
  const recovered = await call(`/api/v1/recordings/${SAFE}/recover`, "POST", body(fresh));
  assert.equal(recovered.status, 200, recovered.body);
  assert.equal(recovered.json.recovery.confirmed_recovery_version, fresh.recovery_version);
  assert.equal(recovered.json.recovery.original_audio_sha256, recovered.json.original_audio_sha256);
  assert.equal(recovered.json.diagnostics.chunks_committed, safe.committed_chunks);
  assert.equal((await call(`/api/v1/recordings/${SAFE}/recover`, "POST", body(fresh))).status, 404, "recovered once");
  const after = (await call("/api/v1/recording-recoveries")).json.recoveries;
  assert.equal(after.some((entry: { meeting_id: string }) => entry.meeting_id === SAFE), false);
  const meeting = (await call("/api/v1/meetings")).json.meetings.find((m: { meeting_id: string }) => m.meeting_id === SAFE);
  assert.equal(meeting.status, "captured");
  assert.equal(meeting.audio_available, true);
});
