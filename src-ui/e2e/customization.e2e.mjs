// The customization page in chromium against the stand-in: the look on the workspace root, the palette row, the
// marker name retyped through blank, the home panel choice and order, presets, and all of it after a reload.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const CUSTOMIZATION = "vornai.vizez.product-customization.v1";
const SAVE_FAILED = "カスタマイズをこの端末へ保存できませんでした。空き容量とローカル保存の許可を確認して、もう一度変更してください。";

const stored = (page) => page.evaluate((key) => JSON.parse(window.localStorage.getItem(key) ?? "null"), CUSTOMIZATION);
const customization = (page) => page.locator(".pv-customization-page");
const press = (page, group, name) => customization(page).getByRole("group", { name: group, exact: true }).getByRole("button", { name, exact: true }).click();
const rootClasses = (page) => page.evaluate(() => document.querySelector("main.pv-app")?.className.split(" "));

test("theme, palette and density change the root classes and persist across a reload", async ({ open }) => {
  const page = await open("#page=customization");
  await customization(page).getByRole("button", { name: "表示", exact: true }).click();
  const palette = customization(page).getByRole("group", { name: "カスタム色" });
  expect((await palette.count()) === 0, "no palette row for the light theme");
  await press(page, "テーマ", "カスタムダーク");
  await palette.waitFor();
  await press(page, "カスタム色", "ネイビー");
  await press(page, "表示", "高密度");
  await press(page, "フォント", "Noto Sans JP");
  const classes = await rootClasses(page);
  for (const name of ["pv-dark", "pv-theme-custom-dark", "pv-custom-dark-navy", "pv-density-dense", "pv-font-notoSansJp"]) {
    expect(classes.includes(name), `the root has ${name}`, classes);
  }
  await page.reload();
  await page.waitForSelector("[data-surface=main][data-session-state=ready]");
  const again = await rootClasses(page);
  expect(again.includes("pv-custom-dark-navy") && again.includes("pv-density-dense"), "the look after a reload", again);
  await customization(page).getByRole("button", { name: "表示", exact: true }).click();
  await press(page, "テーマ", "ライト");
  await palette.waitFor({ state: "detached" });
  const saved = await stored(page);
  expect(saved.theme === "light" && saved.customDarkPalette === "navy", "the palette stays stored", saved);
  expect(!(await rootClasses(page)).includes("pv-dark"), "light again");
});

test("a marker name retyped through blank saves no blank and leaves as マーカー when left blank", async ({ open }) => {
  const page = await open("#page=customization");
  const field = customization(page).getByRole("textbox", { name: "マーカー名" }).nth(2);
  await field.fill("");
  await field.pressSequentially("次回 確認");
  expect((await stored(page)).markerDefinitions[2].label === "次回 確認", "the retyped name with its space");
  expect((await page.getByText(SAVE_FAILED).count()) === 0, "no save failure on the way");
  await field.fill("");
  await field.blur();
  await page.waitForFunction(() => document.querySelectorAll(".pv-custom-marker input")[2]?.value === "マーカー");
  await page.reload();
  await page.waitForSelector("[data-surface=main][data-session-state=ready]");
  const value = await customization(page).getByRole("textbox", { name: "マーカー名" }).nth(2).inputValue();
  expect(value === "マーカー", "the plain name after a reload", value);
});

test("the home panels are chosen and moved by keyboard and keep their order across a reload", async ({ open }) => {
  const page = await open("#page=customization");
  await customization(page).getByRole("button", { name: "表示", exact: true }).click();
  await customization(page).getByRole("checkbox", { name: "接続デバイス情報" }).uncheck();
  await customization(page).getByRole("checkbox", { name: "直近の予定" }).check();
  const up = customization(page).getByRole("button", { name: "直近の予定を上へ" });
  for (let step = 0; step < 3; step++) {
    await up.focus();
    await page.keyboard.press("Enter");
  }
  await customization(page).getByText("直近の予定を1番目に移動しました。").waitFor();
  const order = (await stored(page)).homePanelOrder;
  expect(JSON.stringify(order) === JSON.stringify(["upcoming", "recent-notes", "recent-processing", "recording-environment"]), "the stored order", order);
  const focused = await page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
  expect(focused === "直近の予定を下へ", "the focus stays in the moved row", focused);
  await page.reload();
  await page.waitForSelector("[data-surface=main][data-session-state=ready]");
  await customization(page).getByRole("button", { name: "表示", exact: true }).click();
  const shown = await customization(page).getByRole("list", { name: "ホームパネルの表示順" }).getByRole("listitem").allTextContents();
  expect(shown[0]?.includes("直近の予定") && shown[3]?.includes("録音環境"), "the order after a reload", shown);
});

test("a preset keeps the output choices and applies them back without touching the theme", async ({ open }) => {
  const page = await open("#page=customization");
  await customization(page).getByRole("button", { name: "振り返り" }).click();
  await customization(page).getByRole("textbox", { name: "プリセット名" }).fill("週次の振り返り");
  await customization(page).getByRole("textbox", { name: "プリセット名" }).press("Enter");
  await customization(page).getByText("1件").waitFor();
  await customization(page).getByRole("button", { name: "標準議事録" }).click();
  await customization(page).getByRole("switch", { name: "時系列" }).uncheck();
  await page.getByRole("button", { name: "ダーク表示に切り替え" }).click();
  await page.reload();
  await page.waitForSelector("[data-surface=main][data-session-state=ready]");
  await customization(page).getByRole("button", { name: "適用" }).click();
  await customization(page).getByText("プリセット「週次の振り返り」を適用しました。").waitFor();
  const saved = await stored(page);
  expect(saved.outputTemplate === "retrospective" && saved.outputSections.timeline === false && saved.outputSections.speakerSummary === true, "the preset's output", saved);
  expect(saved.theme === "dark", "the theme stays", saved.theme);
  const preview = await customization(page).locator(".pv-custom-preview-sections li").allTextContents();
  expect(JSON.stringify(preview) === JSON.stringify(["要約", "アクション", "発言者別"]), "the preview", preview);
});

await run();
