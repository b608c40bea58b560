import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeDesktopHost, type FakeDesktopHost } from "../test-support/fake-desktop-host";
import { installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import type { AssistantSegment, BatchItem } from "./live-assistant";
import { segment, translateAnswer, translateRoute } from "../test-support/live-assistant-fixtures";
import { LivePanelSurface } from "./live-panel";
import type { RecordingStatus } from "./secondary-requests";

const READY = { state: "ready", translation: true, live_summary: true, question_answering: true };

function recording(segments: AssistantSegment[], change: Partial<RecordingStatus> = {}): RecordingStatus {
  return { meeting_id: "m-1", active: true, state: "recording", duration_us: 1, live: { available: true, last_error: null, segments }, ...change };
}

describe("live panels", () => {
  let api: FakeLocalApi;
  let host: FakeDesktopHost;
  beforeEach(() => {
    vi.useFakeTimers();
    host = installFakeDesktopHost({
      get_live_panel_capture_protection: { error: "capture_protection_unavailable" },
      "plugin:event|emit": { value: null },
      focus_main_window: { value: null },
      hide_live_panel: { value: null },
    });
    api = installFakeLocalApi({
      "GET /api/v1/meeting-assistant/status": ok(READY),
      "POST /api/v1/meeting-assistant/translate": translateRoute,
      "POST /api/v1/meeting-assistant/summarize": ok({ points: [], decisions: [], actions: [], risks: [] }),
    });
  });
  afterEach(() => {
    cleanup();
    api.uninstall();
    window.localStorage.clear();
    vi.useRealTimers();
  });
  const advance = async (ms: number, step = 50) => {
    for (let left = ms; ; left -= step) {
      await act(async () => void (await vi.advanceTimersByTimeAsync(Math.min(step, Math.max(0, left)))));
      if (left <= step) return;
    }
  };
  const sent = (path: string) => api.requests.filter((request) => request.path === path);
  const translated = () => sent("/api/v1/meeting-assistant/translate").map((r) => (r.body as { segments: BatchItem[] }).segments.map((s) => s.segment_key));

  it("translates 20 stable segments in batches of the newest eight, then shows them all", async () => {
    const segments = Array.from({ length: 20 }, (_, i) => segment(i));
    render(<LivePanelSurface recording={recording(segments)} session="ready" fixedView="translation" surfaceError={null} />);
    await advance(0);
    const keys = (from: number, count: number) => Array.from({ length: count }, (_, i) => `seg-${from + i}`);
    expect(translated()).toEqual([keys(12, 8), keys(4, 8), keys(0, 4)]);
    expect(screen.getAllByText(/^T\(発言/)).toHaveLength(20);
    expect(screen.getByRole("region", { name: "リアルタイム翻訳" }).getAttribute("data-panel-state")).toBe("content");
    expect(screen.getByText("翻訳の状態: 20件を表示")).toBeTruthy();
  });

  it("translates a segment again once its source text changed, and never shows the old text meanwhile", async () => {
    const view = render(<LivePanelSurface recording={recording([segment(0)])} session="ready" fixedView="translation" surfaceError={null} />);
    await advance(0);
    expect(screen.getByText("T(発言0)")).toBeTruthy();
    let finish: (() => void) | null = null;
    api.route("POST /api/v1/meeting-assistant/translate", (request) => new Promise((resolve) => (finish = () => resolve(translateRoute(request)))));
    view.rerender(<LivePanelSurface recording={recording([segment(0, { text: "言い直し" })])} session="ready" fixedView="translation" surfaceError={null} />);
    await advance(0);
    expect(screen.queryByText("T(発言0)")).toBeNull();
    finish!();
    await advance(0);
    expect(screen.getByText("T(言い直し)")).toBeTruthy();
    expect(translated()).toEqual([["seg-0"], ["seg-0"]]);
  });

  it.each<[string, (answer: ReturnType<typeof translateAnswer>) => unknown]>([
    ["one extra key", (a) => ({ ...a, translations: { ...a.translations, extra: "x" } })],
    ["an upper-case digest", (a) => ({ ...a, persistence: { ...a.persistence, bindings: a.persistence.bindings.map((b) => ({ ...b, source_sha256: b.source_sha256.toUpperCase() })) } })],
  ])("refuses a translate answer with %s, caches nothing and offers a retry", async (_name, spoil) => {
    api.route("POST /api/v1/meeting-assistant/translate", (request) => {
      const body = request.body as { meeting_id: string; target_language: string; segments: BatchItem[] };
      return ok(spoil(translateAnswer(body.meeting_id, body.target_language, body.segments)));
    });
    render(<LivePanelSurface recording={recording([segment(0), segment(1)])} session="ready" fixedView="translation" surfaceError={null} />);
    await advance(0);
    const box = screen.getByRole("alert", { name: "ライブ画面のエラー" });
    expect(box.textContent).toContain("翻訳またはAI要点の更新に失敗しました。録音と保存は継続しています。");
    expect(screen.queryByText(/^T\(/)).toBeNull();
    api.route("POST /api/v1/meeting-assistant/translate", translateRoute);
    fireEvent.click(screen.getByRole("button", { name: "更新を再試行" }));
    await advance(0);
    expect(screen.getAllByText(/^T\(/)).toHaveLength(2);
    expect(screen.queryByRole("alert", { name: "ライブ画面のエラー" })).toBeNull();
  });

  it("keeps reading a downloading assistant every second at mount and gives up at attempt 400", async () => {
    api.route("GET /api/v1/meeting-assistant/status", ok({ state: "downloading", translation: false, live_summary: false, downloaded_bytes: 5, download_total_bytes: 10 }));
    render(<LivePanelSurface recording={recording([])} session="ready" fixedView="translation" surfaceError={null} />);
    await advance(0);
    expect(screen.getByRole("progressbar")).toBeTruthy();
    await advance(398_000, 1_000);
    expect(sent("/api/v1/meeting-assistant/status")).toHaveLength(399);
    expect(screen.queryByRole("alert", { name: "ライブ画面のエラー" })).toBeNull();
    await advance(1_000);
    expect(sent("/api/v1/meeting-assistant/status")).toHaveLength(400);
    expect(screen.getByRole("alert", { name: "ライブ画面のエラー" }).textContent).toContain("ローカル補助機能の準備状態を確認できません。録音と保存は継続しています。");
    await advance(5_000, 1_000);
    expect(sent("/api/v1/meeting-assistant/status")).toHaveLength(400);
    expect(screen.getByRole("button", { name: "状態を再確認" })).toBeTruthy();
  });

  it("sets the assistant up and follows the download every 750 ms", async () => {
    api.route("GET /api/v1/meeting-assistant/status", ok({ state: "idle", translation: false, live_summary: false }));
    api.route("POST /api/v1/meeting-assistant/setup", ok({ state: "downloading", translation: false, live_summary: false }));
    render(<LivePanelSurface recording={recording([segment(0)])} session="ready" fixedView="translation" surfaceError={null} />);
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "翻訳機能を準備" }));
    await advance(0);
    expect(sent("/api/v1/meeting-assistant/setup")[0]?.body).toEqual({});
    api.route("GET /api/v1/meeting-assistant/status", ok({ state: "downloading", translation: false, live_summary: false }));
    await advance(749, 749);
    expect(sent("/api/v1/meeting-assistant/status")).toHaveLength(1);
    api.route("GET /api/v1/meeting-assistant/status", ok(READY));
    await advance(1);
    expect(sent("/api/v1/meeting-assistant/status")).toHaveLength(2);
    await advance(0);
    expect(translated()).toEqual([["seg-0"]]);
  });

  it.each<[string, boolean, number]>([
    ["after a segment end", true, 200],
    ["without a segment end", false, 1_200],
  ])("summarizes the last 48 segments once, %s", async (_name, endpoint, delay) => {
    const segments = Array.from({ length: 50 }, (_, i) => segment(i, { endpoint_detected: endpoint, speaker_ids: ["a", "b"] }));
    const view = render(<LivePanelSurface recording={recording(segments)} session="ready" fixedView="canvas" surfaceError={null} />);
    await advance(0);
    await advance(delay - 50);
    expect(sent("/api/v1/meeting-assistant/summarize")).toHaveLength(0);
    await advance(50);
    const requests = sent("/api/v1/meeting-assistant/summarize");
    expect(requests).toHaveLength(1);
    const body = requests[0]!.body as { target_language: string; segments: Array<{ segment_key: string; speaker: string }> };
    expect(body.target_language).toBe("ja");
    expect(body.segments).toHaveLength(48);
    expect(body.segments[0]).toEqual({ segment_key: "seg-2", text: "発言2", start_us: 2_000_000, speaker: "a + b" });
    view.rerender(<LivePanelSurface recording={recording([...segments])} session="ready" fixedView="canvas" surfaceError={null} />);
    await advance(2_000);
    expect(sent("/api/v1/meeting-assistant/summarize")).toHaveLength(1);
  });

  it("shows the four lists and sends an item's first evidence to the main window, then focuses it", async () => {
    api.route(
      "POST /api/v1/meeting-assistant/summarize",
      ok({ points: [{ text: "価格は据え置き", evidence: ["seg-3", "seg-4"] }], decisions: [], actions: [], risks: [] }),
    );
    render(<LivePanelSurface recording={recording([segment(3, { endpoint_detected: true })])} session="ready" fixedView="canvas" surfaceError={null} />);
    await advance(250);
    for (const heading of ["要点", "決定", "次のアクション", "注意・リスク"]) expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /価格は据え置き/ }));
    await advance(0);
    expect(host.calls.slice(-2)).toEqual([
      { command: "plugin:event|emit", args: { event: "vornai-live-evidence", payload: { meetingId: "m-1", segmentKey: "seg-3" } } },
      { command: "focus_main_window", args: {} },
    ]);
    expect(screen.getByText("2件の発言 · クリックで原文")).toBeTruthy();
  });

  it("keeps the shown summary when an answer's lists are not items", async () => {
    let answer: unknown = { points: [{ text: "最初の要点", evidence: ["seg-0"] }], decisions: [], actions: [], risks: [] };
    api.route("POST /api/v1/meeting-assistant/summarize", () => ok(answer));
    const view = render(<LivePanelSurface recording={recording([segment(0, { endpoint_detected: true })])} session="ready" fixedView="canvas" surfaceError={null} />);
    await advance(250);
    answer = { points: ["壊れた"], decisions: [], actions: [], risks: [] };
    view.rerender(<LivePanelSurface recording={recording([segment(0, { endpoint_detected: true }), segment(1, { endpoint_detected: true })])} session="ready" fixedView="canvas" surfaceError={null} />);
    await advance(250);
    expect(screen.getByText("最初の要点")).toBeTruthy();
    expect(screen.getByRole("alert", { name: "ライブ画面のエラー" }).textContent).toContain("翻訳またはAI要点の更新に失敗しました。");
  });

  it("shows the unavailable capture protection badge and warning", async () => {
    render(<LivePanelSurface recording={null} session="ready" fixedView="translation" surfaceError={null} />);
    await advance(0);
    expect(screen.getByRole("status", { name: "画面共有保護: 注意" }).textContent).toBe("共有注意");
    expect(screen.getByText("外部窓の画面共有保護を確認できません。共有に映る可能性があります。録音は継続しています。")).toBeTruthy();
    expect(document.querySelector("main")?.classList.contains("companion-capture-protection-warning-visible")).toBe(true);
  });

  it("saves a changed summary language and says so when it cannot", async () => {
    render(<LivePanelSurface recording={recording([segment(0, { endpoint_detected: true })])} session="ready" fixedView="canvas" surfaceError={null} />);
    await advance(250);
    fireEvent.change(screen.getByRole("combobox", { name: "リアルタイム要約の言語" }), { target: { value: "en" } });
    await advance(250);
    const languages = sent("/api/v1/meeting-assistant/summarize").map((r) => (r.body as { target_language: string }).target_language);
    expect(languages).toEqual(["ja", "en"]);
    expect(window.localStorage.length).toBeGreaterThan(0);
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    fireEvent.change(screen.getByRole("combobox", { name: "リアルタイム要約の言語" }), { target: { value: "de" } });
    expect(screen.getByText("要約言語をこの端末へ保存できませんでした。この録音中だけ変更します。")).toBeTruthy();
    setItem.mockRestore();
  });
});
