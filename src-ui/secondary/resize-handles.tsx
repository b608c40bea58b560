// The eight resize handles of a secondary window. The host keeps one resize session per window, so every command
// of the page goes out through one chain in order: a pointer session begins only after a keyboard session's end was
// answered, and a session whose begin failed sends nothing more.
import { useEffect, useId, useRef, type KeyboardEvent, type PointerEvent } from "react";
import { desktopBridge, type ResizeDirection } from "../foundation";
import { ARROW_UNITS } from "./window-move-grip";

export const RESIZE_DIRECTIONS: readonly ResizeDirection[] = ["north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"];
export const RESIZE_STEP = 8;
export const RESIZE_STEP_LARGE = 32;
export const KEYBOARD_RESIZE_END_MS = 250;

export type ResizeWorld = {
  send: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
};

const realWorld = (): ResizeWorld => ({
  send: (command, args) => desktopBridge.invoke(command, args),
  requestFrame: (callback) => window.requestAnimationFrame(callback),
  cancelFrame: (handle) => window.cancelAnimationFrame(handle),
});

type PointerSession = { id: number; x: number; y: number; frame: number | null; begun: boolean };
type KeyboardSession = { x: number; y: number; timer: ReturnType<typeof setTimeout> | undefined; begun: boolean };

export class ResizeSessions {
  private chain: Promise<void> = Promise.resolve();
  private pointer: PointerSession | null = null;
  private keyboard: KeyboardSession | null = null;

  constructor(private readonly world: ResizeWorld) {}

  private run(step: () => Promise<void>): Promise<void> {
    this.chain = this.chain.then(step, step);
    return this.chain;
  }

  private begin(session: { begun: boolean }, direction: ResizeDirection, pointerX: number, pointerY: number): void {
    void this.run(async () => {
      try {
        await this.world.send("begin_live_panel_resize", { direction, pointerX, pointerY });
        session.begun = true;
      } catch {
        session.begun = false;
      }
    });
  }

  private update(session: { begun: boolean }, pointerX: number, pointerY: number): void {
    void this.run(async () => {
      if (session.begun) this.world.send("update_live_panel_resize", { pointerX, pointerY }).catch(() => {});
    });
  }

  private end(session: { begun: boolean }): Promise<void> {
    return this.run(async () => {
      if (session.begun) await this.world.send("end_live_panel_resize", {}).catch(() => {});
    });
  }

  pointerActive(): boolean {
    return this.pointer !== null;
  }

  pointerDown(id: number, direction: ResizeDirection, x: number, y: number): void {
    if (this.pointer) return;
    this.endKeyboard();
    const session: PointerSession = { id, x, y, frame: null, begun: false };
    this.pointer = session;
    this.begin(session, direction, x, y);
  }

  // Only the newest position of a frame goes out.
  pointerMove(id: number, x: number, y: number): void {
    const session = this.pointer;
    if (!session || session.id !== id) return;
    session.x = x;
    session.y = y;
    if (session.frame !== null) return;
    session.frame = this.world.requestFrame(() => {
      session.frame = null;
      if (this.pointer === session) this.update(session, session.x, session.y);
    });
  }

  pointerUp(id: number, x: number, y: number): void {
    this.finishPointer(id, { x, y });
  }

  pointerCancel(id: number): void {
    this.finishPointer(id, null);
  }

  private finishPointer(id: number, last: { x: number; y: number } | null): void {
    const session = this.pointer;
    if (!session || session.id !== id) return;
    this.pointer = null;
    if (session.frame !== null) this.world.cancelFrame(session.frame);
    if (last) this.update(session, last.x, last.y);
    void this.end(session);
  }

  key(key: string, shift: boolean): boolean {
    const unit = ARROW_UNITS[key];
    if (!unit || this.pointer) return false;
    let session = this.keyboard;
    if (!session) {
      session = { x: 0, y: 0, timer: undefined, begun: false };
      this.keyboard = session;
      this.begin(session, "southeast", 0, 0);
    }
    const step = shift ? RESIZE_STEP_LARGE : RESIZE_STEP;
    session.x += unit[0] * step;
    session.y += unit[1] * step;
    this.update(session, session.x, session.y);
    clearTimeout(session.timer);
    session.timer = setTimeout(() => this.endKeyboard(), KEYBOARD_RESIZE_END_MS);
    return true;
  }

  endKeyboard(): Promise<void> {
    const session = this.keyboard;
    if (!session) return this.chain;
    this.keyboard = null;
    clearTimeout(session.timer);
    return this.end(session);
  }

  dispose(): void {
    if (this.pointer) this.finishPointer(this.pointer.id, null);
    void this.endKeyboard();
  }
}

export function LivePanelResizeHandles({ panel, world }: { panel: "translation" | "summary" | "control"; world?: ResizeWorld }) {
  const hintId = useId();
  const sessions = useRef<ResizeSessions | null>(null);
  if (!sessions.current) sessions.current = new ResizeSessions(world ?? realWorld());
  useEffect(() => {
    const held = sessions.current;
    return () => held?.dispose();
  }, []);
  const handlers = (direction: ResizeDirection) => ({
    onPointerDown: (event: PointerEvent<HTMLElement>) => {
      if (event.button !== 0) return;
      event.preventDefault();
      event.currentTarget.setPointerCapture?.(event.pointerId);
      sessions.current?.pointerDown(event.pointerId, direction, event.screenX, event.screenY);
    },
    onPointerMove: (event: PointerEvent<HTMLElement>) => sessions.current?.pointerMove(event.pointerId, event.screenX, event.screenY),
    onPointerUp: (event: PointerEvent<HTMLElement>) => sessions.current?.pointerUp(event.pointerId, event.screenX, event.screenY),
    onPointerCancel: (event: PointerEvent<HTMLElement>) => sessions.current?.pointerCancel(event.pointerId),
  });
  return (
    <div className="companion-resize-handles" data-panel={panel}>
      <span id={hintId} hidden>
        矢印キーで幅と高さを変えられます。Shiftを押しながらだと大きく変わります。
      </span>
      {RESIZE_DIRECTIONS.map((direction) =>
        direction === "southeast" ? (
          <button
            key={direction}
            type="button"
            className={`companion-resize-handle companion-resize-handle-${direction} companion-resize-grip`}
            aria-label="ウィンドウサイズを変更"
            aria-describedby={hintId}
            title="ドラッグまたは矢印キーでサイズを変更"
            {...handlers(direction)}
            onKeyDown={(event: KeyboardEvent<HTMLButtonElement>) => {
              if (sessions.current?.key(event.key, event.shiftKey)) event.preventDefault();
            }}
            onBlur={() => void sessions.current?.endKeyboard()}
          />
        ) : (
          <span key={direction} className={`companion-resize-handle companion-resize-handle-${direction}`} aria-hidden="true" {...handlers(direction)} />
        ),
      )}
    </div>
  );
}
