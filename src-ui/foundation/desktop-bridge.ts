// The page's access to the desktop host. The host's page interface, as the desktop program must inject it into
// every page of its windows before any page script runs:
//
//   window.__VORNAI_DESKTOP__ = Object.freeze({
//     version: 1,
//     invoke(command: string, args: object): Promise<unknown>,
//     listen(event: string, handler: (payload: unknown) => void): Promise<number>,
//     unlisten(event: string, id: number): Promise<void>,
//   });
//
// - invoke sends one command call through the shell's command channel, where the permission grants apply; it
//   resolves with the command's JSON result and rejects with a plain text: the command's error code, or the
//   shell's refusal. args is always a JSON object (possibly empty).
// - listen runs the granted command "plugin:event|listen" for the event name and resolves with the subscription's
//   id (a number); from then on every emission of that event to any window calls handler(payload) asynchronously.
//   unlisten runs "plugin:event|unlisten" for that event and id.
// - The close request of the current window arrives as the event "vornai://close-requested" (payload null) on
//   listen, sent only to the window being closed. The host has already kept the window open; closing happens only
//   through the host's own commands and timers, never because a page handler returned.
// - Every other host feature goes through invoke with the shell's command names:
//     "plugin:event|emit" {event, payload} -> null
//     "plugin:dialog|message" {message, title, kind, okLabel, cancelLabel} -> true when OK was chosen
//     "plugin:dialog|open" {title, directory: true, multiple: false} -> the chosen path or null
//     "plugin:window|start_dragging" {} -> null
//     "plugin:window|start_resize_dragging" {direction} -> null
// An ordinary browser has no such global, and the pages hide what needs it.

import { isRecord, type JsonRecord } from "./checks";

export type DesktopHost = {
  readonly version: 1;
  invoke(command: string, args: JsonRecord): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
};

declare global {
  interface Window {
    __VORNAI_DESKTOP__?: unknown;
  }
}

export const CLOSE_REQUESTED_EVENT = "vornai://close-requested";
export const DRAG_REGION_ATTRIBUTE = "data-vornai-drag-region";

// A rejected host call; the message is the command's error code text or the shell's refusal.
export class DesktopCommandError extends Error {
  override readonly name = "DesktopCommandError";
}

export type DialogKind = "info" | "warning" | "error";
export type ResizeDirection =
  | "north"
  | "northeast"
  | "east"
  | "southeast"
  | "south"
  | "southwest"
  | "west"
  | "northwest";

export type CloseRequestedEvent = { preventDefault(): void; readonly defaultPrevented: boolean };

const EVENT_NAME = /^[A-Za-z0-9\-/:_]{1,128}$/;
const INTERACTIVE = "button, a[href], input, select, textarea, [role='button'], [contenteditable='true']";

function host(): DesktopHost | null {
  const candidate = typeof window === "undefined" ? undefined : window.__VORNAI_DESKTOP__;
  if (!isRecord(candidate) || candidate.version !== 1) return null;
  const { invoke, listen, unlisten } = candidate;
  if (typeof invoke !== "function" || typeof listen !== "function" || typeof unlisten !== "function") return null;
  return candidate as unknown as DesktopHost;
}

function rejectionText(reason: unknown): string {
  if (typeof reason === "string" && reason.trim() !== "") return reason;
  if (reason instanceof Error && reason.message.trim() !== "") return reason.message;
  return "desktop_command_failed";
}

function requireHost(): DesktopHost {
  const found = host();
  if (!found) throw new DesktopCommandError("desktop_unavailable");
  return found;
}

function requireEventName(event: string): void {
  if (!EVENT_NAME.test(event)) throw new DesktopCommandError("desktop_event_name_invalid");
}

async function invoke(command: string, args: JsonRecord = {}): Promise<unknown> {
  const target = requireHost();
  if (!isRecord(args)) throw new DesktopCommandError("desktop_command_arguments_invalid");
  try {
    return await target.invoke(command, args);
  } catch (reason) {
    throw new DesktopCommandError(rejectionText(reason));
  }
}

async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  requireEventName(event);
  const target = requireHost();
  let id: unknown;
  try {
    id = await target.listen(event, (payload) => handler(payload));
  } catch (reason) {
    throw new DesktopCommandError(rejectionText(reason));
  }
  if (typeof id !== "number" || !Number.isFinite(id)) throw new DesktopCommandError("desktop_listen_answer_invalid");
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    target.unlisten(event, id as number).catch(() => {});
  };
}

async function emit(event: string, payload: unknown): Promise<void> {
  requireEventName(event);
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

function onCloseRequested(handler: (event: CloseRequestedEvent) => void): Promise<() => void> {
  return listen(CLOSE_REQUESTED_EVENT, () => {
    let prevented = false;
    handler({
      preventDefault: () => {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    });
  });
}

async function confirm(options: {
  message: string;
  title: string;
  kind: DialogKind;
  okLabel: string;
  cancelLabel: string;
}): Promise<boolean> {
  const { message, title, kind, okLabel, cancelLabel } = options;
  const answer = await invoke("plugin:dialog|message", { message, title, kind, okLabel, cancelLabel });
  if (typeof answer !== "boolean") throw new DesktopCommandError("desktop_dialog_answer_invalid");
  return answer;
}

async function chooseFolder(title: string): Promise<string | null> {
  const answer = await invoke("plugin:dialog|open", { title, directory: true, multiple: false });
  if (answer === null) return null;
  if (typeof answer !== "string" || answer === "") throw new DesktopCommandError("desktop_dialog_answer_invalid");
  return answer;
}

async function startResizeDragging(direction: ResizeDirection): Promise<void> {
  await invoke("plugin:window|start_resize_dragging", { direction });
}

// A press of the primary button on an element marked with the drag-region attribute moves the window; controls
// inside a region keep their own behaviour.
function installDragRegions(root: Document = document): () => void {
  const onPointerDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.detail > 1 || !host()) return;
    const target = event.target instanceof Element ? event.target : null;
    const region = target?.closest(`[${DRAG_REGION_ATTRIBUTE}]`);
    if (!target || !region || region.getAttribute(DRAG_REGION_ATTRIBUTE) === "false") return;
    const control = target.closest(INTERACTIVE);
    if (control && region.contains(control)) return;
    event.preventDefault();
    invoke("plugin:window|start_dragging", {}).catch(() => {});
  };
  root.addEventListener("mousedown", onPointerDown);
  return () => root.removeEventListener("mousedown", onPointerDown);
}

export const desktopBridge = Object.freeze({
  isDesktop: (): boolean => host() !== null,
  invoke,
  listen,
  emit,
  onCloseRequested,
  confirm,
  chooseFolder,
  startResizeDragging,
  installDragRegions,
});

// A component's subscription to a host event: the unsubscribe that arrives after the component went away runs at
// once, and a failed subscription is dropped (the component's polling covers for it). Returns the disposal.
export function followHostEvent(event: string, handler: (payload: unknown) => void): () => void {
  let disposed = false;
  let unsubscribe: (() => void) | null = null;
  desktopBridge
    .listen(event, (payload) => {
      if (!disposed) handler(payload);
    })
    .then(
      (stop) => {
        if (disposed) stop();
        else unsubscribe = stop;
      },
      () => {},
    );
  return () => {
    disposed = true;
    unsubscribe?.();
    unsubscribe = null;
  };
}
