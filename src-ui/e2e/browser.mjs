// Debian's chromium as the browser tests drive it: no background traffic into the closed network, and no sandbox
// only when run as root, which chromium refuses otherwise.
import { chromium } from "playwright-core";

const LAUNCH = {
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: [
    ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ],
};

export function launchTestBrowser() {
  return chromium.launch(LAUNCH);
}

// The browser's own context on a profile folder rather than an off-the-record one, whose pages cost about a third
// less CPU; the browser still makes off-the-record contexts beside it. One renderer process a site, so that pages
// opened one after another run in the same one.
export function launchTestProfile(folder, options) {
  const args = [...LAUNCH.args, "--process-per-site"];
  return chromium.launchPersistentContext(folder, { ...LAUNCH, args, ...options });
}
