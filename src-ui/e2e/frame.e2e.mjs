// The frame and routing in chromium against the stand-in: aliases, the start page, the separator and the search.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const PREFERENCES = "vornai.vizez.product-preferences.v1";
const CUSTOMIZATION = "vornai.vizez.product-customization.v1";

test("the alias questions ends as the search page", async ({ open }) => {
  const page = await open("#page=questions");
  await page.waitForFunction(() => window.location.hash === "#page=search");
  const before = await page.evaluate(() => window.history.length);
  await page.evaluate(() => {
    window.history.replaceState(null, "", "#page=actions");
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  });
  await page.waitForFunction(() => window.location.hash === "#page=notes");
  const after = await page.evaluate(() => window.history.length);
  expect(before === after, "the rewrites add no history entry", { before, after });
});

test("the stored start page notes opens the notes entry", async ({ open }) => {
  const page = await open("", { storage: { [PREFERENCES]: JSON.stringify({ captureSystemAudio: true, selectedDeviceId: "", startupRoute: "notes" }) } });
  const current = await page.getByRole("navigation", { name: "メインナビゲーション" }).getByRole("button", { name: "ノート" }).getAttribute("aria-current");
  expect(current === "page", "notes is the current entry", current);
});

test("the separator clamps a stored 500 and answers End, Home and Shift+ArrowLeft", async ({ open }) => {
  const stored = { theme: "light", density: "comfortable", sidebarWidth: 500, sidebarCollapsed: false };
  const page = await open("#page=home", { storage: { [CUSTOMIZATION]: JSON.stringify(stored) } });
  const separator = page.getByRole("separator", { name: "サイドバーの幅を変更" });
  const seen = [await separator.getAttribute("aria-valuenow")];
  await separator.focus();
  for (const key of ["Home", "End", "Shift+ArrowLeft", "Home"]) {
    await page.keyboard.press(key);
    seen.push(await separator.getAttribute("aria-valuenow"));
  }
  expect(JSON.stringify(seen) === JSON.stringify(["360", "208", "360", "336", "208"]), "the widths", seen);
  const width = await page.evaluate(() => document.querySelector("aside.pv-sidebar")?.getBoundingClientRect().width);
  expect(width === 208, "the sidebar is drawn at its width", width);
});

test("spaces in the search stay on the page; a word goes to the search page", async ({ open }) => {
  const page = await open("#page=notes");
  await page.keyboard.press("Control+k");
  await page.waitForFunction(() => window.location.hash === "#page=search");
  await page.evaluate(() => {
    window.history.replaceState(null, "", "#page=notes");
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  });
  const search = page.getByRole("searchbox", { name: "会議ノートを検索" });
  await search.focus();
  await page.keyboard.type("   ");
  const hash = await page.evaluate(() => window.location.hash);
  expect(hash === "#page=notes", "spaces do not leave the notes page", hash);
  await page.keyboard.type("予算");
  await page.waitForFunction(() => window.location.hash === "#page=search");
});

test("every frame control is reachable by Tab and the overflow menu gives the focus back on Escape", async ({ open }) => {
  const page = await open("#page=home");
  const names = new Set();
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    names.add(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent?.trim() ?? ""));
  }
  for (const name of ["本文へ移動", "VornAI Daruv ホーム", "会議ノートを検索", "通知設定を開く", "その他の画面を開く", "主要設定を開く", "ヘルプを開く", "プロフィールを開く", "サイドバーの幅を変更"])
    expect(names.has(name), `Tab reaches ${name}`, [...names]);
  const summary = page.locator("summary[aria-label='その他の画面を開く']");
  await summary.click();
  await page.getByRole("button", { name: "録音の復旧" }).focus();
  await page.keyboard.press("Escape");
  const state = await page.evaluate(() => ({ open: document.querySelector("details.pv-topbar-more")?.open, focus: document.activeElement?.tagName }));
  expect(state.open === false && state.focus === "SUMMARY", "closed with the focus on its summary", state);
});

await run();
