import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { LocalSession, SessionOpener } from "../foundation";
import { installFakeDesktopHost } from "../test-support/fake-desktop-host";
import { installFakeLocalApi, ok } from "../test-support/fake-local-api";
import { SecondarySurfaceContainer } from "./index";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const session: LocalSession = { workspaceId: "ws", managedAsr: null, runtimeInstanceId: "0190f3a8-7c1e-7abc-8def-0123456789ab" };

afterEach(() => {
  document.body.innerHTML = "";
});

describe("secondary surface roots", () => {
  const opener: SessionOpener = async () => session;
  const roots: Array<[string, React.ReactElement]> = [
    ["live-panel", <SecondarySurfaceContainer surface={{ kind: "live-panel", panel: "translation" }} bootstrapSession={opener} />],
    ["recording-control", <SecondarySurfaceContainer surface={{ kind: "recording-control" }} bootstrapSession={opener} />],
  ];
  it.each(roots)("shows the %s surface once its session is open", async (kind, element) => {
    const api = installFakeLocalApi({
      "GET /api/v1/meetings": ok({ meetings: [] }),
      "GET /api/v1/meeting-assistant/status": ok({ state: "ready", translation: true, live_summary: true }),
    });
    const host = installFakeDesktopHost({
      get_live_panel_capture_protection: { value: { state: "active", capture_excluded: true, best_effort: true, warning_code: null } },
    });
    const container = document.createElement("div");
    document.body.append(container);
    await act(async () => createRoot(container).render(element));
    const root = container.querySelector("[data-surface]");
    expect(root?.getAttribute("data-surface")).toBe(kind);
    expect(root?.getAttribute("data-session-state")).toBe("ready");
    expect(container.querySelector("[role=alert]")).toBeNull();
    api.uninstall();
  });

  it("marks a surface whose session could not open as failed, with the message", async () => {
    const container = document.createElement("div");
    document.body.append(container);
    const refused: SessionOpener = async () => {
      throw new Error("refused");
    };
    await act(async () => createRoot(container).render(<SecondarySurfaceContainer surface={{ kind: "recording-control" }} bootstrapSession={refused} />));
    expect(container.querySelector("[data-surface]")?.getAttribute("data-session-state")).toBe("failed");
    expect(container.querySelector("[role=alert]")?.textContent).toContain("録音状態を確認できませんでした");
  });
});
