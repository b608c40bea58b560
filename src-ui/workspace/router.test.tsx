import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../foundation";
import { installFakeLocalApi, type FakeLocalApi } from "../test-support/fake-local-api";
import { axeFindings, setFragment } from "../test-support/render-workspace";
import { workspaceApi } from "../test-support/workspace-fixtures";
import { WorkspaceRouter, type WorkspaceNavigation, type WorkspacePages } from "./router";
import type { WorkspaceShellView } from "./shell-view";

function shellView(overrides: Partial<WorkspaceShellView> = {}): WorkspaceShellView {
  return {
    sessionReady: true,
    busy: false,
    error: "",
    notice: "",
    workspaceError: "",
    backgroundProcessing: null,
    activeRecording: null,
    meetings: [],
    selectedMeetingId: null,
    meetingDetailState: "none",
    workspace: null,
    projects: [],
    participants: [],
    glossary: [],
    account: null,
    onReturnToLive: null,
    onDismissNotice: vi.fn(),
    onOpenMeeting: vi.fn(),
    onRetry: vi.fn(),
    onRetrySession: vi.fn(),
    onRetryMeetingDetail: vi.fn(),
    onCreateProject: vi.fn(async () => true),
    onRenameWorkspace: vi.fn(async () => true),
    loadMeetingList: vi.fn(async () => {}),
    loadWorkspaceDirectory: vi.fn(async () => true),
    openNoteAfterRecording: vi.fn(),
    ...overrides,
  };
}

// Each page shows its route and the note tab, so the tests read where the router is.
const pages: WorkspacePages = Object.fromEntries(
  ["home", "record", "recovery", "notes", "note", "search", "settings", "help", "profile", "customization"].map((route) => [
    route,
    (_shell: WorkspaceShellView, navigation: { route: string; noteTab: string; focusedComment: string | null; section: string | null }) => (
      <p data-testid="page">{[navigation.route, navigation.noteTab, navigation.focusedComment ?? "-", navigation.section ?? "-"].join(" ")}</p>
    ),
  ]),
);

let api: FakeLocalApi;
beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
  api = installFakeLocalApi(workspaceApi());
});
afterEach(() => {
  cleanup();
  api.uninstall();
  window.localStorage.clear();
  setFragment("");
});

async function show(hash: string, shell = shellView(), storage: Record<string, string> = {}) {
  setFragment(hash);
  for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, value);
  const result = render(<WorkspaceRouter shell={shell} pages={pages} />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return result;
}

const page = () => screen.getByTestId("page").textContent;
const preferences = (startupRoute: string) => ({
  [STORAGE_KEYS.productPreferences]: JSON.stringify({ captureSystemAudio: true, selectedDeviceId: "", startupRoute }),
});
const changeFragment = (hash: string) =>
  act(() => {
    setFragment(hash);
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  });

describe("workspace router", () => {
  it.each([
    ["#page=questions", "search - - -", "#page=search"],
    ["#page=actions", "notes overview - -", "#page=notes"],
  ])("rewrites the alias %s on mount", async (hash, shown, fragment) => {
    await show(hash);
    expect(page()?.startsWith(shown.split(" ")[0] ?? "")).toBe(true);
    expect(window.location.hash).toBe(fragment);
  });

  it.each([
    ["notes", "notes"],
    ["record", "record"],
    ["settings", "home"],
  ])("starts without a page key on the stored start page %s as %s", async (stored, shown) => {
    await show("", shellView(), preferences(stored));
    expect(page()?.split(" ")[0]).toBe(shown);
  });

  it("opens the fragment's meeting on its tab and comment", async () => {
    const onOpenMeeting = vi.fn();
    await show("#page=note&meeting=m%201&tab=review&comment=c-2", shellView({ onOpenMeeting }));
    expect(onOpenMeeting).toHaveBeenCalledWith("m 1");
    expect(page()).toBe("note review c-2 -");
  });

  it("follows hash changes: no page is home, an unknown page is ignored, an alias is rewritten", async () => {
    const onOpenMeeting = vi.fn();
    await show("#page=notes", shellView({ onOpenMeeting }));
    await changeFragment("#page=nowhere");
    expect(page()?.split(" ")[0]).toBe("notes");
    await changeFragment("#section=api");
    expect(page()?.split(" ")[0]).toBe("home");
    await changeFragment("#page=questions");
    expect(page()?.split(" ")[0]).toBe("search");
    expect(window.location.hash).toBe("#page=search");
    await changeFragment("#page=note&meeting=m-4&target=transcript");
    expect(onOpenMeeting).toHaveBeenLastCalledWith("m-4");
    expect(page()).toBe("note transcript - -");
    await changeFragment("#page=settings&section=privacy");
    expect(page()).toMatch(/^settings \w+ - privacy$/);
  });

  it("changes the fragment by replacement only and scrolls to the top before paint", async () => {
    await show("#page=home");
    const length = window.history.length;
    document.documentElement.scrollTop = 300;
    await userEvent.click(screen.getByRole("button", { name: "ノート" }));
    expect(window.location.hash).toBe("#page=notes");
    expect(document.documentElement.scrollTop).toBe(0);
    await userEvent.click(within(screen.getByRole("navigation", { name: "補助ナビゲーション" })).getByRole("button", { name: "外部ツール" }));
    expect(window.location.hash).toBe("#page=settings&section=api");
    expect(page()).toBe("settings overview - api");
    expect(window.history.length).toBe(length);
  });

  it("marks the current sidebar entry, the notes entry for a note and the record entry for a recovery", async () => {
    await show("#page=note&meeting=m-1");
    const notes = screen.getByRole("button", { name: "ノート" });
    expect(notes.getAttribute("aria-current")).toBe("page");
    expect(notes.classList.contains("active")).toBe(true);
    await changeFragment("#page=recovery");
    expect(screen.getByRole("button", { name: "録音" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("button", { name: "ノート" }).getAttribute("aria-current")).toBeNull();
  });

  it("clamps the stored sidebar width and moves it by the separator's keys", async () => {
    const stored = { theme: "light", density: "comfortable", sidebarWidth: 500, sidebarCollapsed: false };
    await show("#page=home", shellView(), { [STORAGE_KEYS.productCustomization]: JSON.stringify(stored) });
    const separator = screen.getByRole("separator", { name: "サイドバーの幅を変更" });
    expect(separator.getAttribute("aria-valuenow")).toBe("360");
    const cases: Array<[string, boolean, string]> = [
      ["Home", false, "208"],
      ["ArrowRight", false, "216"],
      ["ArrowRight", true, "240"],
      ["End", false, "360"],
      ["ArrowRight", true, "360"],
      ["Home", false, "208"],
      ["ArrowLeft", false, "208"],
    ];
    for (const [key, shiftKey, width] of cases) {
      fireEvent.keyDown(separator, { key, shiftKey });
      expect(separator.getAttribute("aria-valuenow"), `${key} ${shiftKey}`).toBe(width);
    }
    for (let i = 0; i < 3; i++) fireEvent.keyDown(separator, { key: "ArrowRight" });
    fireEvent.keyDown(separator, { key: "ArrowRight", shiftKey: true });
    expect(separator.getAttribute("aria-valuenow")).toBe("256");
    const saved = JSON.parse(window.localStorage.getItem(STORAGE_KEYS.productCustomization) ?? "{}");
    expect(saved.sidebarWidth).toBe(256);
  });

  it("narrows by Shift+ArrowLeft from 230 to the minimum", async () => {
    const stored = { theme: "light", density: "comfortable", sidebarWidth: 230, sidebarCollapsed: false };
    await show("#page=home", shellView(), { [STORAGE_KEYS.productCustomization]: JSON.stringify(stored) });
    const separator = screen.getByRole("separator", { name: "サイドバーの幅を変更" });
    fireEvent.keyDown(separator, { key: "ArrowLeft", shiftKey: true });
    expect(separator.getAttribute("aria-valuenow")).toBe("208");
  });

  it("collapses the sidebar and takes the separator out of the tab order", async () => {
    const { container } = await show("#page=home");
    await userEvent.click(screen.getByRole("button", { name: "サイドバーをアイコンだけに折りたたむ" }));
    const toggle = screen.getByRole("button", { name: "サイドバーを展開" });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(container.querySelector("main")?.classList.contains("pv-sidebar-collapsed")).toBe(true);
    expect(screen.getByRole("separator", { name: "サイドバーの幅を変更" }).getAttribute("tabindex")).toBe("-1");
    expect(screen.getByRole("button", { name: "録音" }).getAttribute("title")).toBe("録音");
  });

  it("stores a query of spaces without leaving the page, and goes to search for a real one", async () => {
    await show("#page=notes");
    const input = screen.getByRole("searchbox", { name: "会議ノートを検索" });
    fireEvent.change(input, { target: { value: "   " } });
    expect(page()?.split(" ")[0]).toBe("notes");
    expect((input as HTMLInputElement).value).toBe("   ");
    fireEvent.change(input, { target: { value: "  予算" } });
    expect(page()?.split(" ")[0]).toBe("search");
  });

  it("focuses the search with Ctrl+K or Cmd+K and goes to the search page", async () => {
    await show("#page=notes");
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    expect(document.activeElement).toBe(screen.getByRole("searchbox"));
    expect(page()?.split(" ")[0]).toBe("search");
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(window, { key: "K", metaKey: true });
    expect(document.activeElement).toBe(screen.getByRole("searchbox"));
  });

  it("closes the overflow menu with Escape and gives the focus to its summary", async () => {
    const { container } = await show("#page=home");
    const summary = container.querySelector("summary") as HTMLElement;
    expect(summary.getAttribute("aria-label")).toBe("その他の画面を開く");
    const details = summary.parentElement as HTMLDetailsElement;
    await act(async () => {
      details.open = true;
      details.dispatchEvent(new Event("toggle"));
    });
    const item = screen.getByRole("button", { name: "録音の復旧" });
    item.focus();
    fireEvent.keyDown(item, { key: "Escape" });
    expect(details.open).toBe(false);
    expect(document.activeElement).toBe(summary);
    await act(async () => {
      details.open = true;
      details.dispatchEvent(new Event("toggle"));
    });
    await userEvent.click(screen.getByRole("button", { name: "録音の復旧" }));
    expect(details.open).toBe(false);
    expect(page()?.split(" ")[0]).toBe("recovery");
  });

  it("switches the theme and shows the root classes of the display settings", async () => {
    const stored = { theme: "customDark", customDarkPalette: "navy", density: "dense", sidebarWidth: 260, sidebarCollapsed: false, transcriptLayout: "compact" };
    const { container } = await show("#page=home", shellView(), { [STORAGE_KEYS.productCustomization]: JSON.stringify(stored) });
    const root = container.querySelector("main") as HTMLElement;
    expect(root.className).toBe(
      "pv-app pv-dark pv-theme-custom-dark pv-custom-dark-navy pv-density-dense pv-text-size-medium pv-font-system pv-note-font-medium pv-transcript-compact",
    );
    expect(root.style.getPropertyValue("--pv-sidebar-width")).toBe("260px");
    await userEvent.click(screen.getByRole("button", { name: "ライト表示に切り替え" }));
    expect(root.classList.contains("pv-dark")).toBe(false);
    await userEvent.click(screen.getByRole("button", { name: "ダーク表示に切り替え" }));
    expect(root.classList.contains("pv-dark")).toBe(true);
  });

  it("shows a failed save of the display settings with its text and no retry", async () => {
    await show("#page=home");
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    await userEvent.click(screen.getByRole("button", { name: "ダーク表示に切り替え" }));
    setItem.mockRestore();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe("カスタマイズをこの端末へ保存できませんでした。空き容量とローカル保存の許可を確認して、もう一度変更してください。");
    expect(screen.queryByRole("button", { name: "再試行" })).toBeNull();
  });

  it.each([
    ["the session retry while the session is not ready", { sessionReady: false, error: "x" }, "#page=home", "onRetrySession"],
    ["the detail retry on a note without detail", { error: "x" }, "#page=note&meeting=m-1", "onRetryMeetingDetail"],
    ["the plain retry otherwise", { workspaceError: "y" }, "#page=notes", "onRetry"],
  ] as const)("offers %s", async (_name, overrides, hash, retry) => {
    const shell = shellView(overrides);
    await show(hash, shell);
    await userEvent.click(screen.getByRole("button", { name: "再試行" }));
    expect(shell[retry]).toHaveBeenCalledTimes(1);
  });

  it("shows the notice only while in-app notifications are on", async () => {
    const off = { [STORAGE_KEYS.productPreferences]: JSON.stringify({ captureSystemAudio: true, selectedDeviceId: "", inAppNotifications: false }) };
    await show("#page=home", shellView({ notice: "保存しました。" }), off);
    expect(screen.queryByRole("status", { name: "" })).toBeNull();
    expect(screen.queryByText("保存しました。")).toBeNull();
    cleanup();
    window.localStorage.clear();
    const shell = shellView({ notice: "保存しました。" });
    await show("#page=home", shell);
    await userEvent.click(screen.getByRole("button", { name: "通知を閉じる" }));
    expect(shell.onDismissNotice).toHaveBeenCalled();
  });

  it("shows the active recording banner during the microphone detour", async () => {
    const onReturnToLive = vi.fn();
    await show("#page=settings&section=basic&focus=microphone", shellView({ activeRecording: { meetingId: "m-1", title: "定例", durationUs: 125_900_000 }, onReturnToLive }));
    const banner = document.querySelector(".pv-active-recording-banner") as HTMLElement;
    expect(banner.getAttribute("role")).toBe("status");
    expect(banner.textContent).toBe("録音継続中定例02:05録音画面に戻る");
    await userEvent.click(screen.getByRole("button", { name: "録音画面に戻る" }));
    expect(onReturnToLive).toHaveBeenCalled();
  });

  it.each([
    [null, "端", "プロフィールを開く", null],
    [{ displayName: " 山田 ", email: null, planText: "Pro" }, "山", "山田のプロフィールを開く", "Proプラン"],
    [{ displayName: "", email: "abe@example.com", planText: null }, "A", "abe@example.comのプロフィールを開く", null],
    [{ displayName: null, email: " ", planText: null }, "ア", "アカウントのプロフィールを開く", null],
  ])("draws the account button for %j", async (account, label, name, title) => {
    await show("#page=home", shellView({ account }));
    const button = screen.getByRole("button", { name });
    expect(button.textContent).toBe(label);
    expect(button.getAttribute("title")).toBe(title);
  });

  it("opens evidence and search hits at their transcript position", async () => {
    const onOpenMeeting = vi.fn();
    setFragment("#page=home");
    const links: WorkspacePages = {
      home: (_shell, navigation) => (
        <>
          <button type="button" onClick={() => navigation.openEvidence({ meetingId: "m 1", revision: "r-2", segment: "s-3", sequence: 4, startUs: 5 }, "audio")}>
            evidence
          </button>
          <button type="button" onClick={() => navigation.openSearchHit({ kind: "note", meetingId: "m-9", segment: "s-1", startUs: 7 })}>
            hit
          </button>
          <button type="button" onClick={() => navigation.openSearchHit({ kind: "note", meetingId: "m-9", revision: "r-1", segment: "s-2", sequence: 12, startUs: 8 })}>
            hit at
          </button>
          <button type="button" onClick={() => navigation.openSearchHit({ kind: "term", meetingId: "m-9" })}>
            term
          </button>
        </>
      ),
      note: pages.note,
    };
    render(<WorkspaceRouter shell={shellView({ onOpenMeeting })} pages={links} />);
    await userEvent.click(screen.getByRole("button", { name: "evidence" }));
    expect(window.location.hash).toBe("#page=note&meeting=m+1&tab=overview&revision=r-2&segment=s-3&sequence=4&start_us=5&target=audio");
    expect(onOpenMeeting).toHaveBeenLastCalledWith("m 1");
    expect(page()).toBe("note overview - -");
    await changeFragment("#page=home");
    await userEvent.click(screen.getByRole("button", { name: "term" }));
    expect(window.location.hash).toBe("#page=home");
    await userEvent.click(screen.getByRole("button", { name: "hit" }));
    expect(window.location.hash).toBe("#page=note&meeting=m-9&tab=transcript&target=transcript&segment=s-1&start_us=7");
    expect(page()).toBe("note transcript - -");
    await changeFragment("#page=home");
    await userEvent.click(screen.getByRole("button", { name: "hit at" }));
    expect(window.location.hash).toBe("#page=note&meeting=m-9&tab=transcript&target=transcript&revision=r-1&segment=s-2&sequence=12&start_us=8");
  });

  // The microphone's effect runs after its render has painted; a change made in that gap, here by a layout effect
  // of the page (which runs first), is what a click lands as on a loaded machine.
  it("keeps a change made before the microphone's effect stores the workspace's microphone", async () => {
    function UntickOnCommit({ navigation }: { navigation: WorkspaceNavigation }) {
      useLayoutEffect(() => {
        navigation.saveRecordingPreferences({ ...navigation.preferences, captureSystemAudio: false });
      }, []);
      return <p data-testid="page">record</p>;
    }
    const shell = shellView({
      recording: {
        devices: { devices: [{ device_id: "mic-2" }] },
        selectedDeviceId: "mic-2",
        selectDevice: vi.fn(),
      } as unknown as WorkspaceShellView["recording"],
    });
    setFragment("#page=record");
    window.localStorage.setItem(STORAGE_KEYS.productPreferences, JSON.stringify({ captureSystemAudio: true, selectedDeviceId: "" }));
    render(<WorkspaceRouter shell={shell} pages={{ record: (_shell, navigation) => <UntickOnCommit navigation={navigation} /> }} />);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    const saved = JSON.parse(window.localStorage.getItem(STORAGE_KEYS.productPreferences) ?? "{}");
    expect([saved.captureSystemAudio, saved.selectedDeviceId]).toEqual([false, "mic-2"]);
    expect(shell.recording?.selectDevice).not.toHaveBeenCalled();
  });

  it("leaves the page area empty for a route without a page and passes the scan", async () => {
    const { container } = await show("#page=insights");
    expect(container.querySelector("#pv-main-content")?.textContent).toBe("");
    expect(screen.getByRole("link", { name: "本文へ移動" }).getAttribute("href")).toBe("#pv-main-content");
    await userEvent.click(screen.getByRole("link", { name: "本文へ移動" }));
    expect(window.location.hash).toBe("#page=insights");
    expect(document.activeElement?.id).toBe("pv-main-content");
    expect(await axeFindings(container)).toEqual([]);
  });
});
