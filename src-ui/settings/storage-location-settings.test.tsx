import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeDesktopHost, type FakeDesktopHost } from "../test-support/fake-desktop-host";
import { installFakeLocalApi, type FakeLocalApi } from "../test-support/fake-local-api";
import { axeFindings, settle } from "../test-support/render-workspace";
import { workspaceApi } from "../test-support/workspace-fixtures";
import { StorageLocationSettings } from "./storage-location-settings";

const location = { active_root: "/srv/vornai", default_root: "/srv/vornai", previous_root: null, rollback_available: false };
const preview = (mode: string) => ({
  mode,
  source_root: "/srv/vornai",
  target_root: "/mnt/new",
  file_count: 12345,
  source_bytes: 15_360,
  required_bytes: 20_480,
  available_bytes: 1_073_741_824,
  inventory_sha256: "0".repeat(64),
});

let api: FakeLocalApi;
let host: FakeDesktopHost | null = null;
beforeEach(() => {
  api = installFakeLocalApi(workspaceApi());
});
afterEach(() => {
  cleanup();
  api.uninstall();
});

async function show() {
  const result = render(<StorageLocationSettings />);
  await settle();
  return result;
}

describe("storage location settings", () => {
  it("says in a browser that the desktop program moves the data", async () => {
    await show();
    expect(screen.getByText("保存先の変更はデスクトップアプリで利用できます")).toBeTruthy();
    expect(screen.getByText("ブラウザー表示では現在の保存先を変更しません。")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "フォルダーを選ぶ" })).toBeNull();
  });

  it("chooses a folder, previews, drops the preview on a mode change and applies after a new one", async () => {
    host = installFakeDesktopHost({
      get_storage_location: { value: location },
      "plugin:dialog|open": { value: "/mnt/new" },
      preview_storage_change: (args) => preview(String(args.mode)),
      apply_storage_change: { value: { source_retained_for_rollback: true, restart_required: true } },
    });
    const { container } = await show();
    expect(await screen.findByText("/srv/vornai")).toBeTruthy();
    expect(screen.getByRole("button", { name: "移動内容を確認" }).hasAttribute("disabled")).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "フォルダーを選ぶ" }));
    expect(host.calls.at(-1)).toEqual({ command: "plugin:dialog|open", args: { title: "保存先を選択", directory: true, multiple: false } });
    expect(await screen.findByText("/mnt/new")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "移動内容を確認" }));
    expect(host.calls.at(-1)).toEqual({ command: "preview_storage_change", args: { selectedDirectory: "/mnt/new", mode: "future_only" } });
    expect(await screen.findByText("12,345 件")).toBeTruthy();
    expect(screen.getByText("15 KB")).toBeTruthy();
    await userEvent.click(screen.getByRole("radio", { name: /既存データもコピー/ }));
    expect(screen.queryByRole("button", { name: "内容を確認して切り替える" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "移動内容を確認" }));
    await userEvent.click(await screen.findByRole("button", { name: "内容を確認して切り替える" }));
    expect(host.calls.at(-1)).toEqual({ command: "apply_storage_change", args: { selectedDirectory: "/mnt/new", mode: "copy_and_switch" } });
    expect((await screen.findByRole("status")).textContent).toBe("保存先を切り替えました。元のデータを残したまま、アプリを再起動します。");
    expect(await axeFindings(container)).toEqual([]);
  });

  it("enables no apply for a preview of another mode", async () => {
    host = installFakeDesktopHost({
      get_storage_location: { value: location },
      "plugin:dialog|open": { value: "/mnt/new" },
      preview_storage_change: { value: preview("copy_and_switch") },
    });
    await show();
    await userEvent.click(screen.getByRole("button", { name: "フォルダーを選ぶ" }));
    await userEvent.click(screen.getByRole("button", { name: "移動内容を確認" }));
    expect(screen.queryByRole("button", { name: "内容を確認して切り替える" })).toBeNull();
  });

  it("stays busy with every button disabled until the host answers, and a second press sends nothing", async () => {
    let answer: (value: unknown) => void = () => {};
    host = installFakeDesktopHost({
      get_storage_location: { value: location },
      "plugin:dialog|open": { value: "/mnt/new" },
      preview_storage_change: () => new Promise((resolve) => (answer = resolve)),
    });
    await show();
    await userEvent.click(screen.getByRole("button", { name: "フォルダーを選ぶ" }));
    const previewButton = screen.getByRole("button", { name: "移動内容を確認" });
    await userEvent.click(previewButton);
    await act(async () => previewButton.click());
    expect(host.commands().filter((command) => command === "preview_storage_change")).toHaveLength(1);
    const moveButtons = screen.getAllByRole("button").filter((button) => !button.closest(".pv-cloud-destination"));
    expect(moveButtons.length).toBeGreaterThan(1);
    for (const button of moveButtons) expect(button.hasAttribute("disabled"), button.textContent ?? "").toBe(true);
    await act(async () => answer(preview("future_only")));
    expect(screen.getByRole("button", { name: "内容を確認して切り替える" }).hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["a cancelled chooser", null, "未選択", null],
    ["a failed chooser", new Error("dialog_failed"), "未選択", "保存先の変更を完了できませんでした。現在のデータはそのまま保持されています。"],
  ])("keeps the folder after %s", async (_name, dialog, shown, alert) => {
    host = installFakeDesktopHost({
      get_storage_location: { value: location },
      "plugin:dialog|open": dialog instanceof Error ? { error: dialog.message } : { value: dialog },
    });
    await show();
    await userEvent.click(screen.getByRole("button", { name: "フォルダーを選ぶ" }));
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(alert);
  });

  it("drops the preview after a failed apply and shows the host's reason", async () => {
    host = installFakeDesktopHost({
      get_storage_location: { value: location },
      "plugin:dialog|open": { value: "/mnt/new" },
      preview_storage_change: { value: preview("future_only") },
      apply_storage_change: { error: "storage_source_changed" },
    });
    await show();
    await userEvent.click(screen.getByRole("button", { name: "フォルダーを選ぶ" }));
    await userEvent.click(screen.getByRole("button", { name: "移動内容を確認" }));
    await userEvent.click(screen.getByRole("button", { name: "内容を確認して切り替える" }));
    expect(screen.getByRole("alert").textContent).toBe("確認後に保存データが変わりました。もう一度、移動内容を確認してください。");
    expect(screen.queryByRole("button", { name: "内容を確認して切り替える" })).toBeNull();
  });

  it.each([
    ["confirmed", true, ["rollback_storage_location"], "以前の保存先へ戻しました。どちらの保存データも削除せず、アプリを再起動します。"],
    ["cancelled", false, [], null],
  ])("rolls back only when %s in the host's dialog", async (_name, confirmed, sent, status) => {
    host = installFakeDesktopHost({
      get_storage_location: { value: { ...location, previous_root: "/old", rollback_available: true } },
      "plugin:dialog|message": { value: confirmed },
      rollback_storage_location: { value: { restart_required: true } },
    });
    await show();
    await userEvent.click(screen.getByRole("button", { name: "以前の保存先に戻す" }));
    const dialog = host.calls.find((call) => call.command === "plugin:dialog|message");
    expect(dialog?.args.message).toBe("以前の保存先へ戻します。現在の保存先は削除せず、アプリを再起動します。よろしいですか？");
    expect(host.commands().filter((command) => command === "rollback_storage_location")).toEqual(sent);
    expect(screen.queryByRole("status")?.textContent ?? null).toBe(status);
  });

  it("shows the host's refusal of the location", async () => {
    host = installFakeDesktopHost({ get_storage_location: { error: "storage_configuration_unavailable" } });
    await show();
    expect(screen.getByText("確認できません")).toBeTruthy();
    expect(within(document.body).getAllByRole("alert").map((node) => node.textContent)).toContain(
      "保存先の状態を確認できませんでした。アプリを再起動してお試しください。",
    );
  });
});

describe("cloud destination", () => {
  it("saves the choice with the state version and tells every piece through the page event", async () => {
    const saved = {
      ...(workspaceApi()["GET /api/v1/cloud-storage/status"] as { body: Record<string, unknown> }).body,
      preference: { auto_save: true, connection_display_name: "マイドライブ", connection_id: "gd-1", provider: "GOOGLE_DRIVE", state_version: 3 },
      effective_destination: { auto_save: true, connected: true, display_name: "マイドライブ", provider: "GOOGLE_DRIVE" },
    };
    api.route("PUT /api/v1/cloud-storage/preference", { body: saved });
    host = installFakeDesktopHost({ get_storage_location: { value: location } });
    const seen = vi.fn();
    window.addEventListener("vornai-managed-cloud-storage-changed", seen);
    await show();
    const save = screen.getByRole("button", { name: "外部保存設定を保存" });
    expect(save.hasAttribute("disabled")).toBe(true);
    await userEvent.click(screen.getByRole("radio", { name: /マイドライブ/ }));
    await userEvent.click(screen.getByRole("checkbox", { name: /自動保存/ }));
    await userEvent.click(save);
    const put = api.requests.find((request) => request.method === "PUT");
    expect(put?.body).toEqual({ provider: "GOOGLE_DRIVE", connection_id: "gd-1", auto_save: true, expected_state_version: 2 });
    expect(Object.keys(put?.body as object)).toEqual(["provider", "connection_id", "auto_save", "expected_state_version"]);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(screen.getByText("既定先をGoogle Drive（録音後に自動保存）へ変更しました。")).toBeTruthy();
    window.removeEventListener("vornai-managed-cloud-storage-changed", seen);
  });

  it("shows the loading error for a refused status", async () => {
    api.route("GET /api/v1/cloud-storage/status", {
      body: { ...(workspaceApi()["GET /api/v1/cloud-storage/status"] as { body: Record<string, unknown> }).body, preference: { auto_save: false, connection_display_name: null, connection_id: null, provider: "GOOGLE_DRIVE", state_version: 1 } },
    });
    host = installFakeDesktopHost({ get_storage_location: { value: location } });
    await show();
    expect(screen.getByText("Google Driveの接続状況を確認できません。VornAI Daruvアカウントの接続を確認してください。")).toBeTruthy();
  });
});
