// A user's action that comes after a render is on screen but before that render's effects ran, as on a loaded
// machine: a layout effect of a later sibling runs in exactly that gap.
import { cleanup, render } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ExportBox } from "./export-box";
import { useSegmentSeek, type SeekPlayer } from "./segment-seek";

afterEach(cleanup);

// Acts once, when it mounts.
function InTheGap({ act }: { act: () => void }) {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(act, []);
  return null;
}

describe("an action before the effects of the render it sees", () => {
  it("a format chosen right after the export box appears stays chosen", () => {
    const choose = () => {
      // A plain event: the render's own act holds it, as the page's event loop would.
      const select = document.querySelector("select")!;
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, "vtt");
      select.dispatchEvent(new Event("change", { bubbles: true }));
    };
    render(
      <>
        <ExportBox meetingId="m1" revisionId="r1" availableFormats={["minutes", "vtt"]} pendingDraftCount={0} onPreparedDownload={() => undefined} />
        <InTheGap act={choose} />
      </>,
    );
    expect(document.querySelector("select")!.value).toBe("vtt");
  });

  it("a seek started right after a tab change goes on, and a seek of the old tab ends with it", () => {
    const listeners = new Map<string, () => void>();
    const log: string[] = [];
    const player = {
      readyState: 0,
      duration: 10,
      error: null,
      currentTime: 0,
      play: () => (log.push("play"), Promise.resolve()),
      pause: () => void log.push("pause"),
      addEventListener: (name: string, listener: () => void) => void listeners.set(name, listener),
      removeEventListener: (name: string) => void listeners.delete(name),
    } as unknown as SeekPlayer;
    let seekNow: ((seconds: number) => void) | null = null;
    function Page({ tab, seekOnChange }: { tab: string; seekOnChange: boolean }) {
      const { audioRef, seek } = useSegmentSeek(tab);
      (audioRef as { current: unknown }).current = player;
      seekNow = seek;
      const [first] = useState(tab);
      return seekOnChange && tab !== first ? <InTheGap act={() => seek(4)} /> : null;
    }
    const { rerender } = render(<Page tab="overview" seekOnChange />);
    rerender(<Page tab="transcript" seekOnChange />);
    expect(listeners.has("loadedmetadata")).toBe(true);
    listeners.get("loadedmetadata")!();
    expect(player.currentTime).toBe(4);
    expect(log).toEqual(["play"]);

    listeners.clear();
    log.length = 0;
    seekNow!(6);
    rerender(<Page tab="review" seekOnChange={false} />);
    expect(listeners.size).toBe(0);
    expect(log).toEqual(["pause"]);
  });
});
