// The home, help and profile pages in chromium against the stand-in: the panels the customization chose, the input
// check of the selected microphone with its guidance, the next calendar candidate prepared without a recording, the
// help sections by key and by button, and the profile's rename and account login as the workspace's summary.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
// Generous: the machines are shared with compilers.
const WAIT = { timeout: 30_000 };
const CUSTOMIZATION = "vornai.vizez.product-customization.v1";
// The fields a stored customization cannot do without; the rest take their defaults.
const SHELL_DISPLAY = { theme: "light", density: "comfortable", sidebarWidth: 260, sidebarCollapsed: false };

const panelTitles = (page) => page.locator(".pv-home-panel h2").allTextContents();

test("the home panels follow the stored order and the next candidate only prepares the record page", async ({ open, core }) => {
  await core.control.reset("home");
  const page = await open("#page=home", {
    storage: { [CUSTOMIZATION]: JSON.stringify({ ...SHELL_DISPLAY, homePanelOrder: ["upcoming", "insights", "devices", "recent-notes"] }) },
  });
  const upcoming = page.getByRole("region", { name: "直近の予定" });
  await upcoming.getByText("顧客定例").waitFor(WAIT);
  const titles = await panelTitles(page);
  expect(JSON.stringify(titles) === JSON.stringify(["直近の予定", "インサイト概要", "接続デバイス情報", "最近のノート"]), "the stored order", titles);
  expect((await upcoming.getByText("見送った朝会").count()) === 0, "a snoozed candidate is not the next one");
  await upcoming.getByText("録音準備の候補 · 自動録音はしません").waitFor(WAIT);
  await upcoming.getByRole("button", { name: "録音準備" }).click();
  await page.getByText("予定から録音準備を開きました").waitFor(WAIT);
  await page.waitForFunction(() => window.location.hash.startsWith("#page=record"), null, WAIT);
  expect((await page.locator("input[value='顧客定例']").count()) === 1, "the title was taken over");
  const requests = await core.control.requests();
  const prepares = requests.filter((r) => r.method === "POST" && r.path.endsWith("/prepare"));
  expect(prepares.length === 1, "one prepare", prepares);
  expect(!requests.some((r) => r.method === "POST" && r.path === "/api/v1/recordings"), "no recording started");
  return [page];
});

test("the default panels, and a measure of a quiet microphone gives its guidance", async ({ open }) => {
  // Chosen in the settings: the record page would measure the new choice by itself.
  const page = await open("#page=settings&section=recording");
  await page.getByRole("combobox", { name: "録音マイク" }).selectOption({ label: "無音のマイク" });
  await page.getByRole("navigation", { name: "メインナビゲーション" }).getByRole("button", { name: "ホーム" }).click();
  await page.waitForFunction(() => window.location.hash === "#page=home", null, WAIT);
  const titles = await panelTitles(page);
  expect(JSON.stringify(titles) === JSON.stringify(["最近のノート", "処理待ち・最近の処理", "録音環境", "接続デバイス情報"]), "the default order", titles);
  const devices = page.getByRole("region", { name: "接続デバイス情報" });
  await devices.getByText("入力レベルは未測定です").waitFor(WAIT);
  await devices.getByRole("button", { name: "入力レベルを測定" }).click();
  await devices.getByText("入力が非常に小さいです").waitFor(WAIT);
  await devices.getByText(/選択中のマイク（無音のマイク）/).waitFor(WAIT);
  await devices.getByRole("button", { name: "入力レベルを再測定" }).waitFor(WAIT);
  const environment = page.getByRole("region", { name: "録音環境" });
  await environment.getByText("日本語・端末内AI").waitFor(WAIT);
  expect(await page.getByRole("button", { name: /録音を開始/ }).isEnabled(), "a selected device lets the recording start");
  return [page];
});

test("help focuses the processing boundary from the settings' privacy help, and the lifecycle by its card", async ({ open }) => {
  const page = await open("#page=settings&section=privacy");
  await page.getByRole("button", { name: "プライバシーの説明をヘルプで確認" }).click();
  await page.waitForFunction(() => window.location.hash === "#page=help&section=local-processing", null, WAIT);
  await page.waitForFunction(() => document.activeElement?.id === "local-processing-boundary", null, WAIT);
  await page.getByText(/「VornAI Daruvを終了」/).waitFor(WAIT);
  await page.getByRole("button", { name: "終了と復旧方法を見る" }).click();
  await page.waitForFunction(() => document.activeElement?.id === "application-lifecycle", null, WAIT);
  await page.getByRole("button", { name: "復旧画面を開く" }).click();
  await page.waitForFunction(() => window.location.hash === "#page=recovery", null, WAIT);
  return [page];
});

test("the profile renames the workspace only for a changed name, and a login becomes its identity", async ({ open, core }) => {
  const page = await open("#page=profile");
  const field = page.getByRole("textbox", { name: "表示名を編集" });
  await page.waitForFunction(() => document.querySelector("[data-workspace-name]")?.textContent === "個人ワークスペース", null, WAIT);
  const save = page.getByRole("button", { name: "保存", exact: true });
  await field.fill("  個人ワークスペース  ");
  expect(await save.isDisabled(), "the same name with spaces keeps the save disabled");
  await field.fill("営業チーム ");
  await save.click();
  await page.getByText("ワークスペース名を「営業チーム」へ更新しました。").waitFor(WAIT);
  const patches = (await core.control.requests()).filter((r) => r.method === "PATCH" && r.path === "/api/v1/workspace");
  expect(patches.length === 1, "one rename", patches);
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-workspace-name]")?.textContent === "営業チーム", null, WAIT);

  const status = page.locator(".pv-profile-status");
  await page.waitForFunction(() => document.querySelector(".pv-profile-status")?.textContent === "アカウント未接続", null, WAIT);
  expect((await status.count()) === 1, "one status line");
  await page.getByRole("button", { name: "ログイン", exact: true }).click();
  await page.waitForFunction(() => document.querySelector(".pv-profile-status")?.textContent === "Plusプラン · メンバー", null, WAIT);
  await page.locator(".pv-profile-name", { hasText: "ZQ" }).waitFor(WAIT);
  await page.getByText("アカウントとローカルデータ").waitFor(WAIT);
  await page.getByRole("region", { name: "VornAI Daruv AI 利用枠" }).getByText("Plusプラン").waitFor(WAIT);
  return [page];
});

test("the profile's storage summary shows the data root the host reports", async ({ desktopHost, open }) => {
  await desktopHost({
    "plugin:event|listen": 1,
    get_storage_location: { active_root: "/srv/vornai-data", default_root: "/srv/vornai-data", previous_root: null, rollback_available: false },
  });
  const page = await open("#page=profile");
  const summary = page.getByRole("region", { name: "現在の保存先" });
  await summary.getByText("/srv/vornai-data").waitFor(WAIT);
  await summary.getByRole("button", { name: "保存先の設定を開く" }).click();
  await page.waitForFunction(() => window.location.hash === "#page=settings&section=privacy", null, WAIT);
  return [page];
});

await run();
