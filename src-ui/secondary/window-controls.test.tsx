import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeDesktopHost, type FakeDesktopHost } from "../test-support/fake-desktop-host";
import {
  captureProtectionTitle,
  captureProtectionWarning,
  captureProtectionWatch,
  CaptureProtectionBadge,
  checkCaptureProtectionStatus,
  type CaptureProtectionStatus,
} from "./capture-protection";
import { ResizeSessions, type ResizeWorld } from "./resize-handles";
import { panelGripTexts, RECORDING_CONTROL_GRIP_TEXTS, WindowMoveGrip } from "./window-move-grip";

const active = { state: "active", capture_excluded: true, best_effort: true, warning_code: null };
const limited = { state: "limited", capture_excluded: false, best_effort: true, warning_code: "capture_protection_limited" };

describe("capture protection answers", () => {
  it.each<[string, unknown, boolean]>([
    ["active", active, true],
    ["limited", limited, true],
    ["lost", { state: "lost", capture_excluded: false, best_effort: true, warning_code: "capture_protection_lost" }, true],
    ["unavailable", { state: "unavailable", capture_excluded: false, best_effort: true, warning_code: "x" }, true],
    ["active with a warning code", { ...active, warning_code: "w" }, false],
    ["lost but excluded", { state: "lost", capture_excluded: true, best_effort: true, warning_code: "w" }, false],
    ["active not excluded", { ...active, capture_excluded: false }, false],
    ["best effort false", { ...active, best_effort: false }, false],
    ["limited without a code", { ...limited, warning_code: null }, false],
    ["unknown state", { ...limited, state: "partial" }, false],
    ["not an object", "active", false],
  ])("%s", (_name, answer, accepted) => {
    expect(checkCaptureProtectionStatus(answer) !== null).toBe(accepted);
  });

  it.each<[CaptureProtectionStatus["state"], string | null, string]>([
    ["active", null, "Windowsの画面共有保護を確認しました。ただし、OSや共有アプリによる完全な非表示を保証するものではありません。"],
    ["limited", "Windowsの画面共有保護は限定動作です。共有アプリによっては外部窓が映る可能性があります。録音は継続しています。", ""],
    ["lost", "外部窓の画面共有保護が解除されました。共有に映る可能性があります。録音は継続しています。", ""],
    ["unavailable", "外部窓の画面共有保護を確認できません。共有に映る可能性があります。録音は継続しています。", ""],
  ])("the texts of %s", (state, warning, title) => {
    const status = { state, capture_excluded: state === "active", best_effort: true, warning_code: state === "active" ? null : "c" } as CaptureProtectionStatus;
    expect(captureProtectionWarning(status)).toBe(warning);
    expect(captureProtectionTitle(status)).toBe(title || warning);
  });

  it("titles an unknown status", () => expect(captureProtectionTitle(null)).toBe("画面共有保護の状態を確認できません。"));
});

function Watched() {
  const status = captureProtectionWatch();
  return status ? <CaptureProtectionBadge status={status} /> : <span>none</span>;
}

describe("capture protection watch", () => {
  let host: FakeDesktopHost;
  beforeEach(() => {
    vi.useFakeTimers();
    host = installFakeDesktopHost({ get_live_panel_capture_protection: { value: active } });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });
  const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

  it("asks every five seconds, keeps the last status on a refused answer and shows unavailable on a failure", async () => {
    render(<Watched />);
    await flush();
    expect(screen.getByRole("status").textContent).toBe("共有保護");
    expect(screen.getByRole("status").getAttribute("aria-label")).toBe("画面共有保護: 確認済み");
    host.answer("get_live_panel_capture_protection", { value: { ...active, warning_code: "w" } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
    expect(screen.getByRole("status").getAttribute("data-state")).toBe("active");
    host.answer("get_live_panel_capture_protection", { error: "capture_protection_unavailable" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
    expect(screen.getByRole("status").getAttribute("data-state")).toBe("unavailable");
    expect(screen.getByRole("status").textContent).toBe("共有注意");
    expect(host.commands().filter((c) => c === "get_live_panel_capture_protection")).toHaveLength(3);
  });
});

describe("keyboard move grip", () => {
  let host: FakeDesktopHost;
  beforeEach(() => {
    host = installFakeDesktopHost({ nudge_live_panel_position: { value: null } });
  });
  afterEach(() => {
    cleanup();
  });

  it.each<[string, boolean, Record<string, unknown> | null, string]>([
    ["ArrowRight", false, { offsetX: 16, offsetY: 0 }, "右"],
    ["ArrowLeft", true, { offsetX: -64, offsetY: 0 }, "左"],
    ["ArrowDown", false, { offsetX: 0, offsetY: 16 }, "下"],
    ["ArrowUp", true, { offsetX: 0, offsetY: -64 }, "上"],
    ["a", false, null, ""],
  ])("%s (shift %s) while grabbed", (key, shiftKey, nudge, direction) => {
    render(<WindowMoveGrip title="リアルタイム翻訳" texts={panelGripTexts("リアルタイム翻訳")} />);
    const grip = screen.getByRole("button", { name: "リアルタイム翻訳パネルをドラッグして移動" });
    fireEvent.keyDown(grip, { key: "Enter" });
    expect(grip.getAttribute("data-keyboard-grabbed")).toBe("true");
    fireEvent.keyDown(grip, { key, shiftKey });
    const status = screen.getByRole("status");
    if (nudge) {
      expect(host.calls.at(-1)).toEqual({ command: "nudge_live_panel_position", args: nudge });
      expect(status.textContent).toBe(`リアルタイム翻訳パネルを${direction}へ移動しました。`);
    } else {
      expect(host.calls).toHaveLength(0);
      expect(status.textContent).toBe("リアルタイム翻訳パネルをつかみました。矢印キーで移動し、EnterまたはEscapeで解除できます。");
    }
  });

  it.each([
    ["Escape", (grip: HTMLElement) => fireEvent.keyDown(grip, { key: "Escape" })],
    ["Space", (grip: HTMLElement) => fireEvent.keyDown(grip, { key: " " })],
    ["leaving", (grip: HTMLElement) => fireEvent.blur(grip)],
  ])("releases on %s and then ignores the arrows", (_name, release) => {
    render(<WindowMoveGrip title="リアルタイム要約" texts={panelGripTexts("リアルタイム要約")} />);
    const grip = screen.getByRole("button");
    fireEvent.keyDown(grip, { key: " " });
    release(grip);
    expect(grip.getAttribute("data-keyboard-grabbed")).toBe("false");
    expect(screen.getByRole("status").textContent).toBe("リアルタイム要約パネルのつかみを解除しました。");
    fireEvent.keyDown(grip, { key: "ArrowRight" });
    expect(host.calls).toHaveLength(0);
  });

  it("moves the recording control only inside the desktop program", () => {
    host.uninstall();
    render(<WindowMoveGrip title="録音コントロール" texts={RECORDING_CONTROL_GRIP_TEXTS} />);
    const grip = screen.getByRole("button", { name: "録音コントロールをドラッグして移動" });
    fireEvent.keyDown(grip, { key: "Enter" });
    fireEvent.keyDown(grip, { key: "ArrowDown" });
    expect(host.calls).toHaveLength(0);
    expect(screen.getByRole("status").textContent).toBe("録音コントロールを下へ移動しました。");
  });
});

// A world whose frames the test runs by hand and whose answers it scripts.
function resizeWorld(fail: ReadonlySet<string> = new Set()) {
  const sent: Array<[string, Record<string, unknown>]> = [];
  const frames = new Map<number, () => void>();
  let next = 1;
  const world: ResizeWorld = {
    send: async (command, args) => {
      sent.push([command, args]);
      if (fail.has(command)) throw new Error("refused");
      return null;
    },
    requestFrame: (callback) => {
      frames.set(next, callback);
      return next++;
    },
    cancelFrame: (handle) => frames.delete(handle),
  };
  const runFrames = () => {
    const due = [...frames.values()];
    frames.clear();
    due.forEach((callback) => callback());
  };
  return { world, sent, runFrames, pendingFrames: () => frames.size };
}

describe("resize sessions", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const settle = () => vi.advanceTimersByTimeAsync(0);

  it("keyboard: one begin at the origin, growing updates, and the end 250 ms after the last key", async () => {
    const { world, sent } = resizeWorld();
    const sessions = new ResizeSessions(world);
    for (let i = 0; i < 3; i++) sessions.key("ArrowRight", true);
    await settle();
    expect(sent).toEqual([
      ["begin_live_panel_resize", { direction: "southeast", pointerX: 0, pointerY: 0 }],
      ["update_live_panel_resize", { pointerX: 32, pointerY: 0 }],
      ["update_live_panel_resize", { pointerX: 64, pointerY: 0 }],
      ["update_live_panel_resize", { pointerX: 96, pointerY: 0 }],
    ]);
    await vi.advanceTimersByTimeAsync(249);
    expect(sent).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent.at(-1)).toEqual(["end_live_panel_resize", {}]);
    sessions.key("ArrowDown", false);
    await settle();
    expect(sent.slice(5)).toEqual([
      ["begin_live_panel_resize", { direction: "southeast", pointerX: 0, pointerY: 0 }],
      ["update_live_panel_resize", { pointerX: 0, pointerY: 8 }],
    ]);
  });

  it("pointer: a drag during a keyboard session ends that session before it begins", async () => {
    const { world, sent } = resizeWorld();
    const sessions = new ResizeSessions(world);
    sessions.key("ArrowLeft", false);
    sessions.pointerDown(7, "east", 900, 400);
    expect(sessions.key("ArrowLeft", false)).toBe(false);
    await settle();
    expect(sent.map(([command]) => command)).toEqual([
      "begin_live_panel_resize",
      "update_live_panel_resize",
      "end_live_panel_resize",
      "begin_live_panel_resize",
    ]);
    expect(sent[3]).toEqual(["begin_live_panel_resize", { direction: "east", pointerX: 900, pointerY: 400 }]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(sent).toHaveLength(4);
  });

  it("pointer: at most one update per frame with the newest position, then the final one and the end", async () => {
    const { world, sent, runFrames } = resizeWorld();
    const sessions = new ResizeSessions(world);
    sessions.pointerDown(1, "southwest", 10, 10);
    for (const x of [11, 12, 13]) sessions.pointerMove(1, x, 20);
    sessions.pointerMove(2, 99, 99);
    runFrames();
    sessions.pointerMove(1, 14, 21);
    sessions.pointerUp(1, 15, 22);
    runFrames();
    await settle();
    expect(sent).toEqual([
      ["begin_live_panel_resize", { direction: "southwest", pointerX: 10, pointerY: 10 }],
      ["update_live_panel_resize", { pointerX: 13, pointerY: 20 }],
      ["update_live_panel_resize", { pointerX: 15, pointerY: 22 }],
      ["end_live_panel_resize", {}],
    ]);
  });

  it.each([
    ["a released pointer", (s: ResizeSessions, frames: () => void) => (s.pointerDown(1, "north", 0, 0), s.pointerMove(1, 0, 5), frames(), s.pointerUp(1, 0, 9))],
    ["a cancelled pointer", (s: ResizeSessions, frames: () => void) => (s.pointerDown(1, "north", 0, 0), s.pointerMove(1, 0, 5), frames(), s.pointerCancel(1))],
  ])("a failed begin sends nothing more for %s", async (_name, drive) => {
    const { world, sent, runFrames } = resizeWorld(new Set(["begin_live_panel_resize"]));
    drive(new ResizeSessions(world), runFrames);
    await settle();
    expect(sent.map(([command]) => command)).toEqual(["begin_live_panel_resize"]);
  });

  it("a failed keyboard begin suppresses its updates and its end", async () => {
    const { world, sent } = resizeWorld(new Set(["begin_live_panel_resize"]));
    const sessions = new ResizeSessions(world);
    sessions.key("ArrowUp", false);
    sessions.key("ArrowUp", false);
    await vi.advanceTimersByTimeAsync(300);
    expect(sent.map(([command]) => command)).toEqual(["begin_live_panel_resize"]);
  });

  it("a cancel drops the pending frame and sends no final update", async () => {
    const { world, sent, pendingFrames } = resizeWorld();
    const sessions = new ResizeSessions(world);
    sessions.pointerDown(3, "west", 1, 1);
    sessions.pointerMove(3, 2, 2);
    sessions.pointerCancel(3);
    expect(pendingFrames()).toBe(0);
    await settle();
    expect(sent.map(([command]) => command)).toEqual(["begin_live_panel_resize", "end_live_panel_resize"]);
  });

  it("leaving the page ends the open sessions", async () => {
    const { world, sent } = resizeWorld();
    const sessions = new ResizeSessions(world);
    sessions.key("ArrowRight", false);
    sessions.dispose();
    await vi.advanceTimersByTimeAsync(500);
    expect(sent.map(([command]) => command)).toEqual(["begin_live_panel_resize", "update_live_panel_resize", "end_live_panel_resize"]);
  });
});
