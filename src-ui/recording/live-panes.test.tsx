import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDisplaySettings, STORAGE_KEYS } from "../foundation";
import { errorAnswer, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { endLiveViewAssistant, liveRecording, segment, startLiveViewAssistant, translateRoute } from "../test-support/live-assistant-fixtures";
import { LiveAssistantTabs } from "./live-assistant-tabs";
import {
  clampPane,
  initialPaneLayout,
  launchablePanes,
  leftColumnWidth,
  questionPaneTop,
  readPaneSizes,
  type PaneLayout,
  type PaneState,
} from "./live-pane-layout";
import type { RecordingStatus } from "./recording-status";

// jsdom has no pointer events: a mouse event with a pointer id carries what the panes read.
if (typeof globalThis.PointerEvent === "undefined") {
  class TestPointerEvent extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  globalThis.PointerEvent = TestPointerEvent as unknown as typeof PointerEvent;
}

const SIZES = readPaneSizes(null);

describe("pane geometry", () => {
  it.each<[number, number]>([
    [800, 320],
    [1_000, 340],
    [1_100, 374],
    [1_101, 374.34],
    [1_500, 510],
    [2_000, 540],
    [900, 320],
  ])("a body %d wide has a left column of %d", (width, column) => expect(leftColumnWidth(width)).toBeCloseTo(column, 5));

  const pane = (change: Partial<PaneState>): PaneState => ({ open: true, minimized: false, x: 20, y: 18, z: 3, width: 300, height: 200, ...change });
  const body = { width: 1_000, height: 600 };
  it.each<[string, Partial<PaneState>, { x: number; y: number }]>([
    ["inside stays", {}, { x: 20, y: 18 }],
    ["past the right and bottom edges", { x: 900, y: 900 }, { x: 692, y: 392 }],
    ["past the top left", { x: -50, y: 2 }, { x: 8, y: 8 }],
    ["minimized counts 52 high", { y: 900, minimized: true }, { x: 20, y: 540 }],
    ["wider than the body", { x: 40, width: 1_200 }, { x: 8, y: 18 }],
    ["automatic width takes the column's", { x: 900, width: 0 }, { x: 1_000 - 304 - 8, y: 18 }],
  ])("%s", (_name, change, at) => expect(clampPane(pane(change), body)).toMatchObject(at));

  const layout = (translation: Partial<PaneState>, summary: Partial<PaneState>): PaneLayout => {
    const base = initialPaneLayout({ translation: true, summary: true, sizes: SIZES });
    return { ...base, translation: { ...base.translation, ...translation }, summary: { ...base.summary, ...summary } };
  };
  it.each<[string, PaneLayout, number, number]>([
    ["below the summary", layout({}, {}), 900, 238 + 238 + 14],
    ["kept clear of the foot", layout({}, {}), 500, 500 - 146],
    ["below the translation when the summary is closed", layout({}, { open: false }), 900, 18 + 198 + 14],
    ["a minimized summary counts 52", layout({}, { minimized: true }), 900, 238 + 52 + 14],
    ["a pane moved out of the column does not count", layout({}, { x: 600 }), 900, 18 + 198 + 14],
    ["nothing open", layout({ open: false }, { open: false }), 900, 16],
    ["a tiny body", layout({}, {}), 100, 16],
  ])("the question pane starts %s", (_name, held, height, top) => expect(questionPaneTop(held, { width: 1_000, height })).toBe(top));

  const all = { translation: true, summary: true, questions: true };
  it.each<[string, [boolean, boolean, boolean], Record<string, boolean>, string[]]>([
    ["all open", [true, true, true], all, []],
    ["two open without the questions", [true, true, false], all, ["questions"]],
    ["the questions and one more open", [true, false, true], all, []],
    ["only the questions open", [false, false, true], all, ["translation", "summary"]],
    ["a closed pane of a feature that is off", [true, false, false], { ...all, summary: false }, ["questions"]],
    ["none open", [false, false, false], all, ["translation", "summary", "questions"]],
  ])("launch buttons with %s", (_name, [translation, summary, questions], effective, shown) => {
    const base = initialPaneLayout({ translation, summary, sizes: SIZES });
    const held = { ...base, questions: { ...base.questions, open: questions } };
    expect(launchablePanes(held, effective as typeof all)).toEqual(shown);
  });
});


describe("the live view's panes", () => {
  let api: FakeLocalApi;
  beforeEach(() => (api = startLiveViewAssistant()));
  afterEach(() => endLiveViewAssistant(api));
  const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  const display = { ...defaultDisplaySettings(), realtimeSummaryEnabled: true, realtimeTranslationEnabled: false };
  const show = (props: Partial<Parameters<typeof LiveAssistantTabs>[0]> = {}) =>
    render(<LiveAssistantTabs recording={liveRecording([segment(0)])} display={display} transcript={<p>字幕</p>} onFocusSegment={vi.fn()} {...props} />);
  const paneOf = (title: string) => screen.getByRole("region", { name: title + "パネル" });
  const queryPane = (title: string) => screen.queryByRole("region", { name: title + "パネル" });
  const header = (title: string) => paneOf(title).querySelector("header")!;
  // The board's own announcer, not a polite region inside a pane.
  const heard = () => document.querySelector(".pv-live-pane-body > [aria-live='polite']")?.textContent;
  const enterPanes = () => fireEvent.click(screen.getByRole("button", { name: "画面内ミニ表示" }));

  it("opens the allowed panes on entry, the question pane under the others, and goes back to the tabs", async () => {
    show();
    await flush();
    enterPanes();
    expect(screen.queryByRole("tablist")).toBeNull();
    for (const title of ["リアルタイム翻訳", "要約", "AI質問"]) expect(queryPane(title)).not.toBeNull();
    expect(paneOf("AI質問").style.top).toBe(`${238 + 238 + 14}px`);
    expect(screen.getByText("字幕")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "本文に戻る" }));
    expect(screen.getByRole("tablist")).toBeTruthy();
    expect(queryPane("要約")).toBeNull();
  });

  it("moves a grabbed pane by keyboard inside the body and announces each step", async () => {
    show();
    await flush();
    enterPanes();
    const grip = header("リアルタイム翻訳");
    fireEvent.keyDown(grip, { key: "ArrowRight" });
    expect(paneOf("リアルタイム翻訳").style.left).toBe("20px");
    const steps: Array<[Record<string, unknown>, string]> = [
      [{ key: "Enter" }, "リアルタイム翻訳パネルをつかみました。矢印キーで移動し、EnterまたはEscapeで解除できます。"],
      [{ key: "ArrowRight" }, "リアルタイム翻訳パネルを移動しました。左端から36、上端から18ピクセルです。"],
      [{ key: "ArrowDown", shiftKey: true }, "リアルタイム翻訳パネルを移動しました。左端から36、上端から66ピクセルです。"],
      [{ key: "ArrowLeft", shiftKey: true }, "リアルタイム翻訳パネルを移動しました。左端から8、上端から66ピクセルです。"],
      [{ key: "Escape" }, "リアルタイム翻訳パネルのつかみを解除しました。"],
    ];
    for (const [key, said] of steps) {
      fireEvent.keyDown(grip, key);
      expect(heard()).toBe(said);
    }
    fireEvent.keyDown(grip, { key: "ArrowDown" });
    expect(paneOf("リアルタイム翻訳").style).toMatchObject({ left: "8px", top: "66px" });
    fireEvent.keyDown(grip, { key: " " });
    fireEvent.blur(grip);
    fireEvent.keyDown(grip, { key: "ArrowDown" });
    expect(paneOf("リアルタイム翻訳").style.top).toBe("66px");
    expect(heard()).toBe("リアルタイム翻訳パネルをつかみました。矢印キーで移動し、EnterまたはEscapeで解除できます。");
  });

  it("drags a pane by its header, not by its buttons, and brings it to the front", async () => {
    show();
    await flush();
    enterPanes();
    const summary = paneOf("要約");
    const translationZ = Number(paneOf("リアルタイム翻訳").style.zIndex);
    fireEvent.pointerDown(within(summary).getByRole("button", { name: "要約を最小化" }), { button: 0, pointerId: 1, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(header("要約"), { pointerId: 1, clientX: 200, clientY: 10 });
    expect(summary.style.left).toBe("20px");
    fireEvent.pointerDown(header("要約"), { button: 0, pointerId: 2, clientX: 100, clientY: 300 });
    fireEvent.pointerMove(header("要約"), { pointerId: 2, clientX: 250, clientY: 260 });
    fireEvent.pointerMove(header("要約"), { pointerId: 2, clientX: 5_000, clientY: 260 });
    fireEvent.pointerUp(header("要約"), { pointerId: 2, clientX: 5_000, clientY: 260 });
    fireEvent.pointerMove(header("要約"), { pointerId: 2, clientX: 100, clientY: 100 });
    const defaultWidth = Math.max(280, leftColumnWidth(window.innerWidth) - 36);
    expect(Number.parseFloat(summary.style.left)).toBeCloseTo(window.innerWidth - defaultWidth - 8, 5);
    expect(summary.style.top).toBe("198px");
    expect(Number(summary.style.zIndex)).toBeGreaterThan(translationZ);
    expect(window.localStorage.getItem(STORAGE_KEYS.productLivePaneSizes)).toBeNull();
  });

  it("minimizes, closes and reopens a pane through its launch button", async () => {
    show();
    await flush();
    enterPanes();
    expect(screen.queryByRole("button", { name: "要約を開く" })).toBeNull();
    fireEvent.click(within(paneOf("要約")).getByRole("button", { name: "要約を最小化" }));
    expect(paneOf("要約").dataset.minimized).toBe("true");
    expect(within(paneOf("要約")).queryByRole("combobox", { name: "要約言語" })).toBeNull();
    fireEvent.click(within(paneOf("要約")).getByRole("button", { name: "要約を元に戻す" }));
    expect(within(paneOf("要約")).getByRole("combobox", { name: "要約言語" })).toBeTruthy();
    fireEvent.click(within(paneOf("要約")).getByRole("button", { name: "要約を閉じる" }));
    expect(queryPane("要約")).toBeNull();
    // Translation is allowed but off: its pane closed offers no launch button.
    fireEvent.click(within(paneOf("リアルタイム翻訳")).getByRole("button", { name: "リアルタイム翻訳を閉じる" }));
    expect(screen.queryByRole("button", { name: "リアルタイム翻訳を開く" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "要約を開く" }));
    expect(queryPane("要約")).not.toBeNull();
  });

  it("the summary switch opens and closes its pane, and closing the front pane raises the other", async () => {
    show();
    await flush();
    enterPanes();
    fireEvent.click(screen.getByRole("button", { name: "要約 オン" }));
    expect(queryPane("要約")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "要約 オフ" }));
    const z = (title: string) => Number(paneOf(title).style.zIndex);
    expect(z("要約")).toBeGreaterThan(Math.max(z("リアルタイム翻訳"), z("AI質問")));
    fireEvent.click(within(paneOf("要約")).getByRole("button", { name: "要約を閉じる" }));
    fireEvent.click(within(paneOf("リアルタイム翻訳")).getByRole("button", { name: "リアルタイム翻訳を閉じる" }));
    expect(z("AI質問")).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "要約を開く" })).toBeTruthy();
  });

  it("switching the summary off makes the translation the front pane when only it stays on", async () => {
    api.route("POST /api/v1/meeting-assistant/translate", translateRoute);
    show({ display: { ...display, realtimeTranslationEnabled: true } });
    await flush();
    enterPanes();
    const z = (title: string) => Number(paneOf(title).style.zIndex);
    fireEvent.focus(paneOf("AI質問"));
    expect(z("AI質問")).toBeGreaterThan(z("リアルタイム翻訳"));
    fireEvent.click(screen.getByRole("button", { name: "要約 オン" }));
    expect(queryPane("要約")).toBeNull();
    expect(z("リアルタイム翻訳")).toBeGreaterThan(z("AI質問"));
  });

  it.each<[string, boolean, boolean]>([
    ["a shown window closes the pane", true, false],
    ["a failed window keeps the pane", false, true],
  ])("popping out: %s", async (_name, shown, kept) => {
    const onOpenFloatingPanel = vi.fn(async () => shown);
    show({ onOpenFloatingPanel });
    await flush();
    enterPanes();
    expect(within(paneOf("AI質問")).queryByRole("button", { name: /別窓/ })).toBeNull();
    fireEvent.click(within(paneOf("要約")).getByRole("button", { name: "要約を別窓で開く" }));
    await flush();
    expect(onOpenFloatingPanel).toHaveBeenCalledWith("summary");
    expect(queryPane("要約") !== null).toBe(kept);
  });

  const sized = (element: HTMLElement, width: number, height: number) => {
    Object.defineProperty(element, "offsetWidth", { configurable: true, value: width });
    Object.defineProperty(element, "offsetHeight", { configurable: true, value: height });
  };

  it("keeps a pane's new size when the pointer is released on it, and says so when it cannot", async () => {
    show();
    await flush();
    enterPanes();
    const translation = paneOf("リアルタイム翻訳");
    sized(translation, 312, 198);
    fireEvent.pointerDown(translation, { button: 0, pointerId: 1 });
    fireEvent.pointerUp(translation, { pointerId: 1 });
    expect(window.localStorage.getItem(STORAGE_KEYS.productLivePaneSizes)).toBeNull();
    fireEvent.pointerDown(translation, { button: 0, pointerId: 1 });
    sized(translation, 5_000, 300);
    fireEvent.pointerUp(translation, { pointerId: 1 });
    expect(JSON.parse(window.localStorage.getItem(STORAGE_KEYS.productLivePaneSizes)!).translation).toEqual({ width: 2_400, height: 300 });
    expect(translation.style).toMatchObject({ width: "2400px", height: "300px" });

    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const summary = paneOf("要約");
    fireEvent.pointerDown(summary, { button: 0, pointerId: 1 });
    sized(summary, 400, 260);
    fireEvent.pointerUp(summary, { pointerId: 1 });
    expect(screen.getByText("パネルサイズをこの端末へ保存できませんでした。表示と録音は継続します。")).toBeTruthy();
    expect(summary.style.height).toBe("260px");
  });

  it("reads a stored size and leaves a minimized pane's size alone", async () => {
    window.localStorage.setItem(STORAGE_KEYS.productLivePaneSizes, JSON.stringify({ summary: { width: 5_000, height: 300 } }));
    show();
    await flush();
    enterPanes();
    const summary = paneOf("要約");
    expect(summary.style.width).toBe("2400px");
    fireEvent.click(within(summary).getByRole("button", { name: "要約を最小化" }));
    fireEvent.pointerDown(summary, { button: 0, pointerId: 1 });
    sized(summary, 500, 52);
    fireEvent.pointerUp(summary, { pointerId: 1 });
    expect(JSON.parse(window.localStorage.getItem(STORAGE_KEYS.productLivePaneSizes)!).summary).toEqual({ width: 5_000, height: 300 });
  });

  it.each<[string, string, boolean]>([
    ["the same meeting is stored", "m-1", true],
    ["another meeting's answer is dropped", "m-2", false],
  ])("a refused switch rereads the recording first: %s", async (_name, answered, stored) => {
    api.route("POST /api/v1/recordings/m-1/live-translation", errorAnswer(409, { detail: { code: "recording_live_translation_generation_stale" } }));
    api.route("GET /api/v1/recordings/m-1", ok({ meeting_id: answered, active: true, state: "recording", processing_mode: "vornai_vizez_ai" }));
    const onRecordingStatus = vi.fn();
    show({
      onRecordingStatus,
      recording: liveRecording([segment(0)], { processing_mode: "vornai_vizez_ai", live: { segments: [], available: true, translation_control: { generation: 2 } } as RecordingStatus["live"] }),
    });
    await flush();
    enterPanes();
    fireEvent.click(within(paneOf("リアルタイム翻訳")).getByRole("button", { name: "リアルタイム翻訳を閉じる" }));
    fireEvent.click(screen.getByRole("button", { name: "翻訳 オフ" }));
    expect(queryPane("リアルタイム翻訳")).not.toBeNull();
    await flush();
    await flush();
    const read = api.requests.find((request) => request.path === "/api/v1/recordings/m-1");
    expect(read?.query).toBe("?live_segments=recent");
    expect(onRecordingStatus.mock.calls.length).toBe(stored ? 1 : 0);
    expect(screen.getByRole("alert").textContent).toBe("翻訳の接続を切り替えられませんでした。変更前の状態で録音を継続しています。");
    expect(screen.getByRole("button", { name: "翻訳 オフ" })).toBeTruthy();
    expect(queryPane("リアルタイム翻訳")).toBeNull();
  });
});
