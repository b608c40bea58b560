// `make screenshots`: one PNG per view, size and theme in build/screenshots/, so a person can look at every page in
// a minute. Named <view>-<size>-<theme>.png; the page beyond its first screen too, up to five screens.
import { mkdirSync, rmSync } from "node:fs";
import { createBrowserSuite } from "./support.mjs";
import { SECONDARY_HOST, THEMES, walkViews } from "./views.mjs";

const out = process.env.SCREENSHOTS_DIR ?? new URL("../../build/screenshots/", import.meta.url).pathname;
// A whole walk starts afresh, so no picture of a view that is gone stays behind.
if (!process.env.VIEWS) rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
// VIEWS, a regular expression, takes only the views whose names it matches.
const only = new RegExp(process.env.VIEWS ?? ".");
const { test, run } = createBrowserSuite();

for (const theme of THEMES)
  test(`every view in the ${theme} theme`, async (helpers) => {
    await helpers.desktopHost(SECONDARY_HOST);
    let count = 0;
    await walkViews(helpers, theme, async (page, view, size) => {
      // A long transcript stops at a few screens: the picture is for seeing the page, not reading every row.
      const height = Math.min(await page.evaluate(() => document.scrollingElement.scrollHeight), size.height * 5);
      const clip = { x: 0, y: 0, width: size.width, height };
      await page.screenshot({ path: `${out}/${view.name}-${size.name}-${theme}.png`, fullPage: true, clip });
      count += 1;
    }, only);
    console.log(`${count} screenshots in ${out}`);
  });

await run();
