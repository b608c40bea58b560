// @vitest-environment node
import { describe, expect, it } from "vitest";
import { START_REQUEST_KEYS } from "../test-support/recording-fixtures";
import { buildStartRequest, defaultTitle, emptyRecordingDraft, gateSessionHolds, preflightGateState, type ApplicationAudioPreflightGate, type StartOptions, type StartSettings } from "./start-request";

const NOW = new Date(2026, 11, 14, 15, 30);
const OPTIONS: StartOptions = {
  captureSystemAudio: true,
  applicationSourceId: "process:42:ab",
  allowDeviceWideFallback: true,
  transcriptionLanguage: "ja",
  endReminderEnabled: true,
  draft: emptyRecordingDraft(),
  preflightId: null,
};
const SETTINGS: StartSettings = {
  processingMode: "local",
  realtimeTranscription: true,
  realtimeTranslation: true,
  liveTranslationEnabled: true,
  liveTranslationLanguage: "en",
  meetingToolLabel: null,
  now: NOW,
};

describe("start request", () => {
  it.each([
    ["", null, "12/14 15:30 の会議"],
    ["", "Zoom", "Zoom · 12/14 15:30"],
    ["  週次定例  ", "Zoom", "週次定例"],
    ["あ".repeat(600), null, "あ".repeat(500)],
  ])("titles %j with tool %j as %j", (typed, tool, title) => {
    expect(defaultTitle(typed, tool, NOW)).toBe(title);
  });

  it("keeps the keys in order, the optional ones last and only when they apply", () => {
    const plain = buildStartRequest("mic", { ...OPTIONS, captureSystemAudio: false }, { ...SETTINGS, realtimeTranslation: false });
    expect(Object.keys(plain)).toEqual(START_REQUEST_KEYS);
    expect([plain.application_audio_source_id, plain.allow_device_wide_fallback]).toEqual([null, false]);
    const full = buildStartRequest("mic", { ...OPTIONS, draft: { ...emptyRecordingDraft(), title: "定例" }, preflightId: "pf-1" }, SETTINGS);
    expect(Object.keys(full).slice(10)).toEqual(["live_translation", "structured_context", "application_audio_preflight_id"]);
    expect(full.live_translation).toEqual({ type: "one_way", target_language: "en" });
    expect(full.allow_device_wide_fallback).toBe(true);
  });

  const gate: ApplicationAudioPreflightGate = { sessionId: "s", sessionSequence: 3, sourceId: "process:42:ab", preflightId: "pf", expiresAt: 2_000 };
  const matching = { captureSystemAudio: true, systemAudioScope: "application" as const, selectedApplicationAudioSourceId: "process:42:ab", allowDeviceWideFallback: false };
  it.each([
    ["no gate, none required", null, false, matching, 1_000, null],
    ["missing", null, true, matching, 1_000, "missing"],
    ["expired before scope", gate, true, { ...matching, captureSystemAudio: false }, 3_000, "expired"],
    ["scope before source", gate, true, { ...matching, systemAudioScope: "all" as const, selectedApplicationAudioSourceId: "x" }, 1_000, "scope"],
    ["source before fallback", gate, true, { ...matching, selectedApplicationAudioSourceId: "x", allowDeviceWideFallback: true }, 1_000, "source"],
    ["fallback", gate, true, { ...matching, allowDeviceWideFallback: true }, 1_000, "fallback"],
    ["valid", gate, true, matching, 1_000, null],
  ])("gate: %s", (_name, given, required, preferences, now, state) => {
    expect(preflightGateState(given, required, preferences, now)).toBe(state);
  });

  it.each([
    [{ sessionId: "s", state: "JOINED", applicationSourceId: "process:42:ab", sequence: 3 }, true],
    [{ sessionId: "s", state: "LEAVING", applicationSourceId: "process:42:ab", sequence: 4 }, false],
    [{ sessionId: "s", state: "JOINED", applicationSourceId: "process:42:ab", sequence: 2 }, false],
    [{ sessionId: "t", state: "JOINED", applicationSourceId: "process:42:ab", sequence: 3 }, false],
    [null, false],
  ])("the bot session %j holds the gate: %s", (answer, holds) => {
    expect(gateSessionHolds(answer, gate)).toBe(holds);
  });
});
