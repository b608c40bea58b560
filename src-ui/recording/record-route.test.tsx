import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultDisplaySettings, defaultProductPreferences } from "../foundation";
import { installFakeDesktopHost } from "../test-support/fake-desktop-host";
import { demoAudioDevices } from "../test-support/workspace-fixtures";
import { checkDeviceList } from "./audio-devices";
import { RecordRoute } from "./record-route";
import type { RecordingWorkspace } from "./recording-workspace";
import { emptyRecordingDraft, type ApplicationAudioPreflightGate } from "./start-request";

let undo: Array<() => void> = [];
afterEach(() => {
  cleanup();
  for (const step of undo.splice(0)) step();
});

const SOURCE = "process:4242:1a2b";
const GATE: ApplicationAudioPreflightGate = { sessionId: "bot-1", sessionSequence: 5, sourceId: SOURCE, preflightId: "pf-9", expiresAt: Date.now() + 60_000 };

function workspace(): RecordingWorkspace {
  const devices = checkDeviceList({
    ...demoAudioDevices,
    capture_capabilities: { schema_version: 1, platform: "windows", system_audio: { capability: "available" }, application_audio: { capability: "available" } },
  })!;
  return {
    devices,
    applications: { capability: "available", sources: [{ source_id: SOURCE, application_name: "Zoom", window_title: "Zoom", includes_child_processes: true }] },
    selectedDeviceId: "mic-1",
    busy: false,
    recording: null,
    probe: null,
    startRecording: vi.fn(async () => true),
  } as unknown as RecordingWorkspace;
}

describe("starting through a preflight gate", () => {
  it.each([
    ["a joined session", { sessionId: "bot-1", state: "JOINED", applicationSourceId: SOURCE, sequence: 6 }, true],
    ["a leaving session", { sessionId: "bot-1", state: "LEAVING", applicationSourceId: SOURCE, sequence: 7 }, false],
    ["a failed command", new Error("session_not_found"), false],
  ])("with %s starts: %s", async (_name, answer, starts) => {
    const host = installFakeDesktopHost({
      get_local_meeting_bot_session: answer instanceof Error ? { error: answer.message } : { value: answer },
      "plugin:event|listen": { value: 1 },
    });
    const recording = workspace();
    const dropGate = vi.fn();
    const preferences = { ...defaultProductPreferences(), captureSystemAudio: true, systemAudioScope: "application" as const, selectedApplicationAudioSourceId: SOURCE };
    render(
      <RecordRoute
        sessionReady
        workspaceBusy={false}
        recording={recording}
        preferences={preferences}
        savePreferences={() => true}
        customization={defaultDisplaySettings()}
        saveCustomization={() => true}
        draft={emptyRecordingDraft()}
        onDraft={() => {}}
        gate={GATE}
        preflightRequired
        dropGate={dropGate}
        meetingToolLabel={() => null}
        onOpenRecovery={() => {}}
        onOpenSchedule={() => {}}
      />,
    );
    expect(screen.getByText("BOT経路/PCM確認済み")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "デバイス確認後に開始" })));
    expect(host.calls.find((call) => call.command === "get_local_meeting_bot_session")?.args).toEqual({ request: { schemaVersion: 2, sessionId: "bot-1" } });
    const start = recording.startRecording as ReturnType<typeof vi.fn>;
    expect(start.mock.calls.length).toBe(starts ? 1 : 0);
    if (starts) expect(start.mock.calls[0]![0]).toMatchObject({ preflightId: "pf-9", applicationSourceId: SOURCE, allowDeviceWideFallback: false });
    expect(dropGate).toHaveBeenCalled();
  });
});

describe("the way to the recovery page", () => {
  it.each([
    [0, "前回の録音を確認"],
    [2, "前回の録音を確認（2件）"],
  ])("with %i unfinished recordings reads %s and opens the page", (count, label) => {
    const onOpenRecovery = vi.fn();
    render(
      <RecordRoute
        sessionReady
        workspaceBusy={false}
        recording={workspace()}
        preferences={defaultProductPreferences()}
        savePreferences={() => true}
        customization={defaultDisplaySettings()}
        saveCustomization={() => true}
        draft={emptyRecordingDraft()}
        onDraft={() => {}}
        gate={null}
        preflightRequired={false}
        dropGate={() => {}}
        meetingToolLabel={() => null}
        onOpenRecovery={onOpenRecovery}
        onOpenSchedule={() => {}}
        unfinishedRecordings={count}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(onOpenRecovery).toHaveBeenCalledTimes(1);
  });
});
