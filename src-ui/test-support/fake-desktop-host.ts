// A stand-in for the desktop program's page interface (window.__VORNAI_DESKTOP__), answered from a table of
// command handlers, with a log of every call; tests emit host events and the main window's close through it. It is
// gone once the case that installed it ends, after the case's own clean-up.
import { onTestFinished } from "vitest";
import { CLOSE_REQUESTED_EVENT } from "../foundation";

export type HostCall = { command: string; args: Record<string, unknown> };
// A handler answers with a value (or a promise of one); throwing or rejecting rejects the call with that text.
export type HostHandler = (args: Record<string, unknown>) => unknown;
export type HostTable = Record<string, HostHandler | { value: unknown } | { error: string }>;

export type FakeDesktopHost = {
  calls: HostCall[];
  commands: () => string[];
  answer: (command: string, handler: HostTable[string]) => void;
  emit: (event: string, payload: unknown) => void;
  requestClose: () => void;
  listeners: (event: string) => number;
  uninstall: () => void;
};

// `subscribeAfterMs` delays each subscription's start, as the desktop program's round trip through its command
// channel does; events emitted before then do not reach it.
export function installFakeDesktopHost(table: HostTable = {}, { subscribeAfterMs = 0 } = {}): FakeDesktopHost {
  const handlers: HostTable = { ...table };
  const calls: HostCall[] = [];
  const subscriptions = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  let nextId = 1;
  const host = Object.freeze({
    version: 1 as const,
    async invoke(command: string, args: Record<string, unknown>) {
      calls.push({ command, args });
      const entry = handlers[command];
      if (entry === undefined) throw `unknown command ${command}`;
      if (typeof entry === "function") {
        try {
          return await entry(args);
        } catch (reason) {
          throw reason instanceof Error ? reason.message : String(reason);
        }
      }
      if ("error" in entry) throw entry.error;
      return entry.value;
    },
    async listen(event: string, handler: (payload: unknown) => void) {
      if (subscribeAfterMs > 0) await new Promise((resolve) => setTimeout(resolve, subscribeAfterMs));
      const id = nextId++;
      subscriptions.set(id, { event, handler });
      return id;
    },
    async unlisten(_event: string, id: number) {
      subscriptions.delete(id);
    },
  });
  window.__VORNAI_DESKTOP__ = host;
  const uninstall = () => {
    if (window.__VORNAI_DESKTOP__ === host) delete window.__VORNAI_DESKTOP__;
  };
  onTestFinished(uninstall);
  const emit = (event: string, payload: unknown) => {
    for (const subscription of [...subscriptions.values()]) if (subscription.event === event) subscription.handler(payload);
  };
  return {
    calls,
    commands: () => calls.map((call) => call.command),
    answer: (command, handler) => {
      handlers[command] = handler;
    },
    emit,
    requestClose: () => emit(CLOSE_REQUESTED_EVENT, null),
    listeners: (event) => [...subscriptions.values()].filter((subscription) => subscription.event === event).length,
    uninstall,
  };
}
