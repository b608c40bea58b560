// A device or output name in a box that watches its own width: a name wider than the box by more than a pixel
// marks the box "is-overflowing" and makes it focusable, so that a keyboard user can scroll the rest into view.
import { useLayoutEffect, useRef, useState } from "react";

// Sub-pixel layout rounds scrollWidth up by one now and then; that alone is no overflow.
const OVERFLOW_SLACK_PX = 1;

// Inside a button the box never takes the focus itself: the button is the control there.
export function NameBox({ name, className, focusable = true }: { name: string; className?: string; focusable?: boolean }) {
  const box = useRef<HTMLSpanElement>(null);
  const [overflowing, setOverflowing] = useState(false);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setOverflowing(element.scrollWidth - element.clientWidth > OVERFLOW_SLACK_PX);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [name]);

  const scrollable = overflowing && focusable;
  return (
    <span
      ref={box}
      className={["pv-name-box", overflowing ? "is-overflowing" : "", className ?? ""].filter(Boolean).join(" ")}
      title={name}
      role={scrollable ? "group" : undefined}
      aria-label={scrollable ? name : undefined}
      tabIndex={scrollable ? 0 : undefined}
    >
      {name}
    </span>
  );
}
