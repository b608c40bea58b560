// The live view's "画面内ミニ表示": translation, summary and questions as panes over the transcript's left column.
// They move by pointer or keyboard inside the body, stack by the last one used, minimise, close or pop out into
// the desktop's panel window, and keep the size the user gave them.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import {
  bodySizeOf,
  clampPane,
  FIRST_STACK,
  frontPane,
  launchablePanes,
  leftColumnWidth,
  MINIMIZED_HEIGHT,
  paneBox,
  PANE_STEP,
  PANE_STEP_LARGE,
  PANE_TITLES,
  paneTexts,
  questionPaneTop,
  type BodySize,
  type PaneLayout,
  type PaneName,
  type PaneState,
  type SizedPane,
} from "./live-pane-layout";

const PANES: readonly PaneName[] = ["translation", "summary", "questions"];
const LAUNCH_LABELS: Record<PaneName, string> = { translation: "リアルタイム翻訳を開く", summary: "要約を開く", questions: "AI質問を開く" };
// A press on these starts no drag: they keep their own pointer meaning inside the header.
const NO_DRAG = "button, input, select, textarea, a, ul, ol, [role='listbox']";

const windowSize = (): BodySize => ({ width: window.innerWidth, height: window.innerHeight });

export type PaneControls = ReturnType<typeof usePaneLayout>;

export function usePaneLayout(initial: () => PaneLayout) {
  const [layout, setLayout] = useState(initial);
  const [body, setBodyState] = useState(() => bodySizeOf({ width: 0, height: 0 }, windowSize()));
  const stack = useRef(FIRST_STACK);
  const heights = useRef<Partial<Record<PaneName, number>>>({});
  const bodyRef = useRef(body);
  bodyRef.current = body;

  const raised = (held: PaneLayout, name: PaneName): PaneLayout =>
    frontPane(held) === name ? held : { ...held, [name]: { ...held[name], z: stack.current++ } };
  const clamped = (pane: PaneState, name: PaneName) => clampPane(pane, bodyRef.current, heights.current[name]);

  const show = useCallback((name: PaneName) => {
    setLayout((held) => {
      let pane: PaneState = { ...held[name], open: true, minimized: false };
      if (name === "questions" && !held.questions.open) pane = { ...pane, y: questionPaneTop(held, bodyRef.current, heights.current) };
      return raised({ ...held, [name]: clamped(pane, name) }, name);
    });
  }, []);
  const hide = useCallback((name: PaneName) => {
    setLayout((held) => {
      const wasFront = frontPane(held) === name;
      const next = { ...held, [name]: { ...held[name], open: false, minimized: false } };
      const other = wasFront ? frontPane(next) : null;
      return other ? raised(next, other) : next;
    });
  }, []);
  const raise = useCallback((name: PaneName) => setLayout((held) => (held[name].open ? raised(held, name) : held)), []);
  const update = useCallback((name: PaneName, change: Partial<PaneState>) => setLayout((held) => ({ ...held, [name]: clamped({ ...held[name], ...change }, name) })), []);
  const reset = useCallback((next: PaneLayout) => {
    stack.current = FIRST_STACK;
    setLayout(next);
  }, []);
  const setBody = useCallback((measured: BodySize) => {
    const next = bodySizeOf(measured, windowSize());
    const held = bodyRef.current;
    if (next.width === held.width && next.height === held.height) return;
    bodyRef.current = next;
    setBodyState(next);
    setLayout((panes) => {
      let changed = false;
      const out = { ...panes };
      for (const name of PANES) {
        out[name] = clamped(panes[name], name);
        changed ||= out[name] !== panes[name];
      }
      return changed ? out : panes;
    });
  }, []);
  return { layout, body, heights, show, hide, setOpen: (name: PaneName, on: boolean) => (on ? show(name) : hide(name)), raise, update, reset, setBody };
}

type Grab = { name: PaneName } | null;

export function LivePaneBoard(props: {
  panes: PaneControls;
  contents: Record<PaneName, ReactNode>;
  effective: Record<PaneName, boolean>;
  transcript: ReactNode;
  transcriptSize: { width: number; height: number };
  // Answers the size as kept, inside the stored limits.
  onSizeChange: (name: SizedPane, width: number, height: number) => { width: number; height: number };
  sizeNote: string;
  onPopOut?: (panel: "translation" | "summary") => void | Promise<boolean>;
}) {
  const { panes } = props;
  const { layout, body } = panes;
  const bodyRef = useRef<HTMLDivElement>(null);
  const elements = useRef<Partial<Record<PaneName, HTMLElement | null>>>({});
  const [grab, setGrab] = useState<Grab>(null);
  const [announcement, setAnnouncement] = useState("");
  const drag = useRef<{ name: PaneName; pointerId: number; startX: number; startY: number; x: number; y: number } | null>(null);

  useLayoutEffect(() => {
    const element = bodyRef.current;
    if (!element) return;
    const measure = () => panes.setBody({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [panes.setBody]);

  // A pane of automatic height is clamped with what it measures.
  useLayoutEffect(() => {
    for (const name of PANES) {
      const height = elements.current[name]?.offsetHeight ?? 0;
      if (height > 0) panes.heights.current[name] = height;
    }
  });

  useEffect(() => {
    if (grab && !layout[grab.name].open) setGrab(null);
  }, [grab, layout]);

  const onHeaderKey = (event: KeyboardEvent<HTMLElement>, name: PaneName) => {
    if (event.target !== event.currentTarget) return;
    const title = PANE_TITLES[name];
    const grabbed = grab?.name === name;
    if (event.key === "Enter" || event.key === " " || (event.key === "Escape" && grabbed)) {
      event.preventDefault();
      if (grabbed) {
        setGrab(null);
        setAnnouncement(paneTexts.released(title));
      } else if (event.key !== "Escape") {
        setGrab({ name });
        panes.raise(name);
        setAnnouncement(paneTexts.grabbed(title));
      }
      return;
    }
    const step = event.shiftKey ? PANE_STEP_LARGE : PANE_STEP;
    const delta = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[event.key];
    if (!grabbed || !delta) return;
    event.preventDefault();
    const moved = clampPane({ ...layout[name], x: layout[name].x + delta[0]!, y: layout[name].y + delta[1]! }, body, panes.heights.current[name]);
    panes.update(name, { x: moved.x, y: moved.y });
    setAnnouncement(paneTexts.moved(title, moved.x, moved.y));
  };

  const onHeaderPointerDown = (event: PointerEvent<HTMLElement>, name: PaneName) => {
    if (event.button !== 0 || (event.target instanceof Element && event.target.closest(NO_DRAG))) return;
    event.preventDefault();
    drag.current = { name, pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, x: layout[name].x, y: layout[name].y };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    panes.raise(name);
  };
  const onHeaderPointerMove = (event: PointerEvent<HTMLElement>) => {
    const held = drag.current;
    if (!held || held.pointerId !== event.pointerId) return;
    panes.update(held.name, { x: held.x + event.clientX - held.startX, y: held.y + event.clientY - held.startY });
  };
  const endDrag = (event: PointerEvent<HTMLElement>) => {
    if (drag.current?.pointerId !== event.pointerId) return;
    drag.current = null;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
    // The end of a drag is no resize: the pane's own pointerup must not see it.
    event.stopPropagation();
  };

  // The browser's own resize grip starts with a pointerdown and ends with a pointerup on the element: a size
  // that differs between the two is the user's.
  const pressed = useRef<{ name: SizedPane; width: number; height: number } | null>(null);
  const onResizeStart = (name: SizedPane, element: HTMLElement) => {
    pressed.current = { name, width: element.offsetWidth, height: element.offsetHeight };
  };
  const onResizeEnd = (name: SizedPane, element: HTMLElement) => {
    const before = pressed.current;
    pressed.current = null;
    if (!before || before.name !== name || drag.current) return;
    if (name !== "transcript" && layout[name].minimized) return;
    const width = Math.round(element.offsetWidth);
    const height = Math.round(element.offsetHeight);
    if (width <= 0 || height <= 0 || (width === Math.round(before.width) && height === Math.round(before.height))) return;
    const kept = props.onSizeChange(name, width, height);
    if (name !== "transcript") panes.update(name, kept);
  };

  const launch = launchablePanes(layout, props.effective);
  const column = leftColumnWidth(body.width);
  return (
    <div className="pv-live-pane-board">
      {launch.length > 0 && (
        <div className="pv-live-launch" role="group" aria-label="ミニ表示を開く">
          {launch.map((name) => (
            <button key={name} type="button" onClick={() => panes.show(name)}>
              {LAUNCH_LABELS[name]}
            </button>
          ))}
        </div>
      )}
      {props.sizeNote && <p role="status">{props.sizeNote}</p>}
      <div className="pv-live-pane-body" ref={bodyRef} data-compact={body.compact ? "true" : "false"}>
        <div
          className="pv-live-pane-transcript"
          role="region"
          aria-label="文字起こし"
          tabIndex={0}
          style={{
            marginLeft: column,
            width: props.transcriptSize.width > 0 ? props.transcriptSize.width : undefined,
            height: props.transcriptSize.height > 0 ? props.transcriptSize.height : undefined,
          }}
          onPointerDownCapture={(event) => onResizeStart("transcript", event.currentTarget)}
          onPointerUp={(event) => onResizeEnd("transcript", event.currentTarget)}
        >
          {props.transcript}
        </div>
        {PANES.filter((name) => layout[name].open).map((name) => {
          const pane = layout[name];
          const box = paneBox(pane, body);
          const title = PANE_TITLES[name];
          const popOut = name !== "questions" ? props.onPopOut : undefined;
          return (
            <section
              key={name}
              ref={(element) => {
                elements.current[name] = element;
              }}
              className="pv-live-pane"
              data-pane={name}
              data-minimized={pane.minimized ? "true" : "false"}
              data-grabbed={grab?.name === name ? "true" : "false"}
              aria-label={title + "パネル"}
              style={{ left: pane.x, top: pane.y, zIndex: pane.z, width: box.width, height: pane.minimized ? MINIMIZED_HEIGHT : pane.height > 0 ? pane.height : undefined }}
              onFocus={() => panes.raise(name)}
              onPointerDownCapture={(event) => name !== "questions" && onResizeStart(name, event.currentTarget)}
              onPointerUp={(event) => name !== "questions" && onResizeEnd(name, event.currentTarget)}
            >
              <header
                className="pv-live-pane-header"
                role="group"
                tabIndex={0}
                aria-labelledby={`pv-pane-title-${name}`}
                aria-describedby={`pv-pane-hint-${name}`}
                onKeyDown={(event) => onHeaderKey(event, name)}
                onBlur={(event) => {
                  if (event.target === event.currentTarget && grab?.name === name) setGrab(null);
                }}
                onPointerDown={(event) => onHeaderPointerDown(event, name)}
                onPointerMove={onHeaderPointerMove}
                onPointerUp={endDrag}
                onPointerCancel={endDrag}
              >
                <h2 id={`pv-pane-title-${name}`}>{title}</h2>
                <small id={`pv-pane-hint-${name}`}>{paneTexts.hint}</small>
                <div className="pv-live-pane-buttons">
                  <button type="button" aria-label={title + (pane.minimized ? "を元に戻す" : "を最小化")} onClick={() => panes.update(name, { minimized: !pane.minimized })}>
                    {pane.minimized ? "元に戻す" : "最小化"}
                  </button>
                  {popOut && (
                    <button
                      type="button"
                      aria-label={title + "を別窓で開く"}
                      onClick={() => {
                        const opened = popOut(name as "translation" | "summary");
                        if (opened) void opened.then((shown) => shown && panes.hide(name));
                      }}
                    >
                      別窓
                    </button>
                  )}
                  <button type="button" aria-label={title + "を閉じる"} onClick={() => panes.hide(name)}>
                    閉じる
                  </button>
                </div>
              </header>
              {!pane.minimized && <div className="pv-live-pane-content">{props.contents[name]}</div>}
            </section>
          );
        })}
        <p className="pv-visually-hidden" aria-live="polite">
          {announcement}
        </p>
      </div>
    </div>
  );
}

