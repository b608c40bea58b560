import { act, cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocalErrorAnswer, LocalResponseParseError, LocalSessionError, type LocalSession } from "../foundation";
import { errorAnswer } from "../test-support/fake-local-api";
import { axeFindings, cleanupWorkspace, renderWorkspace, settle, TEST_SESSION } from "../test-support/render-workspace";
import { demoMeetings } from "../test-support/workspace-fixtures";

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
});

const surface = () => document.querySelector("[data-surface=main]") as HTMLElement;

describe("main surface", () => {
  const failures: Array<[string, unknown, string]> = [
    ["a refused session", new LocalSessionError("セッションの文言"), "セッションの文言"],
    ["an unreadable answer", new LocalResponseParseError("ローカルセッションを開始できませんでした。"), "ローカルセッションを開始できませんでした。"],
    ["an error answer with a known code", new LocalErrorAnswer(409, { detail: { code: "grant_not_found" } }), "指定した連携が見つかりません。一覧を再読込してください。"],
    ["an error answer with a text detail", new LocalErrorAnswer(503, { detail: "<b>starting</b>" }), "<b>starting</b>"],
  ];
  it.each(failures)("shows %s as text with the session retry, the frame drawn and busy", async (_name, error, text) => {
    let attempts = 0;
    const openSession = () => (++attempts === 1 ? Promise.reject(error) : Promise.resolve(TEST_SESSION));
    await renderWorkspace({ hash: "#page=notes", openSession });
    const alert = await screen.findByRole("alert");
    expect(alert.firstElementChild?.textContent).toBe(text);
    expect(alert.querySelectorAll("b")).toHaveLength(0);
    expect(surface().getAttribute("data-session-state")).toBe("failed");
    expect(document.querySelector("#pv-main-content")?.getAttribute("aria-busy")).toBe("true");
    expect(screen.getByRole("navigation", { name: "メインナビゲーション" })).toBeTruthy();
    await act(async () => screen.getByRole("button", { name: "再試行" }).click());
    await waitFor(() => expect(surface().getAttribute("data-session-state")).toBe("ready"));
    expect(attempts).toBe(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("drops a session answer that arrives after the surface went away", async () => {
    let resolve: (value: LocalSession) => void = () => {};
    const rendered = await renderWorkspace({ openSession: () => new Promise((r) => (resolve = r)) });
    expect(rendered.api.paths()).toEqual([]);
    rendered.unmount();
    await act(async () => resolve(TEST_SESSION));
    await settle();
    expect(rendered.api.paths()).toEqual([]);
  });

  it("loads the shared data once the session is open and selects the running recording", async () => {
    const { api, container } = await renderWorkspace({ hash: "#page=notes" });
    await waitFor(() => expect(surface().getAttribute("data-selected-meeting")).toBe("m-3"));
    await waitFor(() => expect(api.paths()).toHaveLength(15));
    expect(api.paths().sort()).toEqual(
      [
        // The running recording's own status, read once to bring its live view back.
        "GET /api/v1/recordings/m-3",
        "GET /api/v1/audio/applications",
        "GET /api/v1/audio/devices",
        "GET /api/v1/calendar/candidates",
        "GET /api/v1/calendar/sources",
        // The account the top bar shows, loaded with the rest.
        "GET /api/v1/cloud-account/status",
        "GET /api/v1/cloud-storage/status",
        "GET /api/v1/glossary",
        "GET /api/v1/meetings",
        "GET /api/v1/meetings/m-3",
        "GET /api/v1/participants",
        "GET /api/v1/projects",
        "GET /api/v1/recording-recoveries",
        "GET /api/v1/storage/capacity",
        "GET /api/v1/workspace",
      ].sort(),
    );
    expect(surface().getAttribute("data-selected-meeting")).toBe("m-3");
    expect(await axeFindings(container)).toEqual([]);
  });

  it.each([
    ["a record_version of -1", { ...demoMeetings[0], record_version: -1 }],
    ["a blank status", { ...demoMeetings[0], status: "  " }],
  ])("refuses a meeting list with %s whole", async (_name, entry) => {
    await renderWorkspace({ api: { "GET /api/v1/meetings": { body: { meetings: [demoMeetings[1], entry] } } } });
    expect((await screen.findByRole("alert")).firstElementChild?.textContent).toBe("会議一覧の応答形式を確認できませんでした。");
    expect(surface().getAttribute("data-selected-meeting")).toBeNull();
  });

  it.each([
    ["a workspace at version 0", { "GET /api/v1/workspace": { body: { workspace_id: "w", name: "n", record_version: 0 } } }],
    ["a project of another workspace", { "GET /api/v1/projects": { body: { projects: [{ project_id: "p", workspace_id: "other" }] } } }],
  ])("refuses %s in the directory", async (_name, api) => {
    await renderWorkspace({ api });
    expect((await screen.findByRole("alert")).firstElementChild?.textContent).toBe("ワークスペース管理APIの応答を安全に確認できませんでした。");
  });

  it("lets each shared load settle on its own", async () => {
    const { api } = await renderWorkspace({ api: { "GET /api/v1/glossary": errorAnswer(500, { detail: "用語集を読めません" }) } });
    expect((await screen.findByRole("alert")).firstElementChild?.textContent).toBe("用語集を読めません");
    await waitFor(() => expect(surface().getAttribute("data-selected-meeting")).toBe("m-3"));
    expect(api.paths()).toContain("GET /api/v1/workspace");
  });
});
