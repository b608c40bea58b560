import { afterEach, describe, expect, it, vi } from "vitest";
import { CLOSE_REQUESTED_EVENT, DesktopCommandError, desktopBridge, DRAG_REGION_ATTRIBUTE, followHostEvent } from "./desktop-bridge";

// A host like the one the desktop program injects: commands answer from a table, events reach every listener.
function installHost(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const listeners = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  let nextId = 1;
  const host = {
    version: 1 as const,
    invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
      const answer = answers[command];
      if (!answer) throw "command not allowed";
      return answer(args);
    }),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      listeners.set(nextId, { event, handler });
      return nextId++;
    }),
    unlisten: vi.fn(async (_event: string, id: number) => {
      listeners.delete(id);
    }),
    deliver(event: string, payload: unknown) {
      for (const listener of listeners.values()) if (listener.event === event) listener.handler(payload);
    },
    listeners,
  };
  window.__VORNAI_DESKTOP__ = Object.freeze(host);
  return host;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  delete window.__VORNAI_DESKTOP__;
  document.body.innerHTML = "";
});

describe("desktop detection", () => {
  const hosts: Array<[string, unknown, boolean]> = [
    ["no host", undefined, false],
    ["the host", { version: 1, invoke() {}, listen() {}, unlisten() {} }, true],
    ["another version", { version: 2, invoke() {}, listen() {}, unlisten() {} }, false],
    ["a host without listen", { version: 1, invoke() {}, unlisten() {} }, false],
    ["a plain flag", true, false],
  ];
  it.each(hosts)("%s", (_name, host, expected) => {
    window.__VORNAI_DESKTOP__ = host;
    expect(desktopBridge.isDesktop()).toBe(expected);
  });

  it("rejects every host call in an ordinary browser", async () => {
    await expect(desktopBridge.invoke("get_storage_location")).rejects.toThrow("desktop_unavailable");
    await expect(desktopBridge.listen("vornai-live-evidence", () => {})).rejects.toBeInstanceOf(DesktopCommandError);
  });
});

describe("commands", () => {
  it("passes the name and argument object and answers the result", async () => {
    const host = installHost({ show_live_panel: (args) => ({ state: "active", panel: args.panel }) });
    await expect(desktopBridge.invoke("show_live_panel", { panel: "summary" })).resolves.toEqual({ state: "active", panel: "summary" });
    expect(host.invoke).toHaveBeenCalledWith("show_live_panel", { panel: "summary" });
    await desktopBridge.invoke("show_live_panel");
    expect(host.invoke).toHaveBeenLastCalledWith("show_live_panel", {});
  });

  it("carries the host's error text in the rejection", async () => {
    installHost({ defer_application_exit: () => Promise.reject("application_close_not_pending") });
    const error = await desktopBridge.invoke("defer_application_exit").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DesktopCommandError);
    expect((error as Error).message).toBe("application_close_not_pending");
    await expect(desktopBridge.invoke("emit_to")).rejects.toThrow("command not allowed");
  });

  it("refuses arguments that are not an object", async () => {
    installHost({ x: () => null });
    await expect(desktopBridge.invoke("x", [] as never)).rejects.toThrow("desktop_command_arguments_invalid");
  });
});

describe("dialogs, emission and dragging", () => {
  it("sends the shell's commands and checks their answers", async () => {
    const host = installHost({
      "plugin:dialog|message": () => true,
      "plugin:dialog|open": () => "/home/user/data",
      "plugin:event|emit": () => null,
      "plugin:window|start_resize_dragging": () => null,
    });
    const confirmation = { message: "終了しますか", title: "VornAI Daruv", kind: "warning" as const, okLabel: "終了", cancelLabel: "戻る" };
    await expect(desktopBridge.confirm(confirmation)).resolves.toBe(true);
    expect(host.invoke).toHaveBeenLastCalledWith("plugin:dialog|message", confirmation);
    await expect(desktopBridge.chooseFolder("保存先")).resolves.toBe("/home/user/data");
    expect(host.invoke).toHaveBeenLastCalledWith("plugin:dialog|open", { title: "保存先", directory: true, multiple: false });
    await desktopBridge.emit("vornai-live-evidence", { id: 1 });
    expect(host.invoke).toHaveBeenLastCalledWith("plugin:event|emit", { event: "vornai-live-evidence", payload: { id: 1 } });
    await desktopBridge.startResizeDragging("southeast");
    expect(host.invoke).toHaveBeenLastCalledWith("plugin:window|start_resize_dragging", { direction: "southeast" });
  });

  const badAnswers: Array<[string, () => Promise<unknown>, Record<string, () => unknown>]> = [
    ["a confirmation answered with a text", () => desktopBridge.confirm({ message: "", title: "", kind: "info", okLabel: "", cancelLabel: "" }), { "plugin:dialog|message": () => "yes" }],
    ["a folder answered with a list", () => desktopBridge.chooseFolder("t"), { "plugin:dialog|open": () => ["/a", "/b"] }],
    ["a folder answered with an empty path", () => desktopBridge.chooseFolder("t"), { "plugin:dialog|open": () => "" }],
  ];
  it.each(badAnswers)("refuses %s", async (_name, call, answers) => {
    installHost(answers);
    await expect(call()).rejects.toThrow("desktop_dialog_answer_invalid");
  });

  it("gives null for a cancelled folder choice", async () => {
    installHost({ "plugin:dialog|open": () => null });
    await expect(desktopBridge.chooseFolder("t")).resolves.toBeNull();
  });

  it("starts dragging from a marked region but not from a control inside it", async () => {
    const host = installHost({ "plugin:window|start_dragging": () => null });
    document.body.innerHTML = `<header ${DRAG_REGION_ATTRIBUTE}><span id="title">t</span><button id="close">x</button></header>
      <div ${DRAG_REGION_ATTRIBUTE}="false" id="off"></div><div id="outside"></div>`;
    const stop = desktopBridge.installDragRegions();
    const press = (id: string, init: MouseEventInit = {}) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, detail: 1, ...init }));
    press("title");
    press("close");
    press("off");
    press("outside");
    press("title", { button: 2 });
    press("title", { detail: 2 });
    await settle();
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(host.invoke).toHaveBeenCalledWith("plugin:window|start_dragging", {});
    stop();
    press("title");
    await settle();
    expect(host.invoke).toHaveBeenCalledTimes(1);
  });
});

describe("events", () => {
  it("subscribes, hands over payloads and unsubscribes once", async () => {
    const host = installHost();
    const payloads: unknown[] = [];
    const stop = await desktopBridge.listen("local-meeting-bot-session-changed", (payload) => payloads.push(payload));
    host.deliver("local-meeting-bot-session-changed", { state: "JOINING" });
    host.deliver("other", 1);
    stop();
    stop();
    host.deliver("local-meeting-bot-session-changed", { state: "LEFT" });
    expect(payloads).toEqual([{ state: "JOINING" }]);
    expect(host.unlisten).toHaveBeenCalledTimes(1);
    expect(host.unlisten).toHaveBeenCalledWith("local-meeting-bot-session-changed", 1);
  });

  it("refuses event names the shell would not take and a subscription without an id", async () => {
    const host = installHost();
    await expect(desktopBridge.listen("bad name", () => {})).rejects.toThrow("desktop_event_name_invalid");
    host.listen.mockResolvedValueOnce("one" as never);
    await expect(desktopBridge.listen("ok", () => {})).rejects.toThrow("desktop_listen_answer_invalid");
  });

  it("hands the main window's close request to its handler", async () => {
    const host = installHost();
    const seen: boolean[] = [];
    await desktopBridge.onCloseRequested((event) => {
      event.preventDefault();
      seen.push(event.defaultPrevented);
    });
    expect(host.listen).toHaveBeenCalledWith(CLOSE_REQUESTED_EVENT, expect.any(Function));
    host.deliver(CLOSE_REQUESTED_EVENT, null);
    expect(seen).toEqual([true]);
  });

  it("drops a subscription that completes after its component went away", async () => {
    const host = installHost();
    const handler = vi.fn();
    const dispose = followHostEvent("vornai-secondary-surface-shown", handler);
    dispose();
    await settle();
    expect(host.unlisten).toHaveBeenCalledTimes(1);
    host.deliver("vornai-secondary-surface-shown", { panel: "control" });
    expect(handler).not.toHaveBeenCalled();
  });

  it("follows events until disposed and ignores a failed subscription", async () => {
    const host = installHost();
    const handler = vi.fn();
    const dispose = followHostEvent("vornai-recording-control-visibility", handler);
    await settle();
    host.deliver("vornai-recording-control-visibility", { visible: true });
    dispose();
    host.deliver("vornai-recording-control-visibility", { visible: false });
    expect(handler.mock.calls).toEqual([[{ visible: true }]]);

    host.listen.mockRejectedValueOnce("listen refused");
    const disposeFailed = followHostEvent("vornai-recording-control-visibility", handler);
    await settle();
    expect(() => disposeFailed()).not.toThrow();
  });
});
