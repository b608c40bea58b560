import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDisplaySettings, defaultTranscriptionProcessingSettings, writeTranscriptionProcessingSettings } from "../foundation";
import { installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { READY_ASSISTANT } from "../test-support/live-assistant-fixtures";
import { idleAssistantApi } from "../test-support/recording-fixtures";
import { installFakeDesktopHost } from "../test-support/fake-desktop-host";
import { LiveRecordingView, type LiveRecordingViewProps } from "./live-view";
import type { RecordingStatus } from "./recording-status";

// The view reads its assistant's status when it opens; a case that needs a working assistant routes it anew.
let api: FakeLocalApi;
beforeEach(() => {
  api = installFakeLocalApi(idleAssistantApi());
});
afterEach(() => {
  cleanup();
  api.uninstall();
  window.localStorage.clear();
});

// An event source the test pushes events into.
class FakeEventSource extends EventTarget {
  static last: FakeEventSource | null = null;
  closed = false;
  constructor(readonly url: string) {
    super();
    FakeEventSource.last = this;
  }
  push(type: string, data: unknown) {
    this.dispatchEvent(new MessageEvent(type, { data: JSON.stringify(data) }));
  }
  close() {
    this.closed = true;
  }
}
const factory = (url: string) => new FakeEventSource(url) as unknown as EventSource;

const base: RecordingStatus = {
  meeting_id: "m-1",
  active: true,
  state: "recording",
  duration_us: 3_725_000_000,
  live: { segments: [], segments_total: 0, available: true },
  sources: { microphone: { state: "active", intentional_mute: false, level: { rms: 0.05 } }, system: { state: "active", intentional_mute: false } },
  application_audio_route_monitor: null,
  end_reminder: { state: "idle", reason: undefined, notification_sequence: 0 },
};

function show(recording: RecordingStatus, change: Partial<LiveRecordingViewProps> = {}) {
  const props: LiveRecordingViewProps = {
    recording,
    title: "定例",
    busy: false,
    sourceBusy: null,
    error: "",
    notice: "",
    onDismissNotice: vi.fn(),
    liveTranscription: true,
    display: defaultDisplaySettings(),
    onControl: vi.fn(),
    onEndReminder: vi.fn(),
    onToggleMute: vi.fn(),
    onRetryCapture: vi.fn(async () => {}),
    onOpenMicrophoneSettings: vi.fn(),
    eventSourceFactory: factory,
    ...change,
  };
  return { ...render(<LiveRecordingView {...props} />), props };
}

const banners = (container: HTMLElement) => [...container.querySelectorAll("[data-banner]")].map((element) => element.getAttribute("data-banner"));
const failed = (code: string) => ({ state: "failed", failure_code: code, intentional_mute: false });

describe("live view", () => {
  it.each([
    ["nothing wrong", base, []],
    ["a recoverable failure", { ...base, failure: { code: "storage_slow", detail: "遅延", recoverable: true } }, ["failure"]],
    ["a lost route", { ...base, application_audio_route_monitor: { schema_version: 1 as const, status: "lost" as const, reason: "endpoint_changed", checked_at: "2026-12-14T06:00:00Z", checks: 2 } }, ["route"]],
    ["a pending end reminder", { ...base, end_reminder: { state: "pending", reason: "silence", notification_sequence: 1 } }, ["end-reminder"]],
    ["every source failed", { ...base, sources: { microphone: failed("gone"), system: failed("gone") } }, ["capture-loss"]],
    ["one source failed", { ...base, sources: { microphone: base.sources!.microphone!, system: failed("loopback") } }, ["partial-failure"]],
    ["very low input", { ...base, audio_quality: { consecutive_very_low_input_us: 6_000_000 }, sources: { microphone: { state: "active", level: { rms: 0.001 } } } }, ["very-low"]],
  ])("with %s shows the banners %j", (_name, status, expected) => {
    const { container } = show(status as RecordingStatus);
    expect(banners(container)).toEqual(expected);
  });

  it("disables pause when every source failed and names the microphone", () => {
    show({ ...base, sources: { microphone: failed("gone"), system: failed("gone") } });
    expect(screen.getByRole("button", { name: "一時停止" }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByText("マイクの取得が止まりました")).toBeTruthy();
    expect(screen.getByText("入力停止")).toBeTruthy();
  });

  it("shows a dismissed partial failure again for another source", () => {
    const { rerender, props, container } = show({ ...base, sources: { microphone: base.sources!.microphone!, system: failed("loopback") } });
    fireEvent.click(screen.getByRole("button", { name: "警告を閉じる" }));
    expect(banners(container)).toEqual([]);
    rerender(<LiveRecordingView {...props} recording={{ ...base, sources: { microphone: failed("gone"), system: failed("loopback"), application: base.sources!.system! } }} />);
    expect(banners(container)).toEqual(["partial-failure"]);
  });

  it("draws pushed waveform bars and pushed rows after the stable ones", () => {
    const { container } = show({ ...base, live: { ...base.live, segments: [{ segment_key: "a", state: "stable", start_us: 0, text: "確定", speaker_ids: ["s1"] }] } });
    const stream = FakeEventSource.last!;
    expect(stream.url).toBe("/api/v1/recordings/m-1/events");
    act(() => {
      stream.dispatchEvent(new Event("open"));
      stream.push("audio.waveform", {
        version: 1, recording_id: "m-1", type: "audio.waveform", sequence: 1, timestamp_ms: 1,
        data: { capture_state: "recording", start_ms: 0, end_ms: 100, duration_ms: 100, channels: 1, rms_by_channel: [1], peak_by_channel: [1], level: 1, peak: 1 },
      });
      stream.push("transcript.tokens", {
        version: 1, recording_id: "m-1", type: "transcript.tokens", sequence: 2, timestamp_ms: 1,
        data: { asr_state: "streaming", segment_key: "b", revision: 1, segment_state: "interim", start_ms: 2000, end_ms: 2500, text: "途中", text_delta: "途中", replaces_text: true },
      });
    });
    const bars = [...container.querySelectorAll<HTMLElement>(".pv-wave-bar")];
    expect(bars).toHaveLength(56);
    expect(bars[0]!.style.height).toBe("28px");
    expect(screen.getByRole("img", { name: "実PCMから受信した音声波形" })).toBeTruthy();
    const rows = within(screen.getByRole("list", { name: "LIVE字幕" })).getAllByRole("listitem");
    expect(rows.map((row) => row.id)).toEqual(["live-a", "live-b"]);
    expect(within(rows[1]!).getByText("LIVE・修正中")).toBeTruthy();
    expect(screen.getByText("PCM受信中")).toBeTruthy();
  });

  it("focuses the row of an evidence press that comes while a status read redraws the view", async () => {
    const host = installFakeDesktopHost({}, { subscribeAfterMs: 20 });
    const read = (keys: string[]): RecordingStatus => ({
      ...base,
      live: { ...base.live, segments: keys.map((key, index) => ({ segment_key: key, state: "stable" as const, start_us: index * 1_000_000, text: key })) },
    });
    const { rerender, props } = show(read(["a", "b"]));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    rerender(<LiveRecordingView {...props} recording={read(["a", "b", "c"])} />);
    await act(async () => {
      host.emit("vornai-live-evidence", { meetingId: "m-1", segmentKey: "b" });
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(document.activeElement?.id).toBe("live-b");
  });

  // The rows are drawn on the transcript tab alone; a press from a panel window comes past the tabs.
  it.each(["翻訳", "要約", "AIに質問"])("focuses the row of an evidence press that comes while the %s tab is shown", async (tab) => {
    const host = installFakeDesktopHost({});
    const segments = ["a", "b"].map((key, index) => ({ segment_key: key, state: "stable" as const, start_us: index * 1_000_000, text: key }));
    show({ ...base, live: { ...base.live, segments } });
    fireEvent.click(screen.getByRole("tab", { name: tab }));
    expect(screen.queryByRole("list", { name: "LIVE字幕" })).toBeNull();
    await act(async () => {
      host.emit("vornai-live-evidence", { meetingId: "m-1", segmentKey: "b" });
      await new Promise((resolve) => setTimeout(resolve, 50));
    });
    expect(screen.getByRole("tab", { name: "文字起こし" }).getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement?.id).toBe("live-b");
    host.uninstall();
  });

  // The row of a segment the view had to fetch is drawn only by the render after the answer; a frame may come first.
  it("focuses the row it fetched for an evidence press even when a frame comes before the row is drawn", async () => {
    const host = installFakeDesktopHost({});
    api.route("GET /api/v1/recordings/m-1/live-segments/old", ok({ segment_key: "old", state: "stable", start_us: 0, text: "前の発言" }));
    const frame = vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      callback(0);
      return 0;
    });
    try {
      const segments = ["a", "b"].map((key, index) => ({ segment_key: key, state: "stable" as const, start_us: (index + 1) * 1_000_000, text: key }));
      show({ ...base, live: { ...base.live, segments } });
      await act(async () => {
        host.emit("vornai-live-evidence", { meetingId: "m-1", segmentKey: "old" });
        await new Promise((resolve) => setTimeout(resolve, 50));
      });
      await waitFor(() => expect(document.activeElement?.id).toBe("live-old"));
    } finally {
      frame.mockRestore();
    }
  });

  it.each([
    ["summary off", false, "オフ", "確定発言から生成"],
    ["a summary with items", true, "更新済み", "根拠付きで更新"],
  ])("with %s the status line's summary cell reads its state", async (_name, on, label, small) => {
    api.route("GET /api/v1/meeting-assistant/status", ok(READY_ASSISTANT));
    api.route("POST /api/v1/meeting-assistant/summarize", ok({ points: [{ text: "価格は据え置きで利益率を次回確認する方針", evidence: ["s-2"] }], decisions: [], actions: [], risks: [] }));
    writeTranscriptionProcessingSettings({ ...defaultTranscriptionProcessingSettings(), realtime_summary: true, meeting_qa: false });
    const text = "今日は新製品の価格について話し合います。原価の前提を確認しましょう。";
    const segments = [0, 1, 2].map((i) => ({ segment_key: `s-${i}`, state: "stable" as const, revision_number: 1, start_us: i * 1_000_000, end_us: i * 1_000_000 + 900_000, text, endpoint_detected: true }));
    show({ ...base, live: { ...base.live, segments } }, { display: { ...defaultDisplaySettings(), realtimeSummaryEnabled: on } });
    const status = screen.getAllByRole("status").find((element) => element.classList.contains("pv-live-status"))!;
    await waitFor(() => expect(status.querySelector('[data-cell="summary"]')?.textContent).toBe(`要約 ${label} ${small}`), { timeout: 5_000 });
    expect(api.paths().filter((path) => path.endsWith("/summarize"))).toHaveLength(on ? 1 : 0);
  });

  it.each([
    ["a press naming this meeting scrolls to its row", { meetingId: "m-1", segmentKey: "b" }, true],
    ["a press naming no meeting scrolls to its row", { segmentKey: "b" }, true],
    ["a press naming another meeting does nothing", { meetingId: "m-2", segmentKey: "b" }, false],
  ])("evidence: %s", async (_name, payload, scrolls) => {
    const host = installFakeDesktopHost({});
    const scroll = vi.fn();
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = scroll;
    try {
      const segments = ["a", "b"].map((key, index) => ({ segment_key: key, state: "stable" as const, start_us: index * 1_000_000, text: key }));
      show({ ...base, live: { ...base.live, segments } });
      expect(within(screen.getByRole("list", { name: "LIVE字幕" })).getAllByRole("listitem").map((row) => row.dataset.meetingId)).toEqual(["m-1", "m-1"]);
      await act(async () => {
        host.emit("vornai-live-evidence", payload);
        await new Promise((resolve) => setTimeout(resolve, 50));
      });
      expect(scroll.mock.calls).toEqual(scrolls ? [[{ behavior: "smooth", block: "center" }]] : []);
      expect(document.activeElement?.id === "live-b").toBe(scrolls);
    } finally {
      Element.prototype.scrollIntoView = original;
      host.uninstall();
    }
  });

  it("shows no rows with live transcription off, even with segments", () => {
    show({ ...base, live: { ...base.live, segments: [{ segment_key: "a", state: "stable", start_us: 0, text: "確定" }] } }, { liveTranscription: false });
    expect(screen.queryByRole("list", { name: "LIVE字幕" })).toBeNull();
    expect(screen.getByText("オフ")).toBeTruthy();
  });

  it("adds a marker from the picker, closes it with Escape and gives the focus back", () => {
    show(base);
    const picker = screen.getByRole("button", { name: "マーカー" });
    fireEvent.click(picker);
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(picker);
    fireEvent.click(screen.getByRole("button", { name: "その他" }));
    fireEvent.click(screen.getByRole("menuitem", { name: /決定事項/ }));
    expect(screen.getByText("1件・この会議に保存")).toBeTruthy();
    expect(JSON.parse(window.localStorage.getItem("vornai.vizez.product-live-markers.v1")!).meetings["m-1"][0]).toMatchObject({ atUs: 3_725_000_000, label: "決定事項" });
  });

  it("keeps markers on screen with its text when the save fails", () => {
    show(base);
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    try {
      fireEvent.click(screen.getByRole("button", { name: "マーカー" }));
      fireEvent.click(screen.getByRole("menuitem", { name: /質問/ }));
    } finally {
      spy.mockRestore();
    }
    expect(screen.getByText("1件・この会議に保存")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("マーカーをこの端末へ保存できませんでした。録音と原音保存は継続しています。");
  });

  it("hands the reminder answers and the mutes to the workspace", () => {
    const { props } = show({ ...base, end_reminder: { state: "pending", reason: "application_ended", notification_sequence: 2 } });
    expect(screen.getByText("選択した会議アプリが、再接続を試した後も終了したままです。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "10分後に知らせる" }));
    fireEvent.click(screen.getByRole("button", { name: "マイクをミュート" }));
    fireEvent.click(screen.getByRole("button", { name: "PC音声をミュート" }));
    expect(props.onEndReminder).toHaveBeenCalledWith("snooze");
    expect((props.onToggleMute as ReturnType<typeof vi.fn>).mock.calls).toEqual([["microphone", true], ["system", true]]);
  });
});
