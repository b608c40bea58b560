import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LocalSession } from "../foundation";
import { installFakeDesktopHost, type FakeDesktopHost } from "../test-support/fake-desktop-host";
import { installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { deriveControl, RecordingControlSurface } from "./recording-control";
import { initialStreamState } from "./recording-event-stream";
import { isRecordingStatus, type RecordingStatus } from "./secondary-requests";
import { SecondarySurfaceContainer } from "./surface-container";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const session: LocalSession = { workspaceId: "ws", managedAsr: null, runtimeInstanceId: "0190f3a8-7c1e-7abc-8def-0123456789ab" };
const bootstrap = async () => session;

function status(meetingId: string, change: Partial<RecordingStatus> = {}): RecordingStatus {
  return {
    meeting_id: meetingId,
    active: true,
    state: "recording",
    duration_us: 3_725_000_000,
    live: { available: true, last_error: null, segments: [] },
    sources: { microphone: { state: "active", intentional_mute: false } },
    end_reminder: { state: "idle", reason: null, notification_sequence: 0 },
    ...change,
  };
}

const meetings = (...ids: string[]) => ok({ meetings: ids.map((id) => ({ meeting_id: id, title: `会議 ${id}`, status: "recording" })) });

describe("recording status check", () => {
  const good = status("m-1");
  it.each<[string, unknown, boolean]>([
    ["a whole status", good, true],
    ["no state", { ...good, state: undefined }, false],
    ["an infinite duration", { ...good, duration_us: Infinity }, false],
    ["no live", { ...good, live: undefined }, false],
    ["a numeric last error", { ...good, live: { ...good.live, last_error: 3 } }, false],
    ["too many segments", { ...good, live: { ...good.live, segments: new Array(10_001).fill({}) } }, false],
    ["a negative total", { ...good, live: { ...good.live, segments_total: -1 } }, false],
    ["a fractional stable total", { ...good, live: { ...good.live, stable_segments_total: 1.5 } }, false],
    ["an empty speaker", { ...good, live: { ...good.live, stable_speaker_order: [""] } }, false],
    ["a long speaker", { ...good, live: { ...good.live, stable_speaker_order: ["x".repeat(513)] } }, false],
    ["an empty meeting id", { ...good, meeting_id: "" }, false],
  ])("%s", (_name, value, accepted) => expect(isRecordingStatus(value)).toBe(accepted));
});

describe("recording control derived state", () => {
  const stream = initialStreamState("open");
  it.each<[string, Partial<RecordingStatus>, { captureLost: boolean; partlyStopped: boolean; paused?: boolean; bothMuted?: boolean }]>([
    ["the only source failed", { sources: { microphone: { state: "failed" } } }, { captureLost: true, partlyStopped: false }],
    ["one of two failed", { sources: { microphone: { state: "active" }, system: { state: "failed" } } }, { captureLost: false, partlyStopped: true }],
    ["a device failure code", { failure: { code: "INPUT_DEVICE_LOST" } }, { captureLost: true, partlyStopped: false }],
    ["paused", { state: "Paused" }, { captureLost: false, partlyStopped: false, paused: true }],
    [
      "both muted",
      { sources: { microphone: { state: "active", intentional_mute: true }, system: { state: "active", intentional_mute: true } } },
      { captureLost: false, partlyStopped: false, bothMuted: true },
    ],
  ])("%s", (_name, change, expected) => {
    expect(deriveControl(status("m-1", change), stream, 0)).toMatchObject(expected);
  });
});

describe("secondary surface container with the recording control", () => {
  let api: FakeLocalApi;
  let host: FakeDesktopHost;
  beforeEach(() => {
    vi.useFakeTimers();
    host = installFakeDesktopHost({ hide_live_panel: { value: null }, focus_main_window: { value: null }, get_live_panel_capture_protection: { value: null } });
    api = installFakeLocalApi();
  });
  afterEach(() => {
    cleanup();
    api.uninstall();
    vi.useRealTimers();
  });
  // React applies the state set inside one act() only when it ends, so long waits go in steps that each end one.
  const advance = async (ms: number) => {
    for (let left = ms; ; left -= 50) {
      await act(async () => void (await vi.advanceTimersByTimeAsync(Math.min(50, Math.max(0, left)))));
      if (left <= 50) return;
    }
  };
  const show = async () => {
    render(<SecondarySurfaceContainer surface={{ kind: "recording-control" }} bootstrapSession={bootstrap} />);
    await advance(0);
  };
  const root = () => screen.getByRole("main", { name: "録音コントロール" });

  it("shows the idle state with the product's name when it never found a recording", async () => {
    api.route("GET /api/v1/meetings", ok({ meetings: [] }));
    await show();
    expect(root().getAttribute("data-overlay-state")).toBe("idle");
    expect(root().textContent).toContain("待機中");
    expect(root().textContent).toContain("VornAI Daruv");
    expect(root().textContent).toContain("進行中の録音はありません。");
    fireEvent.click(screen.getByRole("button", { name: "メイン画面を開く" }));
    expect(host.commands()).toContain("focus_main_window");
    expect(host.commands()).not.toContain("hide_live_panel");
  });

  it("checks only the first four recording meetings and skips one whose read timed out", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1", "m-2", "m-3", "m-4", "m-5"));
    api.route("GET /api/v1/recordings/m-1", () => new Promise(() => {}));
    for (const id of ["m-3", "m-4", "m-5"]) api.route(`GET /api/v1/recordings/${id}`, ok(status(id, { active: false })));
    api.route("GET /api/v1/recordings/m-2", ok(status("m-2")));
    await show();
    await advance(5_000);
    expect(root().getAttribute("data-overlay-state")).toBe("recording");
    expect(root().textContent).toContain("会議 m-2");
    expect(api.paths().filter((path) => path.startsWith("GET /api/v1/recordings/")).slice(0, 2)).toEqual([
      "GET /api/v1/recordings/m-1",
      "GET /api/v1/recordings/m-2",
    ]);
  });

  it("searches no further than four and stays idle when none of them is active", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1", "m-2", "m-3", "m-4", "m-5"));
    for (const id of ["m-1", "m-2", "m-3", "m-4"]) api.route(`GET /api/v1/recordings/${id}`, ok(status(id, { active: false })));
    api.route("GET /api/v1/recordings/m-5", ok(status("m-5")));
    await show();
    expect(api.paths()).not.toContain("GET /api/v1/recordings/m-5");
    expect(root().getAttribute("data-overlay-state")).toBe("idle");
  });

  it("drops a poll answer that arrives after a pause was sent", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1"));
    let release: (() => void) | null = null;
    let reads = 0;
    api.route("GET /api/v1/recordings/m-1", () => {
      reads += 1;
      if (reads === 1) return ok(status("m-1"));
      return new Promise((resolve) => (release = () => resolve(ok(status("m-1", { state: "recording", duration_us: 1 })))));
    });
    api.route("POST /api/v1/recordings/m-1/pause", ok(status("m-1", { state: "paused" })));
    await show();
    await advance(750);
    expect(release).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "録音を一時停止" }));
    await advance(0);
    release!();
    await advance(0);
    expect(root().getAttribute("data-overlay-state")).toBe("paused");
    expect(screen.getByRole("button", { name: "録音を再開" })).toBeTruthy();
  });

  it("confirms a stop through the reads and hides its window once", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1"));
    // The status says inactive from the ladder's third read on (1,000 ms after the stop answered); the poll keeps
    // reading meanwhile and its answers are stale.
    let stoppedAt: number | null = null;
    const readsAfterStop: number[] = [];
    api.route("GET /api/v1/recordings/m-1", () => {
      const since = stoppedAt === null ? null : Date.now() - stoppedAt;
      if (since !== null) readsAfterStop.push(since);
      return ok(status("m-1", since !== null && since >= 1_000 ? { active: false, state: "stopped" } : {}));
    });
    api.route("POST /api/v1/recordings/m-1/stop", () => ((stoppedAt = Date.now()), ok(status("m-1"))));
    await show();
    fireEvent.click(screen.getByRole("button", { name: "録音を停止して原音を保存" }));
    await advance(0);
    expect(screen.getByRole("button", { name: "録音を停止して原音を保存" }).textContent).toContain("保存中…");
    await advance(10_000);
    expect(api.requests.find((r) => r.path.endsWith("/stop"))?.body).toEqual({ timeout_seconds: 10 });
    expect(readsAfterStop).toEqual(expect.arrayContaining([0, 250, 1_000]));
    expect(Math.max(...readsAfterStop)).toBe(1_000);
    expect(host.calls.filter((call) => call.command === "hide_live_panel")).toEqual([{ command: "hide_live_panel", args: { panel: "control" } }]);
    expect(root().getAttribute("data-overlay-state")).toBe("idle");
  });

  it.each([
    ["a slim inactive answer for this meeting ends it", { meeting_id: "m-1", active: false }, "idle"],
    ["a slim inactive answer for another meeting does not", { meeting_id: "m-2", active: false }, "error"],
  ])("confirming a stop, %s", async (_name, slim, state) => {
    api.route("GET /api/v1/meetings", meetings("m-1"));
    let stopped = false;
    api.route("GET /api/v1/recordings/m-1", () => (stopped ? ok(slim) : ok(status("m-1"))));
    api.route("POST /api/v1/recordings/m-1/stop", () => ((stopped = true), ok(slim)));
    await show();
    fireEvent.click(screen.getByRole("button", { name: "録音を停止して原音を保存" }));
    await advance(11_000);
    expect(root().getAttribute("data-overlay-state")).toBe(state);
    if (state === "idle") expect(root().textContent).not.toContain("録音終了の確定を確認できませんでした");
    expect(host.commands().includes("hide_live_panel")).toBe(state === "idle");
  });

  it("refuses an end reminder answer that says inactive", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1"));
    api.route("GET /api/v1/recordings/m-1", ok(status("m-1", { end_reminder: { state: "pending", reason: "application_ended", notification_sequence: 2 } })));
    api.route("POST /api/v1/recordings/m-1/end-reminder/snooze", ok(status("m-1", { active: false })));
    await show();
    expect(root().getAttribute("data-overlay-state")).toBe("end-reminder");
    expect(screen.getByRole("alert", { name: "録音終了忘れの確認" }).textContent).toContain("選択した会議アプリが終了したようです。");
    fireEvent.click(screen.getByRole("button", { name: "10分後" }));
    await advance(0);
    expect(api.requests.at(-1)?.body).toEqual({ snooze_seconds: 600 });
    expect(root().getAttribute("data-overlay-state")).toBe("error");
    expect(root().textContent).toContain("終了確認を更新できませんでした。録音は継続しています。");
    expect(host.commands()).not.toContain("hide_live_panel");
  });

  it("shows a failed only source as a stopped capture and blocks the pause", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1"));
    api.route("GET /api/v1/recordings/m-1", ok(status("m-1", { sources: { microphone: { state: "failed" } } })));
    await show();
    expect(screen.getByText("Capture 停止").getAttribute("data-tone")).toBe("lost");
    expect((screen.getByRole("button", { name: "録音を一時停止" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("mutes a source, shows it in flight and ignores a second toggle meanwhile", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1"));
    api.route("GET /api/v1/recordings/m-1", ok(status("m-1")));
    let finish: (() => void) | null = null;
    api.route(
      "POST /api/v1/recordings/m-1/sources/microphone/mute",
      () => new Promise((resolve) => (finish = () => resolve(ok(status("m-1", { sources: { microphone: { state: "active", intentional_mute: true } } }))))),
    );
    await show();
    const mic = () => screen.getByRole("button", { name: /マイク|変更中/ });
    fireEvent.click(mic());
    await advance(0);
    expect(mic().textContent).toBe("変更中");
    fireEvent.click(mic());
    expect(api.paths().filter((path) => path.endsWith("/mute"))).toHaveLength(1);
    finish!();
    await advance(0);
    expect(mic().textContent).toBe("マイク戻す");
    expect(mic().getAttribute("aria-pressed")).toBe("true");
  });

  it("looks again when the window is shown and replaces the recording", async () => {
    api.route("GET /api/v1/meetings", ok({ meetings: [] }));
    await show();
    expect(root().getAttribute("data-overlay-state")).toBe("idle");
    api.route("GET /api/v1/meetings", meetings("m-9"));
    api.route("GET /api/v1/recordings/m-9", ok(status("m-9")));
    host.emit("vornai-secondary-surface-shown", { panel: "control" });
    await advance(0);
    expect(root().getAttribute("data-overlay-state")).toBe("recording");
    expect(root().textContent).toContain("会議 m-9");
  });

  it("closes its window with the close button while the recording goes on", async () => {
    api.route("GET /api/v1/meetings", meetings("m-1"));
    api.route("GET /api/v1/recordings/m-1", ok(status("m-1")));
    await show();
    fireEvent.click(screen.getByRole("button", { name: "録音コントロールを閉じる" }));
    expect(host.calls.at(-1)).toEqual({ command: "hide_live_panel", args: { panel: "control" } });
    expect(api.paths().some((path) => path.startsWith("POST"))).toBe(false);
  });
});

describe("the recording control's clock", () => {
  // An event source the test pushes events into.
  class FakeEventSource extends EventTarget {
    static last: FakeEventSource | null = null;
    constructor(readonly url: string) {
      super();
      FakeEventSource.last = this;
    }
    close() {}
  }
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("follows a waveform every 120 ms until it has faded out 1,700 ms after its receipt, then stops", async () => {
    const intervals = vi.spyOn(globalThis, "setInterval");
    const noop = () => {};
    render(
      <RecordingControlSurface
        recording={status("m-1")}
        session="ready"
        meetingTitle="定例"
        surfaceError={null}
        busy={false}
        onPause={noop}
        onResume={noop}
        onStop={noop}
        onContinueAfterEndReminder={noop}
        onSnoozeEndReminder={noop}
        sourceAction={null}
        onToggleSourceMute={noop}
        eventSourceFactory={(url) => new FakeEventSource(url) as unknown as EventSource}
      />,
    );
    expect(intervals).not.toHaveBeenCalled();
    const data = { capture_state: "recording", start_ms: 0, end_ms: 100, duration_ms: 100, channels: 1, rms_by_channel: [1], peak_by_channel: [1], level: 1, peak: 1 };
    act(() => {
      FakeEventSource.last!.dispatchEvent(new MessageEvent("audio.waveform", { data: JSON.stringify({ version: 1, recording_id: "m-1", type: "audio.waveform", sequence: 1, timestamp_ms: 1, data }) }));
    });
    expect(intervals.mock.calls.map((call) => call[1])).toEqual([120]);
    const height = () => document.querySelector<HTMLElement>(".pv-recording-overlay-bar")!.style.height;
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_200)));
    // Half faded: 2 + 0.5 × 31 pixels.
    expect(height()).toBe("18px");
    await act(async () => void (await vi.advanceTimersByTimeAsync(600)));
    expect(document.querySelector("[data-waveform-stale]")?.getAttribute("data-waveform-stale")).toBe("true");
    expect(vi.getTimerCount()).toBe(0);
    intervals.mockRestore();
  });
});
