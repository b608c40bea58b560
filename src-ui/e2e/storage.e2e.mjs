// The storage settings in chromium with the fake desktop host: the move's preview and mode, and the cloud
// destination's save, which every open piece follows through the in-page event.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const LOCATION = { active_root: "/srv/vornai", default_root: "/srv/vornai", previous_root: null, rollback_available: false };

test("choose folder, preview, and a mode change hides the preview", async ({ desktopHost, open, hostCalls }) => {
  await desktopHost({
    "plugin:event|listen": 1,
    get_storage_location: LOCATION,
    "plugin:dialog|open": "/mnt/ssd/VornAI",
    preview_storage_change: (args) => ({
      mode: args.mode, source_root: "/srv/vornai", target_root: "/mnt/ssd/VornAI", file_count: 4096,
      source_bytes: 15360, required_bytes: 15360, available_bytes: 1073741824, inventory_sha256: "0".repeat(64),
    }),
  });
  const page = await open("#page=settings&section=privacy");
  await page.getByText("/srv/vornai").waitFor();
  await page.getByRole("button", { name: "フォルダーを選ぶ" }).click();
  await page.getByText("/mnt/ssd/VornAI").waitFor();
  await page.getByRole("button", { name: "移動内容を確認" }).click();
  await page.getByText("4,096 件").waitFor();
  await page.getByRole("radio", { name: /既存データもコピー/ }).check();
  const apply = await page.getByRole("button", { name: "内容を確認して切り替える" }).count();
  expect(apply === 0, "the mode change dropped the preview", apply);
  const preview = hostCalls.find((call) => call.command === "preview_storage_change");
  expect(JSON.stringify(preview.args) === JSON.stringify({ selectedDirectory: "/mnt/ssd/VornAI", mode: "future_only" }), "the preview's arguments", preview);
});

test("in a browser the block shows its unavailable texts", async ({ open }) => {
  const page = await open("#page=settings&section=privacy");
  await page.getByText("保存先の変更はデスクトップアプリで利用できます").waitFor();
  await page.getByText("ブラウザー表示では現在の保存先を変更しません。").waitFor();
});

test("a destination save sends the state version and the top bar follows", async ({ core, desktopHost, open }) => {
  await desktopHost({ "plugin:event|listen": 1, get_storage_location: LOCATION });
  const page = await open("#page=settings&section=privacy");
  await page.getByRole("button", { name: "保存先設定を開く（現在はこの端末）" }).waitFor();
  await page.getByRole("radio", { name: /マイドライブ/ }).check();
  await page.getByRole("checkbox", { name: /自動保存/ }).check();
  await page.getByRole("button", { name: "外部保存設定を保存" }).click();
  await page.getByText("既定先をGoogle Drive（録音後に自動保存）へ変更しました。").waitFor();
  await page.getByRole("button", { name: "保存先設定を開く（現在はGoogle Drive（自動保存））" }).waitFor();
  const put = (await core.control.requests()).find((r) => r.method === "PUT" && r.path === "/api/v1/cloud-storage/preference");
  expect(JSON.stringify(put?.body_keys) === JSON.stringify(["provider", "connection_id", "auto_save", "expected_state_version"]), "the body's keys", put);
  expect(put.status === 200, "accepted", put);
});

await run();
