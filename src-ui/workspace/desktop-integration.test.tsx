import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RecordingStatus } from "../recording";
import { installFakeDesktopHost, type FakeDesktopHost, type HostTable } from "../test-support/fake-desktop-host";
import { errorAnswer, installFakeLocalApi, ok, type ApiAnswer } from "../test-support/fake-local-api";
import { recheckCapture, useDesktopIntegration, type DesktopIntegration } from "./desktop-integration";

function recording(sequence: number, state = "pending"): RecordingStatus {
  return { meeting_id: "m-1", active: true, end_reminder: { state, reason: "silence", notification_sequence: sequence } } as RecordingStatus;
}

let held: DesktopIntegration | null = null;
function Harness(props: { recording: RecordingStatus | null; platform?: string; setNotice: (text: string) => void; sessionReady?: boolean }) {
  held = useDesktopIntegration({ sessionReady: props.sessionReady ?? true, recording: props.recording, capturePlatform: props.platform ?? "linux", setNotice: props.setNotice });
  return null;
}

describe("desktop integration of the workspace", () => {
  let host: FakeDesktopHost | null = null;
  afterEach(() => {
    cleanup();
    held = null;
  });
  const flush = () => act(async () => void (await Promise.resolve()));
  const install = (table: HostTable = {}) =>
    (host = installFakeDesktopHost({ detect_meeting_tools: { value: [] }, show_recording_control: { value: null }, ...table }));

  it.each<[string, HostTable[string], string | null]>([
    [
      "a limited protection",
      { value: { state: "limited", capture_excluded: false, best_effort: true, warning_code: "capture_protection_limited" } },
      "Windowsの画面共有保護は限定動作です。共有アプリによっては外部窓が映る可能性があります。録音は継続しています。",
    ],
    ["an active protection", { value: { state: "active", capture_excluded: true, best_effort: true, warning_code: null } }, null],
    ["a refused answer", { value: { state: "active", capture_excluded: false, best_effort: true, warning_code: null } }, null],
    ["a failed call", { error: "live_panel_unavailable" }, "リアルタイム翻訳はメイン画面内で継続しています。"],
  ])("opening a panel with %s", async (_name, answer, notice) => {
    install({ show_live_panel: answer });
    const setNotice = vi.fn();
    render(<Harness recording={null} setNotice={setNotice} />);
    const shown = held!.onOpenFloatingPanel("translation");
    await flush();
    // Only a shown window lets the live view close its own pane.
    expect(await shown).toBe(!("error" in answer!));
    expect(host!.calls.find((call) => call.command === "show_live_panel")?.args).toEqual({ panel: "translation" });
    expect(setNotice.mock.calls.map(([text]) => text)).toEqual(notice ? [notice] : []);
  });

  it("opens the recording control once per reminder sequence, also after it was closed", async () => {
    install();
    const setNotice = vi.fn();
    const view = render(<Harness recording={recording(1)} setNotice={setNotice} />);
    for (let poll = 0; poll < 3; poll++) view.rerender(<Harness recording={{ ...recording(1) }} setNotice={setNotice} />);
    await flush();
    const shows = () => host!.commands().filter((command) => command === "show_recording_control").length;
    expect(shows()).toBe(1);
    view.rerender(<Harness recording={recording(1, "idle")} setNotice={setNotice} />);
    view.rerender(<Harness recording={recording(1)} setNotice={setNotice} />);
    expect(shows()).toBe(1);
    view.rerender(<Harness recording={recording(2)} setNotice={setNotice} />);
    expect(shows()).toBe(2);
  });

  it("in a browser a reminder only records its key", () => {
    const setNotice = vi.fn();
    render(<Harness recording={recording(1)} setNotice={setNotice} />);
    expect(setNotice).not.toHaveBeenCalled();
  });

  it("says so when the reminder's window cannot open", async () => {
    install({ show_recording_control: { error: "window_unavailable" } });
    const setNotice = vi.fn();
    render(<Harness recording={recording(3)} setNotice={setNotice} />);
    await flush();
    expect(setNotice).toHaveBeenCalledWith("終了候補を検知しました。通知用の小型画面を開けないため、この画面で確認してください。録音は継続しています。");
  });

  it("follows the control's visibility and ignores other payloads", async () => {
    install();
    render(<Harness recording={null} setNotice={vi.fn()} />);
    await flush();
    act(() => host!.emit("vornai-recording-control-visibility", { visible: true }));
    expect(held!.recordingControlVisible).toBe(true);
    act(() => host!.emit("vornai-recording-control-visibility", { visible: "no" }));
    expect(held!.recordingControlVisible).toBe(true);
    act(() => host!.emit("vornai-recording-control-visibility", { visible: false }));
    expect(held!.recordingControlVisible).toBe(false);
  });

  it("asks for the meeting tools once the session is ready and offers the first detected label", async () => {
    install({
      detect_meeting_tools: {
        value: [
          { tool_id: "teams", label: "Teams", detected: false, source: "process" },
          { tool_id: "zoom", label: "Zoom", detected: true, source: "process" },
        ],
      },
    });
    const view = render(<Harness recording={null} setNotice={vi.fn()} sessionReady={false} />);
    expect(host!.commands()).not.toContain("detect_meeting_tools");
    view.rerender(<Harness recording={null} setNotice={vi.fn()} sessionReady />);
    await flush();
    expect(host!.commands().filter((command) => command === "detect_meeting_tools")).toHaveLength(1);
    expect(held!.meetingToolLabel()).toBe("Zoom");
  });

  it.each<[string, boolean, string, boolean, string]>([
    ["windows in the desktop", true, "windows", true, "音声設定"],
    ["macos in the desktop", true, "macos", true, "Macの音声設定"],
    ["linux in the desktop", true, "linux", false, "音声設定"],
    ["windows in a browser", false, "windows", false, "音声設定"],
  ])("offers the sound settings on %s", (_name, desktop, platform, offered, label) => {
    if (desktop) install();
    render(<Harness recording={null} setNotice={vi.fn()} platform={platform} />);
    expect(held!.onOpenWindowsVolumeSettings !== undefined).toBe(offered);
    expect(held!.soundSettingsLabel).toBe(label);
  });
});

describe("rechecking the input", () => {
  const active = { meeting_id: "m-1", active: true, state: "recording" } as RecordingStatus;
  const status = (change: Record<string, unknown>) => ({ meeting_id: "m-1", active: true, state: "recording", ...change });
  it.each<[string, ApiAnswer, { stored: boolean; error: string | null; notice: string | null }]>([
    [
      "a source still failed",
      ok(status({ sources: { microphone: { state: "failed" }, system: { state: "capturing" } } })),
      { stored: true, error: "", notice: "音声入力はまだ復旧していません。マイク設定を確認してください。停止と原音保存は引き続き利用できます。" },
    ],
    [
      "every source capturing",
      ok(status({ sources: { microphone: { state: "capturing" } } })),
      { stored: true, error: "", notice: "音声入力の状態を再確認しました。新しいPCMを受信すると波形が再開します。" },
    ],
    [
      "an answer for another meeting",
      ok(status({ meeting_id: "m-2" })),
      { stored: false, error: "音声入力の状態を再確認できませんでした。録音状態の対象を確認できませんでした。", notice: null },
    ],
    ["an unreadable status", ok({ meeting_id: "m-1" }), { stored: false, error: "音声入力の状態を再確認できませんでした。録音状態の応答形式を確認できませんでした。", notice: null }],
    ["a refused read", errorAnswer(404, { detail: "録音が見つかりません。" }), { stored: false, error: "音声入力の状態を再確認できませんでした。録音が見つかりません。", notice: null }],
  ])("%s", async (_name, answer, expected) => {
    const api = installFakeLocalApi({ "GET /api/v1/recordings/m-1": answer });
    const storeRecording = vi.fn();
    const setError = vi.fn();
    const setNotice = vi.fn();
    try {
      await recheckCapture({ recording: active, storeRecording, setError, setNotice });
      expect(api.requests.map((request) => request.path + request.query)).toEqual(["/api/v1/recordings/m-1"]);
    } finally {
      api.uninstall();
    }
    expect(storeRecording.mock.calls.length).toBe(expected.stored ? 1 : 0);
    expect(setError.mock.calls.at(-1)?.[0] ?? null).toBe(expected.error);
    expect(setNotice.mock.calls.at(-1)?.[0] ?? null).toBe(expected.notice);
  });

  it("reads nothing without an active recording, and drops an answer after the page left", async () => {
    const api = installFakeLocalApi({ "GET /api/v1/recordings/m-1": ok(status({})) });
    const storeRecording = vi.fn();
    try {
      await recheckCapture({ recording: { ...active, active: false }, storeRecording, setError: vi.fn(), setNotice: vi.fn() });
      expect(api.requests).toHaveLength(0);
      await recheckCapture({ recording: active, storeRecording, setError: vi.fn(), setNotice: vi.fn(), alive: () => false });
      expect(api.requests).toHaveLength(1);
    } finally {
      api.uninstall();
    }
    expect(storeRecording).not.toHaveBeenCalled();
  });

  it("gives up after 5 seconds with the status deadline's text", async () => {
    vi.useFakeTimers();
    const api = installFakeLocalApi({ "GET /api/v1/recordings/m-1": () => new Promise<ApiAnswer>(() => {}) });
    const setError = vi.fn();
    try {
      const done = recheckCapture({ recording: active, storeRecording: vi.fn(), setError, setNotice: vi.fn() });
      await vi.advanceTimersByTimeAsync(4_999);
      expect(setError).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await done;
    } finally {
      api.uninstall();
      vi.useRealTimers();
    }
    expect(setError.mock.calls[0]?.[0]).toMatch(/^音声入力の状態を再確認できませんでした。./);
  });
});
