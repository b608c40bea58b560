// A check run at once, on a period and whenever one of the given in-page or host events arrives, never two at a
// time. Inside the desktop program only; `apply` is skipped once the component has gone.
import { useEffect, useRef } from "react";
import { desktopBridge, followHostEvent } from "../foundation";

export function useSingleFlightPoll<T>(
  check: () => Promise<T | null>,
  apply: (result: T | null) => void,
  options: { periodMs: number; windowEvents?: readonly string[]; hostEvent?: string },
): void {
  const latest = useRef({ check, apply });
  latest.current = { check, apply };
  const { periodMs, hostEvent } = options;
  const windowEvents = (options.windowEvents ?? []).join("\n");
  useEffect(() => {
    if (!desktopBridge.isDesktop()) return;
    let live = true;
    let running = false;
    const run = async () => {
      if (running) return;
      running = true;
      try {
        const result = await latest.current.check();
        if (live) latest.current.apply(result);
      } catch {
        if (live) latest.current.apply(null);
      } finally {
        running = false;
      }
    };
    void run();
    const timer = setInterval(() => void run(), periodMs);
    const names = windowEvents === "" ? [] : windowEvents.split("\n");
    const onEvent = () => void run();
    for (const name of names) window.addEventListener(name, onEvent);
    const stop = hostEvent ? followHostEvent(hostEvent, onEvent) : () => {};
    return () => {
      live = false;
      clearInterval(timer);
      for (const name of names) window.removeEventListener(name, onEvent);
      stop();
    };
  }, [periodMs, windowEvents, hostEvent]);
}
