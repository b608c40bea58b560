// Renders the main surface against a fake local API (and, when given, a fake desktop host), with the window's
// fragment and local storage set first; everything is undone by cleanupWorkspace.
import { act, configure, render, type RenderResult } from "@testing-library/react";
import axe from "axe-core";
import { MainSurfaceRoot } from "../workspace";
import type { LocalSession } from "../foundation";
import { installFakeDesktopHost, type FakeDesktopHost, type HostTable } from "./fake-desktop-host";
import { installFakeLocalApi, type ApiTable, type FakeLocalApi } from "./fake-local-api";
import { workspaceApi } from "./workspace-fixtures";

export const TEST_SESSION: LocalSession = {
  workspaceId: "01934a5e-8f3b-7c2d-9e4f-5a6b7c8d9e0f",
  managedAsr: null,
  runtimeInstanceId: "0190f3a8-7c1e-7abc-8def-0123456789ab",
};

// Machines shared with builds run the tests slowly; waits for the page are generous.
configure({ asyncUtilTimeout: 10_000 });

export type RenderedWorkspace = RenderResult & { api: FakeLocalApi; host: FakeDesktopHost | null };

let undo: Array<() => void> = [];

export function setFragment(hash: string): void {
  window.history.replaceState(null, "", window.location.pathname + window.location.search + hash);
}

export async function renderWorkspace(
  options: {
    hash?: string;
    api?: ApiTable;
    host?: HostTable;
    storage?: Record<string, string>;
    openSession?: () => Promise<LocalSession>;
  } = {},
): Promise<RenderedWorkspace> {
  setFragment(options.hash ?? "");
  window.localStorage.clear();
  for (const [key, value] of Object.entries(options.storage ?? {})) window.localStorage.setItem(key, value);
  const api = installFakeLocalApi(workspaceApi(options.api));
  undo.push(api.uninstall);
  const host = options.host ? installFakeDesktopHost(options.host) : null;
  const openSession = options.openSession ?? (async () => TEST_SESSION);
  let rendered!: RenderResult;
  await act(async () => {
    rendered = render(<MainSurfaceRoot openSession={openSession} />);
  });
  await settle();
  return Object.assign(rendered, { api, host });
}

// Lets the answers already queued land, timers of 0 ms included.
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

export function cleanupWorkspace(): void {
  for (const step of undo.reverse()) step();
  undo = [];
  window.localStorage.clear();
  setFragment("");
}

// The scan every page visit passes: names, labels, roles and keyboard rules only (jsdom has no layout, so
// colour and size rules say nothing here).
export const AXE_RULES = [
  "aria-allowed-attr",
  "aria-allowed-role",
  "aria-command-name",
  "aria-hidden-focus",
  "aria-input-field-name",
  "aria-required-attr",
  "aria-required-children",
  "aria-required-parent",
  "aria-roles",
  "aria-toggle-field-name",
  "aria-valid-attr",
  "aria-valid-attr-value",
  "button-name",
  "duplicate-id-aria",
  "input-button-name",
  "label",
  "link-name",
  "nested-interactive",
  "select-name",
  "tabindex",
];

export async function axeFindings(root: Element = document.body): Promise<string[]> {
  const result = await axe.run(root, { runOnly: { type: "rule", values: AXE_RULES } });
  return result.violations.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
}
