// The settings page's routes: the route check scripted per source, the earlier provider's switch-off, and the
// account pairing simulator with its variants and the reset that starts it afresh.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openCore } from "./session-client.js";

const CODE = /^[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{5}-[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{5}$/;

test("the route check answers per source and gives a preflight only for one headset with a signal", async () => {
  const { call } = await openCore();
  const inspect = (source: string) => call("/api/v1/audio/application-route/inspect", "POST", { source_id: source });
  const preflight = (source: string) => call("/api/v1/audio/application-route/preflight", "POST", { source_id: source });
  assert.deepEqual((await inspect("process:5151:ff")).json.endpoint_fingerprints.length, 2);
  assert.equal((await preflight("process:5151:ff")).status, 409);
  const signal = (await preflight("process:4242:1a2b")).json;
  assert.match(signal.preflight_id, /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.match(signal.expires_at, /Z$/);
  assert.ok(Date.parse(signal.expires_at) > Date.now());
  const silent = (await preflight("process:8181:8c")).json;
  assert.deepEqual([silent.pcm.signal_detected, silent.preflight_id, silent.expires_at], [false, null, null]);
  assert.equal((await inspect("process:1:1")).status, 404);
  assert.equal((await call("/api/v1/audio/application-route/inspect", "POST", { source_id: "process:4242:1a2b", extra: 1 })).status, 400);
});

test("a source the test names plays through a scripted route, is listed, and a start names the source of its preflight", async () => {
  const { call } = await openCore({ audio_platform: "windows" });
  const bot = "process:31337:9f1e";
  assert.equal((await call("/api/v1/audio/application-route/inspect", "POST", { source_id: bot })).status, 404);
  for (const wrong of [{ source_id: "pid 1", route_of: "process:4242:1a2b" }, { source_id: bot, route_of: "process:1:1" }, { source_id: bot, route_of: "process:4242:1a2b", extra: 1 }])
    assert.equal((await call("/__control/application-sources", "POST", wrong)).status, 400);
  assert.equal((await call("/__control/application-sources", "POST", { source_id: bot, route_of: "process:4242:1a2b" })).status, 200);
  assert.ok((await call("/api/v1/audio/applications")).json.sources.some((source: { source_id: string }) => source.source_id === bot));
  assert.equal((await call("/api/v1/audio/application-route/inspect", "POST", { source_id: bot })).json.target_process_id, 31337);
  const preflight = (await call("/api/v1/audio/application-route/preflight", "POST", { source_id: bot })).json.preflight_id;
  const request = {
    device_id: "mic-default", title: "t", project_ids: [], capture_system_audio: true, application_audio_source_id: bot, allow_device_wide_fallback: false,
    end_reminder_enabled: false, language_hints: ["ja"], processing_mode: "local", realtime_transcription: false, application_audio_preflight_id: preflight,
  };
  assert.equal((await call("/api/v1/recordings", "POST", request)).status, 201);
  const [listed] = (await call("/__control/recordings")).json.recordings;
  assert.deepEqual([listed.application_audio_source_id, listed.preflight_source], [bot, bot]);
});

test("the provider is switched off once, and a pairing connects after the set number of polls", async () => {
  const { call } = await openCore();
  assert.equal((await call("/__control/settings-variants", "PUT", { soniox_enabled: true, cloud_account_polls: 2 })).status, 200);
  assert.equal((await call("/api/v1/soniox-provider/status")).json.enabled, true);
  assert.equal((await call("/api/v1/soniox-provider/disable", "POST", {})).json.enabled, false);
  assert.equal((await call("/api/v1/cloud-account/pairing/complete", "POST", {})).json.detail.code, "cloud_account_pairing_not_started");
  const started = (await call("/api/v1/cloud-account/pairing/start", "POST", {})).json;
  assert.match(started.pairing.user_code, CODE);
  assert.equal(new URL(started.pairing.verification_uri).origin, new URL(started.pairing.verification_uri_complete).origin);
  assert.equal((await call("/api/v1/cloud-account/pairing/complete", "POST", {})).json.state, "pairing");
  const done = (await call("/api/v1/cloud-account/pairing/complete", "POST", {})).json;
  assert.deepEqual([done.state, done.plan, done.pairing, done.remaining_seconds], ["connected", "PLUS", null, 5_400]);
  assert.equal((await call("/api/v1/cloud-account/allowance")).json.state, "connected");
  await call("/__control/reset", "POST", { fixture: "demo" });
  assert.equal((await call("/api/v1/cloud-account/status")).json.state, "disconnected");
  assert.equal((await call("/__control/settings-variants", "PUT", { cloud_account_outcome: "maybe" })).status, 400);
});
