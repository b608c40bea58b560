import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import {
  LocalErrorAnswer,
  LocalResponseParseError,
  LocalSessionError,
  type LocalSession,
  type SessionOpener,
} from "../foundation";
import { MainSurfaceRoot } from "./main-surface-root";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const session: LocalSession = { workspaceId: "ws", managedAsr: null, runtimeInstanceId: "0190f3a8-7c1e-7abc-8def-0123456789ab" };

async function render(element: React.ReactElement) {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => root.render(element));
  return { container, unmount: () => act(() => root.unmount()) };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("main surface root", () => {
  const failures: Array<[string, unknown, string]> = [
    ["a refused session", new LocalSessionError("セッションの文言"), "セッションの文言"],
    ["an unreadable answer", new LocalResponseParseError("ローカルセッションを開始できませんでした。"), "ローカルセッションを開始できませんでした。"],
    ["an error answer with a known code", new LocalErrorAnswer(409, { detail: { code: "grant_not_found" } }), "指定した連携が見つかりません。一覧を再読込してください。"],
    ["an error answer without a known code", new LocalErrorAnswer(503, { detail: "<b>starting</b>" }), "ローカルセッションを開始できませんでした。"],
    ["a network failure", new TypeError("Failed to fetch"), "ローカルセッションを開始できませんでした。"],
  ];
  it.each(failures)("shows %s as text", async (_name, error, text) => {
    const opener: SessionOpener = () => Promise.reject(error);
    const { container } = await render(<MainSurfaceRoot openSession={opener} />);
    const alert = container.querySelector("[role=alert]");
    expect(alert?.textContent).toBe(text);
    expect(alert?.children).toHaveLength(0);
    expect(container.querySelector("[data-session-state]")?.getAttribute("data-session-state")).toBe("failed");
  });

  it("marks the surface ready once its session is open", async () => {
    const { container } = await render(<MainSurfaceRoot openSession={async () => session} />);
    const root = container.querySelector("[data-surface]");
    expect(root?.getAttribute("data-surface")).toBe("main");
    expect(root?.getAttribute("data-session-state")).toBe("ready");
    expect(container.querySelector("[role=alert]")).toBeNull();
  });

  it("drops an answer that arrives after the root went away", async () => {
    let resolve: (value: LocalSession) => void = () => {};
    const opener: SessionOpener = () => new Promise((r) => (resolve = r));
    const { container, unmount } = await render(<MainSurfaceRoot openSession={opener} />);
    unmount();
    await act(async () => resolve(session));
    expect(container.innerHTML).toBe("");
  });
});
