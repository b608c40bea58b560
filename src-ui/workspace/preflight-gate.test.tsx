import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultProductPreferences, type ProductPreferences } from "../foundation";
import type { ApplicationAudioPreflightGate } from "../recording";
import { installFakeDesktopHost } from "../test-support/fake-desktop-host";
import { openRecordingWithGate, usePreflightGate } from "./preflight-gate";

const SOURCE = "process:4242:1a2b";
const START = Date.parse("2026-12-14T06:00:00Z");
const gateOf = (expiresInMs: number): ApplicationAudioPreflightGate => ({ sessionId: "bot-1", sessionSequence: 5, sourceId: SOURCE, preflightId: "pf-9", expiresAt: START + expiresInMs });
const MATCHING: ProductPreferences = {
  ...defaultProductPreferences(),
  captureSystemAudio: true,
  systemAudioScope: "application",
  selectedApplicationAudioSourceId: SOURCE,
  allowDeviceWideFallback: false,
};

let undo: Array<() => void> = [];
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => {
  for (const step of undo.splice(0)) step();
  vi.useRealTimers();
});

function held(preferences = MATCHING) {
  return renderHook(({ given }) => usePreflightGate(given), { initialProps: { given: preferences } });
}

describe("the preflight gate the record page is given", () => {
  it("is kept until just after its expiry, and the required source stays for a new confirmation", async () => {
    const { result } = held();
    act(() => result.current.handOver(gateOf(30_000)));
    expect(result.current.gate?.preflightId).toBe("pf-9");
    await act(() => vi.advanceTimersByTimeAsync(30_009));
    expect(result.current.gate).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(2));
    expect([result.current.gate, result.current.requiredSourceId]).toEqual([null, SOURCE]);
  });

  it("is dropped by a change of the bot session, keeping the required source", async () => {
    const host = installFakeDesktopHost();
    const { result } = held();
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => result.current.handOver(gateOf(60_000)));
    act(() => host.emit("local-meeting-bot-session-changed", { state: "LEAVING" }));
    expect([result.current.gate, result.current.requiredSourceId]).toEqual([null, SOURCE]);
  });

  it("handing over none clears the gate and the required source", () => {
    const { result } = held();
    act(() => result.current.handOver(gateOf(60_000)));
    act(() => result.current.handOver(null));
    expect([result.current.gate, result.current.requiredSourceId]).toEqual([null, null]);
  });

  it.each([
    ["computer audio off", { captureSystemAudio: false }],
    ["the whole computer's audio", { systemAudioScope: "all" as const }],
    ["another application", { selectedApplicationAudioSourceId: "process:7:ff" }],
    ["the device-wide fallback", { allowDeviceWideFallback: true }],
  ])("saved preferences with %s forget the gate and the required source", (_name, change) => {
    const { result, rerender } = held();
    act(() => result.current.handOver(gateOf(60_000)));
    rerender({ given: { ...MATCHING, ...change } });
    expect([result.current.gate, result.current.requiredSourceId]).toEqual([null, null]);
    rerender({ given: MATCHING });
    expect([result.current.gate, result.current.requiredSourceId]).toEqual([null, null]);
  });
});

describe("opening the record page from the bot settings", () => {
  const steps = () => ({ now: START, save: vi.fn(() => true), refreshApplications: vi.fn(), openRecordPage: vi.fn() });

  it("saves exactly the gate's preferences, refreshes the applications and opens the page", () => {
    const { result } = held();
    act(() => result.current.handOver(gateOf(60_000)));
    const given = steps();
    const before = { ...MATCHING, systemAudioScope: "all" as const, allowDeviceWideFallback: true, selectedApplicationAudioSourceId: "" };
    expect(openRecordingWithGate(result.current, before, given)).toBe(true);
    expect(given.save).toHaveBeenCalledWith(MATCHING);
    expect([given.refreshApplications.mock.calls.length, given.openRecordPage.mock.calls.length]).toEqual([1, 1]);
  });

  it("keeps a gate handed over before the preferences match, so the way to the record page saves them", () => {
    const before = { ...MATCHING, systemAudioScope: "all" as const, selectedApplicationAudioSourceId: "" };
    const { result, rerender } = held(before);
    act(() => result.current.handOver(gateOf(60_000)));
    expect(result.current.gate?.preflightId).toBe("pf-9");
    const given = steps();
    expect(openRecordingWithGate(result.current, before, given)).toBe(true);
    rerender({ given: MATCHING });
    expect(result.current.gate?.preflightId).toBe("pf-9");
    rerender({ given: before });
    expect([result.current.gate, result.current.requiredSourceId]).toEqual([null, null]);
  });

  it("drops an expired gate and opens nothing", () => {
    const { result } = held();
    act(() => result.current.handOver(gateOf(1_000)));
    const given = { ...steps(), now: START + 1_001 };
    act(() => void expect(openRecordingWithGate(result.current, MATCHING, given)).toBe(false));
    expect([result.current.gate, given.save.mock.calls.length, given.openRecordPage.mock.calls.length]).toEqual([null, 0, 0]);
  });
});
