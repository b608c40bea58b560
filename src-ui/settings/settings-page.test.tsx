import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { axeFindings, cleanupWorkspace, renderWorkspace, settle } from "../test-support/render-workspace";
import { settingsSectionApi } from "../test-support/workspace-fixtures";

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
});

describe("the settings page", () => {
  it.each([
    ["#page=settings&section=integrations", "api", "#page=settings&section=api", settingsSectionApi.api()],
    ["#page=settings&section=ai", "transcription", "#page=settings&section=transcription", settingsSectionApi.transcription()],
    ["#page=settings&section=unknown", "basic", "#page=settings&section=unknown", {}],
    ["#page=settings", "basic", "#page=settings", {}],
  ])("%s shows %s", async (hash, section, after, api) => {
    await renderWorkspace({ hash, api });
    expect(document.querySelector(".pv-settings-page")?.getAttribute("data-section")).toBe(section);
    expect(window.location.hash).toBe(after);
  });

  it("shows each section by its tab, by keyboard too, without a history entry", async () => {
    const { container } = await renderWorkspace({ hash: "#page=settings&section=basic", api: { ...settingsSectionApi.transcription(), ...settingsSectionApi.api() } });
    expect(screen.getByText("VornAI Daruvの基本設定を管理します。")).toBeTruthy();
    const length = window.history.length;
    const tabs = ["録音・音声", "保存・プライバシー", "文字起こし・AI", "会議Bot", "外部サービス", "通知"];
    for (const name of tabs) {
      fireEvent.keyDown(screen.getByRole("tab", { selected: true }), { key: "ArrowRight" });
      await settle(2);
      expect(screen.getByRole("tab", { selected: true }).textContent).toBe(name);
      expect(await axeFindings(container)).toEqual([]);
    }
    expect(window.location.hash).toBe("#page=settings&section=notifications");
    expect(window.history.length).toBe(length);
  });

  it("focuses the microphone list when asked to", async () => {
    await renderWorkspace({ hash: "#page=settings&section=basic&focus=microphone" });
    // The devices arrive after the first display; the focus waits for the list to be usable.
    await waitFor(() => expect(document.activeElement?.id).toBe("pv-settings-microphone"));
    expect(document.querySelector(".pv-settings-page")?.getAttribute("data-section")).toBe("recording");
  });

  it("saves the start page only when it changed", async () => {
    await renderWorkspace({ hash: "#page=settings&section=basic" });
    const save = screen.getByRole("button", { name: "変更を保存" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByRole("combobox", { name: "起動時の画面" }), { target: { value: "notes" } });
    fireEvent.click(save);
    expect(JSON.parse(window.localStorage.getItem("vornai.vizez.product-preferences.v1") ?? "null")?.startupRoute).toBe("notes");
    expect(screen.getByText("ノート", { selector: "dd" })).toBeTruthy();
  });
});
