// Loads the built web UI in Debian's chromium: each surface boots without a page error, the main window opens its
// local session with the fragment token and takes the token out of the address at once, and the secondary windows
// open theirs by the shared cookie alone.
import { randomBytes } from "node:crypto";
import { chromium } from "playwright-core";
import { serveDist } from "./serve-dist.mjs";

const TOKEN = randomBytes(32).toString("base64url"); // 43 characters
const COOKIE = `vornai_smoke_session=${randomBytes(16).toString("hex")}`;
const health = [];

// A scripted local core: the token once, then the cookie it sets.
function localCore(request, response, path) {
  const token = request.headers["x-vornai-session"] ?? null;
  const cookie = (request.headers.cookie ?? "").split(/;\s*/).includes(COOKIE);
  if (path === "/api/v1/health") health.push({ token, cookie });
  const json = (status, body, headers = {}) =>
    response.writeHead(status, { "content-type": "application/json", ...headers }).end(JSON.stringify(body));
  if (path !== "/api/v1/health") return json(404, { detail: "not found" });
  if (token !== TOKEN && !cookie) return json(401, { detail: "valid local session capability required" });
  json(200, { status: "ok", workspace_id: "smoke", runtime_instance_id: "0190f3a8-7c1e-7abc-8def-0123456789ab" }, {
    "set-cookie": `${COOKIE}; Path=/; HttpOnly; SameSite=Strict`,
  });
}

const dist = new URL("../dist/", import.meta.url).pathname;
const server = await serveDist(dist, localCore);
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

async function open(context, hash) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  await page.goto(`${origin}/${hash}`);
  const root = page.locator("#root [data-surface]");
  await page.waitForFunction(() => document.querySelector("#root [data-session-state]:not([data-session-state=opening])"), null, {
    timeout: 10_000,
  });
  const state = {
    kind: await root.getAttribute("data-surface"),
    session: await root.getAttribute("data-session-state"),
    alert: (await page.locator("[role=alert]").allTextContents()).join(""),
    hash: await page.evaluate(() => window.location.hash),
    htmlClass: await page.evaluate(() => document.documentElement.className),
    bodyClass: await page.evaluate(() => document.body.className),
  };
  await page.close();
  return { ...state, errors };
}

const checks = [];
function check(name, ok, detail) {
  checks.push(ok);
  console.log(`${ok ? "ok" : "FAILED"} ${name}${ok ? "" : `: ${JSON.stringify(detail)}`}`);
}

try {
  const desktop = await browser.newContext();
  const main = await open(desktop, `#session=${TOKEN}&page=notes`);
  check(
    "main opens its session with the token and clears the address",
    main.kind === "main" && main.session === "ready" && main.hash === "" && main.errors.length === 0 &&
      health.length === 1 && health[0].token === TOKEN,
    { main, health },
  );

  const surfaces = [
    { hash: "#surface=recording-control", kind: "recording-control", htmlClass: "recording-control-window-root", bodyClass: "recording-control-window" },
    { hash: "#surface=live-panel&panel=summary", kind: "live-panel", htmlClass: "companion-panel-window-root", bodyClass: "companion-panel-window" },
    { hash: "#surface=live-panel&panel=notes", kind: "main", htmlClass: "", bodyClass: "" },
  ];
  for (const surface of surfaces) {
    const before = health.length;
    const seen = await open(desktop, surface.hash);
    const request = health[before];
    check(
      `surface ${surface.hash} opens by the shared cookie`,
      seen.kind === surface.kind && seen.session === "ready" && seen.htmlClass === surface.htmlClass &&
        seen.bodyClass === surface.bodyClass && seen.errors.length === 0 && health.length === before + 1 &&
        request.token === null && request.cookie,
      { seen, request },
    );
  }

  const stranger = await browser.newContext();
  const before = health.length;
  const short = await open(stranger, `#session=${TOKEN.slice(0, 42)}`);
  check(
    "a 42-character token shows the session error without a request",
    short.session === "failed" && health.length === before && short.hash === "" &&
      short.alert === "ローカルセッションを確認できませんでした。この画面を閉じ、ローカルサービスを正規の --open-browser オプションで再起動してください。",
    short,
  );
} finally {
  await browser.close();
  server.close();
}
const failed = checks.filter((ok) => !ok).length;
console.log(`${checks.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
