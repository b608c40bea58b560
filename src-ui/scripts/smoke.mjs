// Loads the built web UI in Debian's chromium and checks that each surface boots without a page error.
import { chromium } from "playwright-core";
import { serveDist } from "./serve-dist.mjs";

const dist = new URL("../dist/", import.meta.url).pathname;
const server = await serveDist(dist);
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: [
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ],
});

const surfaces = [
  { hash: "", kind: "main", htmlClass: "" },
  { hash: "#surface=live-panel&panel=summary", kind: "live-panel", htmlClass: "companion-panel-window-root" },
  { hash: "#surface=recording-control", kind: "recording-control", htmlClass: "recording-control-window-root" },
];
let failed = 0;
try {
  for (const surface of surfaces) {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
    await page.goto(`${origin}/${surface.hash}`);
    const kind = await page.locator("#root [data-surface]").getAttribute("data-surface", { timeout: 10_000 });
    const htmlClass = await page.evaluate(() => document.documentElement.className);
    const ok = kind === surface.kind && htmlClass === surface.htmlClass && errors.length === 0;
    if (!ok) failed += 1;
    console.log(`${ok ? "ok" : "FAILED"} surface ${surface.kind}: ${kind} ${JSON.stringify(htmlClass)} ${errors.join("; ")}`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`${surfaces.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
