// Loads the built web UI in Debian's chromium, served by the stand-in local core (LOCAL_CORE_LAUNCHER) under its page
// policy: each surface boots without a page or policy error, the main window opens its local session with the
// fragment token and takes the token out of the address at once, and the secondary windows open theirs by the shared
// cookie alone. The stand-in binds 127.0.0.1:8765, so this runs in a network namespace of its own
// (tests/support/in-netns.sh).
import { request } from "node:http";
import { launchTestBrowser } from "../e2e/browser.mjs";
import { launchStandIn } from "../e2e/support.mjs";

if (!process.env.LOCAL_CORE_LAUNCHER || !process.env.VORNAI_PRIVATE_NETNS) {
  console.error("smoke: needs LOCAL_CORE_LAUNCHER and a private network namespace (tests/support/in-netns.sh)");
  process.exit(2);
}
// The host's exact arguments and environment are the stand-in's own tests' concern.
const core = await launchStandIn({ lenient: true });
const healthRequests = () => core.report().requests.filter((r) => r.path === "/api/v1/health");

function get(path) {
  return new Promise((resolve, reject) => {
    const call = request({ host: "127.0.0.1", port: 8765, path, agent: false }, (response) => {
      response.resume();
      response.on("end", () => resolve(response));
    });
    call.on("error", reject);
    call.end();
  });
}

const origin = "http://127.0.0.1:8765";
const checks = [];
function check(name, ok, detail) {
  checks.push(ok);
  console.log(`${ok ? "ok" : "FAILED"} ${name}${ok ? "" : `: ${JSON.stringify(detail)}`}`);
}

async function open(context, hash) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // A refused script or style shows here as a console error.
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  await page.goto(`${origin}/${hash}`);
  const root = page.locator("#root [data-surface]");
  await page.waitForFunction(() => document.querySelector("#root [data-session-state]:not([data-session-state=opening])"), null, {
    timeout: 10_000,
  });
  const state = {
    kind: await root.getAttribute("data-surface"),
    session: await root.getAttribute("data-session-state"),
    // The message itself, without the labels of the buttons beside it.
    alert: (await page.locator("[role=alert]").evaluateAll((nodes) => nodes.map((node) => (node.firstElementChild ?? node).textContent))).join(""),
    hash: await page.evaluate(() => window.location.hash),
    htmlClass: await page.evaluate(() => document.documentElement.className),
    bodyClass: await page.evaluate(() => document.body.className),
  };
  await page.close();
  return { ...state, errors };
}

let browser;
try {
  const token = core.token;
  const policy = (await get("/")).headers["content-security-policy"];
  check(
    "the page comes with the page policy byte for byte",
    policy ===
      "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:8765; media-src 'self' " +
        "http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src 'self'; frame-src 'none'; object-src 'none'; " +
        "base-uri 'none'; form-action 'self'",
    policy,
  );

  browser = await launchTestBrowser();
  const desktop = await browser.newContext();
  const main = await open(desktop, `#session=${token}&page=notes`);
  const opened = healthRequests();
  check(
    "main opens its session with the token and clears the address",
    main.kind === "main" && main.session === "ready" && main.hash === "" && main.errors.length === 0 &&
      opened.length === 1 && opened[0].session_header && opened[0].status === 200,
    { main, opened },
  );

  const surfaces = [
    { hash: "#surface=recording-control", kind: "recording-control", htmlClass: "recording-control-window-root", bodyClass: "recording-control-window" },
    { hash: "#surface=live-panel&panel=summary", kind: "live-panel", htmlClass: "companion-panel-window-root", bodyClass: "companion-panel-window" },
    { hash: "#surface=live-panel&panel=notes", kind: "main", htmlClass: "", bodyClass: "" },
  ];
  for (const surface of surfaces) {
    const before = healthRequests().length;
    const seen = await open(desktop, surface.hash);
    const after = healthRequests();
    const request = after[before];
    check(
      `surface ${surface.hash} opens by the shared cookie`,
      seen.kind === surface.kind && seen.session === "ready" && seen.htmlClass === surface.htmlClass &&
        seen.bodyClass === surface.bodyClass && seen.errors.length === 0 && after.length === before + 1 &&
        request.status === 200 && !request.session_header && request.cookie,
      { seen, request },
    );
  }

  const stranger = await browser.newContext();
  const before = healthRequests().length;
  const short = await open(stranger, `#session=${token.slice(0, 42)}`);
  check(
    "a 42-character token shows the session error without a request",
    short.session === "failed" && healthRequests().length === before && short.hash === "" &&
      short.alert === "ローカルセッションを確認できませんでした。この画面を閉じ、ローカルサービスを正規の --open-browser オプションで再起動してください。",
    short,
  );
  check(
    "only the main window's first health request carried the token",
    healthRequests().filter((r) => r.session_header).length === 1,
    healthRequests(),
  );
} finally {
  await browser?.close();
  core.stop();
}
const failed = checks.filter((ok) => !ok).length;
console.log(`${checks.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
