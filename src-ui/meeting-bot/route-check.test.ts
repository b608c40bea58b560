// @vitest-environment node
import { describe, expect, it } from "vitest";
import { readRouteInspection, readRoutePreflight, routeCheckMessages, ROUTE_TEXTS } from "./route-check";

const SOURCE = "process:4242:1a2b";
const A = "a".repeat(64);
const B = "b".repeat(64);
const ONE = {
  schema_version: 1,
  target_process_id: 4242,
  matched_session_count: 1,
  distinct_endpoint_count: 1,
  non_speaker_endpoint_count: 1,
  all_endpoints_non_speaker: true,
  default_endpoint_matched: true,
  multiple_endpoints: false,
  endpoint_fingerprints: [A],
};
const TWO = { ...ONE, matched_session_count: 2, distinct_endpoint_count: 2, non_speaker_endpoint_count: 2, multiple_endpoints: true, endpoint_fingerprints: [A, B] };
const NOW = Date.parse("2026-12-16T14:00:00Z");
const PCM = { schema_version: 1, frame_count: 48_000, rms_level: 0.1, peak_level: 0.4, signal_detected: true };
const SIGNAL = { schema_version: 1, route: ONE, pcm: PCM, preflight_id: "019b2a7e-1c00-7abc-8def-0123456789ab", expires_at: "2026-12-16T14:01:00Z" };
const SILENT = { ...SIGNAL, pcm: { ...PCM, rms_level: 0, peak_level: 0, signal_detected: false }, preflight_id: null, expires_at: null };

describe("the route inspection", () => {
  it.each([
    ["one non-speaker endpoint", ONE, true],
    ["two sorted endpoints", TWO, true],
    ["fingerprints out of order", { ...TWO, endpoint_fingerprints: [B, A] }, false],
    ["a repeated fingerprint", { ...TWO, endpoint_fingerprints: [A, A] }, false],
    ["another process", { ...ONE, target_process_id: 4243 }, false],
    ["fewer sessions than endpoints", { ...TWO, matched_session_count: 1 }, false],
    ["all non-speaker without endpoints", { ...ONE, matched_session_count: 0, distinct_endpoint_count: 0, non_speaker_endpoint_count: 0, endpoint_fingerprints: [] }, false],
    ["multiple with one endpoint", { ...ONE, multiple_endpoints: true }, false],
    ["an upper-case fingerprint", { ...ONE, endpoint_fingerprints: ["A".repeat(64)] }, false],
    ["an extra key", { ...ONE, extra: 1 }, false],
  ])("%s", (_name, value, ok) => expect(readRouteInspection(value, SOURCE) !== null).toBe(ok));
});

describe("the preflight", () => {
  it.each([
    ["a signal with id and future expiry", SIGNAL, true],
    ["a signal with +00:00", { ...SIGNAL, expires_at: "2026-12-16T14:01:00.25+00:00" }, true],
    ["a signal with +09:00", { ...SIGNAL, expires_at: "2026-12-16T23:01:00+09:00" }, false],
    ["a signal whose expiry passed", { ...SIGNAL, expires_at: "2026-12-16T13:59:59Z" }, false],
    ["a signal without an id", { ...SIGNAL, preflight_id: null }, false],
    ["an id that is no version 7", { ...SIGNAL, preflight_id: "019b2a7e-1c00-4abc-8def-0123456789ab" }, false],
    ["no signal and no id", SILENT, true],
    ["no signal but an id", { ...SILENT, preflight_id: SIGNAL.preflight_id }, false],
    ["a peak below the RMS", { ...SIGNAL, pcm: { ...PCM, rms_level: 0.5 } }, false],
    ["a signal flag against the peak", { ...SIGNAL, pcm: { ...PCM, signal_detected: false } }, false],
  ])("%s", (_name, value, ok) => expect(readRoutePreflight(value, SOURCE, NOW) !== null).toBe(ok));
});

describe("the check's messages", () => {
  const idle = { checking: false, inspectError: "", inspection: null, preflightError: "", preflight: null };
  const inspection = (value: typeof ONE) => readRouteInspection(value, SOURCE);
  it.each([
    ["no matched session", { ...idle, inspection: inspection({ ...ONE, matched_session_count: 0, distinct_endpoint_count: 0, non_speaker_endpoint_count: 0, all_endpoints_non_speaker: false, default_endpoint_matched: false, endpoint_fingerprints: [] }) }, [ROUTE_TEXTS.noSession]],
    ["two endpoints", { ...idle, inspection: inspection(TWO) }, [ROUTE_TEXTS.several]],
    ["a loudspeaker", { ...idle, inspection: inspection({ ...ONE, non_speaker_endpoint_count: 0, all_endpoints_non_speaker: false }) }, [ROUTE_TEXTS.speaker]],
    ["a route awaiting its signal", { ...idle, checking: true, inspection: inspection(ONE) }, [ROUTE_TEXTS.routeOnly]],
    ["a confirmed signal", { ...idle, inspection: inspection(ONE), preflight: { signal: true, preflightId: "x", expiresAt: 1 } }, [ROUTE_TEXTS.confirmed]],
  ])("%s", (_name, state, texts) => expect(routeCheckMessages(state).map((line) => line.text)).toEqual(texts));
});
