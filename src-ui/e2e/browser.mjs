// Debian's chromium as the browser tests drive it: no background traffic into the closed network, and no sandbox
// only when run as root, which chromium refuses otherwise.
import { chromium } from "playwright-core";

export function launchTestBrowser() {
  return chromium.launch({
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
}
