import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { LocalErrorAnswer, LocalResponseParseError, LocalSessionError } from "../foundation/local-api";
import type { LocalSession } from "../foundation/local-session";
import { applySurfaceRootClasses } from "../foundation/surface";
import { LivePanelRoot, MainSurfaceRoot, RecordingControlRoot, type SessionOpener } from "../foundation/use-local-session";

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
  document.documentElement.className = "";
  document.body.className = "";
});

describe("surface roots", () => {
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

  it("marks each surface ready once its session is open", async () => {
    const opener: SessionOpener = async () => session;
    for (const [element, kind] of [
      [<MainSurfaceRoot openSession={opener} />, "main"],
      [<LivePanelRoot panel="translation" openSession={opener} />, "live-panel"],
      [<RecordingControlRoot openSession={opener} />, "recording-control"],
    ] as const) {
      const { container } = await render(element);
      const root = container.querySelector("[data-surface]");
      expect(root?.getAttribute("data-surface")).toBe(kind);
      expect(root?.getAttribute("data-session-state")).toBe("ready");
      expect(container.querySelector("[role=alert]")).toBeNull();
    }
  });

  it("drops an answer that arrives after the root went away", async () => {
    let resolve: (value: LocalSession) => void = () => {};
    const opener: SessionOpener = () => new Promise((r) => (resolve = r));
    const { container, unmount } = await render(<MainSurfaceRoot openSession={opener} />);
    unmount();
    await act(async () => resolve(session));
    expect(container.innerHTML).toBe("");
  });

  it("adds the root classes to the html element and the body, harmlessly twice", () => {
    document.documentElement.classList.add("companion-panel-window-root");
    applySurfaceRootClasses({ kind: "live-panel", panel: "summary" });
    applySurfaceRootClasses({ kind: "live-panel", panel: "summary" });
    expect(document.documentElement.className).toBe("companion-panel-window-root");
    expect(document.body.className).toBe("companion-panel-window");
    applySurfaceRootClasses({ kind: "main" });
    expect(document.body.className).toBe("companion-panel-window");
  });
});
