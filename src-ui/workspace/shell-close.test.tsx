import { act, cleanup } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLOSE_REQUESTED_EVENT } from "../foundation";
import { cleanupWorkspace, renderWorkspace, settle } from "../test-support/render-workspace";

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
});

describe("the shell and the host's close", () => {
  it("confirms the exit at once inside the desktop program and stops listening when it leaves", async () => {
    const rendered = await renderWorkspace({
      host: { exit_application: { value: null }, get_storage_location: { value: { active_root: "/d", rollback_available: false } } },
    });
    const host = rendered.host!;
    expect(host.listeners(CLOSE_REQUESTED_EVENT)).toBe(1);
    await act(async () => host.requestClose());
    await settle();
    // The frame's handoff watch and the meeting tool detection poll on their own; the close sends nothing but the exit.
    const own = ["plugin:event|listen", "get_meeting_bot_handoff", "detect_meeting_tools"];
    expect(host.commands().filter((command) => !own.includes(command))).toEqual(["exit_application"]);
    rendered.unmount();
    await settle();
    expect(host.listeners(CLOSE_REQUESTED_EVENT)).toBe(0);
  });

  it("does not listen for the close in a browser", async () => {
    const rendered = await renderWorkspace();
    expect(rendered.host).toBeNull();
    expect(document.querySelector("[data-surface=main]")?.getAttribute("data-session-state")).toBe("ready");
  });
});
