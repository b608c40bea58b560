import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { RecordingStatus } from "../recording";
import { installFakeDesktopHost, type FakeDesktopHost, type HostTable } from "../test-support/fake-desktop-host";
import { useDesktopIntegration, type DesktopIntegration } from "./desktop-integration";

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
    host?.uninstall();
    host = null;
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
    held!.onOpenFloatingPanel("translation");
    await flush();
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
    expect(held!.meetingToolLabel).toBe("Zoom");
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
