// The keyboard move grip of a secondary window's title bar: grab with Enter or Space, move with the arrows,
// release with Enter, Space, Escape or by leaving; every step is announced in a polite region.
import { useId, useRef, useState, type KeyboardEvent } from "react";
import { desktopBridge } from "../foundation";

export type MoveGripTexts = {
  gripLabel: string;
  statusLabel: string;
  grab: string;
  release: string;
  move: (direction: string) => string;
  className: string;
  // The recording control moves its window only inside the desktop program.
  desktopOnly: boolean;
};

export function panelGripTexts(title: string): MoveGripTexts {
  return {
    gripLabel: title + "パネルをドラッグして移動",
    statusLabel: title + "パネルの移動状況",
    grab: title + "パネルをつかみました。矢印キーで移動し、EnterまたはEscapeで解除できます。",
    release: title + "パネルのつかみを解除しました。",
    move: (direction) => title + "パネルを" + direction + "へ移動しました。",
    className: "companion-drag-grip",
    desktopOnly: false,
  };
}

export const RECORDING_CONTROL_GRIP_TEXTS: MoveGripTexts = {
  gripLabel: "録音コントロールをドラッグして移動",
  statusLabel: "録音コントロールの移動状況",
  grab: "録音コントロールをつかみました。矢印キーで移動し、EnterまたはEscapeで解除できます。",
  release: "録音コントロールのつかみを解除しました。",
  move: (direction) => "録音コントロールを" + direction + "へ移動しました。",
  className: "pv-recording-overlay-drag-grip",
  desktopOnly: true,
};

export const MOVE_STEP = 16;
export const MOVE_STEP_LARGE = 64;

// The unit step of each arrow key; right and down are positive, as the host's offsets are.
export const ARROW_UNITS: Readonly<Record<string, readonly [number, number]>> = {
  ArrowRight: [1, 0],
  ArrowLeft: [-1, 0],
  ArrowDown: [0, 1],
  ArrowUp: [0, -1],
};

// The step of one arrow key and its announced direction word; the horizontal word wins when both move.
export function moveStep(key: string, shift: boolean): { offsetX: number; offsetY: number; direction: string } | null {
  const unit = ARROW_UNITS[key];
  if (!unit) return null;
  const step = shift ? MOVE_STEP_LARGE : MOVE_STEP;
  const [x, y] = unit;
  const direction = x > 0 ? "右" : x < 0 ? "左" : y > 0 ? "下" : "上";
  return { offsetX: x * step, offsetY: y * step, direction };
}

export function WindowMoveGrip({ title, texts }: { title: string; texts: MoveGripTexts }) {
  const [grabbed, setGrabbed] = useState(false);
  const [announcement, setAnnouncement] = useState("");
  const grabbedRef = useRef(false);
  const hintId = useId();
  const set = (value: boolean, text: string) => {
    grabbedRef.current = value;
    setGrabbed(value);
    setAnnouncement(text);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (grabbedRef.current) set(false, texts.release);
      else set(true, texts.grab);
      return;
    }
    if (!grabbedRef.current) return;
    if (event.key === "Escape") {
      event.preventDefault();
      set(false, texts.release);
      return;
    }
    const step = moveStep(event.key, event.shiftKey);
    if (!step) return;
    event.preventDefault();
    if (!texts.desktopOnly || desktopBridge.isDesktop())
      desktopBridge.invoke("nudge_live_panel_position", { offsetX: step.offsetX, offsetY: step.offsetY }).catch(() => {});
    setAnnouncement(texts.move(step.direction));
  };
  return (
    <>
      <div
        role="button"
        tabIndex={0}
        className={texts.className}
        aria-label={texts.gripLabel}
        aria-describedby={hintId}
        title="ドラッグまたはキーボードで移動"
        data-keyboard-grabbed={grabbed ? "true" : "false"}
        data-grip-title={title}
        onKeyDown={onKeyDown}
        onBlur={() => grabbedRef.current && set(false, texts.release)}
      >
        {Array.from({ length: 6 }, (_, index) => (
          <span key={index} className="grip-dot" aria-hidden="true" />
        ))}
      </div>
      <span id={hintId} hidden>
        EnterまたはSpaceでつかみ、矢印キーで移動、Escapeで解除できます。
      </span>
      <span className="pv-visually-hidden" role="status" aria-live="polite" aria-label={texts.statusLabel}>
        {announcement}
      </span>
    </>
  );
}
