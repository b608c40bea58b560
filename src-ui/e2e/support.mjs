// The browser suite's ground: one stand-in local core per test file (inside the file's own network namespace, as
// the smoke test runs), one browser context per file cleared between its tests, a fake desktop host answered from the
// running test's Node-side table, and the checks every test ends with: no request-shape violation at the stand-in and
// no axe finding in the name, label, role and keyboard rules.
import { spawn } from "node:child_process";
import { copyFileSync, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchTestProfile } from "./browser.mjs";

export const ORIGIN = "http://127.0.0.1:8765";
const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
export const AXE_RULES = [
  "aria-allowed-attr", "aria-allowed-role", "aria-command-name", "aria-hidden-focus", "aria-input-field-name",
  "aria-required-attr", "aria-required-children", "aria-required-parent", "aria-roles", "aria-toggle-field-name",
  "aria-valid-attr", "aria-valid-attr-value", "button-name", "duplicate-id-aria", "input-button-name", "label",
  "link-name", "nested-interactive", "select-name", "tabindex", "scrollable-region-focusable", "frame-focusable-content",
];

function call(method, path, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const headers = data === undefined ? {} : { "content-type": "application/json" };
    const sent = request({ host: "127.0.0.1", port: 8765, path, method, headers, agent: false }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve({ status: response.statusCode, json: text ? JSON.parse(text) : null }));
    });
    sent.on("error", reject);
    sent.end(data);
  });
}

// One stand-in local core beside a copy of the built web UI, as the program places it, with exactly these knobs;
// resolves once it listens. The smoke test uses it bare, the browser suite through startStandIn.
export async function launchStandIn(knobs) {
  const launcher = process.env.LOCAL_CORE_LAUNCHER;
  if (!launcher || !process.env.VORNAI_PRIVATE_NETNS) {
    throw new Error("needs LOCAL_CORE_LAUNCHER and a private network namespace (tests/support/in-netns.sh)");
  }
  const base = mkdtempSync(join(tmpdir(), "ui-e2e-"));
  const program = join(base, "program");
  const root = join(base, "data root");
  mkdirSync(join(root, "cache"), { recursive: true });
  mkdirSync(program);
  copyFileSync(launcher, join(program, "vornai-local-core"));
  cpSync(new URL("../dist/", import.meta.url).pathname, join(program, "web"), { recursive: true });
  writeFileSync(join(program, "local-core-knobs.json"), JSON.stringify(knobs));
  const child = spawn(
    join(program, "vornai-local-core"),
    ["serve", "--host", "127.0.0.1", "--port", "8765", "--data-dir", root, "--managed-asr-pack", join(root, "pack")],
    { cwd: program, env: {}, stdio: ["pipe", "inherit", "inherit"] },
  );
  const report = () => JSON.parse(readFileSync(join(program, "local-core-report.json"), "utf8"));
  const stop = () => {
    child.kill("SIGKILL");
    rmSync(base, { recursive: true, force: true });
  };
  for (const deadline = Date.now() + 15_000; ; await new Promise((r) => setTimeout(r, 50))) {
    try {
      if (report().listening) break;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) {
      stop();
      throw new Error("the stand-in local core did not get ready");
    }
  }
  return { token: readFileSync(join(root, "cache", "api-session.token"), "utf8").trim(), report, stop };
}

export async function startStandIn(knobs = {}) {
  const { token, stop } = await launchStandIn({ lenient: true, control: true, fixture: "demo", ...knobs });
  return {
    token,
    control: {
      reset: (fixture = "demo") => call("POST", "/__control/reset", { fixture }),
      faults: (rules) => call("PUT", "/__control/faults", rules),
      violations: async () => (await call("GET", "/__control/violations")).json,
      requests: async () => (await call("GET", "/__control/requests")).json,
      settingsVariants: (variants) => call("PUT", "/__control/settings-variants", variants),
      assistant: (state) => call("PUT", "/__control/meeting-assistant", state),
    },
    stop,
  };
}

// The page side of the fake host: every invoke goes to the Node table through one binding; the table's answer
// comes back as an envelope, a refusal as a plain text, as the real host does.
const FAKE_HOST_SCRIPT = () => {
  const listeners = new Map();
  let next = 1;
  window.__vornaiFakeHostEmit = (event, payload) => {
    for (const [, entry] of listeners) if (entry.event === event) entry.handler(payload);
  };
  window.__VORNAI_DESKTOP__ = Object.freeze({
    version: 1,
    invoke: async (command, args) => {
      const answer = await window.__vornaiFakeHostCall(command, args);
      if (!answer.ok) throw answer.error;
      return answer.value;
    },
    listen: async (event, handler) => {
      const id = next++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten: async (_event, id) => {
      listeners.delete(id);
    },
  });
};

const VIEWPORT = { width: 1440, height: 900 };

// What a test may do to the file's shared browser context, each thing it adds taken away again when the test ends
// (undo). A clock cannot be taken out of a context: a test that installs one asks for a context of its own.
function sharedContextView(context, testPages, undo) {
  return {
    browser: () => context.browser(),
    pages: testPages,
    newPage: () => context.newPage(),
    grantPermissions: (permissions, options) => context.grantPermissions(permissions, options),
    async addInitScript(script, arg) {
      undo.push(await context.addInitScript(script, arg));
    },
    on(event, listener) {
      context.on(event, listener);
      undo.push({ dispose: () => context.off(event, listener) });
    },
    get clock() {
      throw new Error("a clock stays in its browser context: give the test one of its own ({ ownContext: true })");
    },
  };
}

export function createBrowserSuite() {
  const tests = [];
  // ownContext: the test runs in a fresh off-the-record context rather than the file's shared one, for what cannot
  // be undone there (a clock).
  const test = (name, body, { ownContext = false } = {}) => tests.push({ name, body, ownContext });
  async function run({ knobs } = {}) {
    const core = await startStandIn(knobs);
    // One browser context for the whole file, cleared between tests: a fresh one for every test, with its new
    // renderer processes, cost more CPU than most tests' own steps.
    const profile = mkdtempSync(join(tmpdir(), "ui-e2e-profile-"));
    const shared = await launchTestProfile(profile, { viewport: VIEWPORT });
    const browser = shared.browser();
    // A page that no test sees, on an inert file of the origin: it keeps the origin's renderer process alive, in
    // which every later page of the origin runs (one process a site) and finds the web UI's and axe's compiled code
    // from the pages before; and it holds the session that clears the origin's stored data between tests, which the
    // browser's own session has no storage for.
    const [keeper] = shared.pages();
    await keeper.goto(`${ORIGIN}/assets/vizez-mark.svg`);
    const cdp = await shared.newCDPSession(keeper);
    const sharedPages = () => shared.pages().filter((page) => page !== keeper);
    // The fake desktop host of the running test; none refuses every call, as a page with no host cannot make one.
    let host = null;
    const withFakeHost = (context) =>
      context.exposeBinding("__vornaiFakeHostCall", async (_source, command, args) => {
        if (host === null) return { ok: false, error: "no desktop host in this test" };
        host.calls.push({ command, args });
        const entry = host.table[command];
        if (entry === undefined) return { ok: false, error: `unknown command ${command}` };
        try {
          return { ok: true, value: typeof entry === "function" ? await entry(args) : entry };
        } catch (error) {
          return { ok: false, error: error instanceof Error ? error.message : String(error) };
        }
      });
    await withFakeHost(shared);
    // The session cookie that the file's first opened session earned; the stand-in keeps its sessions across resets,
    // so later tests start with it rather than load the whole page once more just to earn it again.
    let sessionCookies = null;
    let failed = 0;
    try {
      for (const { name, body, ownContext } of tests) {
        await core.control.reset("demo");
        const own = ownContext ? await browser.newContext({ viewport: VIEWPORT }) : null;
        if (own) await withFakeHost(own);
        const context = own ?? shared;
        const testPages = own ? () => own.pages() : sharedPages;
        const undo = [];
        const hostCalls = [];
        let sessionOpened = false;
        const errors = [];
        // Every page the test opens, by open() or its own newPage(), reports its errors.
        const watch = (page) => {
          page.on("pageerror", (error) => errors.push(error.message));
          page.on("console", (message) => message.type() === "error" && !/Failed to load resource/.test(message.text()) && errors.push(message.text()));
        };
        context.on("page", watch);
        undo.push({ dispose: () => context.off("page", watch) });
        const started = Date.now();
        try {
          const helpers = {
            core,
            context: own ?? sharedContextView(shared, testPages, undo),
            hostCalls,
            // Installs the fake desktop host for the pages opened after this call.
            async desktopHost(table) {
              host = { table, calls: hostCalls };
              undo.push(await context.addInitScript(FAKE_HOST_SCRIPT));
            },
            // ready names what shows that the page opened: the main surface by default, a secondary one's selector else.
            async open(hash, { storage, ready = "[data-surface=main][data-session-state=ready]" } = {}) {
              if (storage) {
                const seed = await context.addInitScript((entries) => {
                  if (window.location.protocol !== "http:") return;
                  for (const [key, value] of entries) if (window.localStorage.getItem(key) === null) window.localStorage.setItem(key, value);
                }, Object.entries(storage));
                undo.push(seed);
              }
              const page = await context.newPage();
              // The host's first navigation carries only the token, and the page takes the whole fragment out of the
              // address; the context then holds the session cookie, and a fresh load opens the fragment under test.
              if (!sessionOpened && sessionCookies) {
                await context.addCookies(sessionCookies);
              } else if (!sessionOpened) {
                await page.goto(`${ORIGIN}/#session=${core.token}`);
                await page.waitForSelector("[data-surface=main][data-session-state=ready]", { timeout: 15_000 });
                sessionCookies = await context.cookies(ORIGIN);
                await page.goto("about:blank");
              }
              sessionOpened = true;
              await page.goto(`${ORIGIN}/${hash}`);
              await page.waitForSelector(ready, { timeout: 15_000 });
              return page;
            },
            async axe(page) {
              await page.evaluate(AXE_SOURCE);
              return page.evaluate(async (rules) => {
                const result = await window.axe.run(document, { runOnly: { type: "rule", values: rules } });
                return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
              }, AXE_RULES);
            },
          };
          const pages = await body(helpers);
          for (const page of testPages()) {
            const findings = await helpers.axe(page);
            if (findings.length) throw new Error(`axe findings: ${JSON.stringify(findings)}`);
          }
          void pages;
          const violations = await core.control.violations();
          if (violations.length) throw new Error(`request-shape violations: ${JSON.stringify(violations)}`);
          if (errors.length) throw new Error(`page errors: ${JSON.stringify(errors)}`);
          console.log(`ok ${name} (${Date.now() - started} ms)`);
        } catch (error) {
          failed += 1;
          console.log(`FAILED ${name}: ${error instanceof Error ? error.stack : error}`);
        } finally {
          host = null;
          if (own) {
            for (const added of undo.reverse()) await added.dispose();
            await own.close();
          } else await clearSharedContext(shared, sharedPages(), cdp, undo);
        }
      }
    } finally {
      await shared.close();
      rmSync(profile, { recursive: true, force: true });
      core.stop();
    }
    console.log(`${tests.length - failed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  }
  return { test, run };
}

// The shared context as a fresh one would start the next test: no page, nothing a test added, no cookie, permission
// or stored data of the origin. The origin's renderer process stays, with the code it compiled: the point of sharing.
async function clearSharedContext(context, pages, cdp, undo) {
  for (const page of pages) await page.close();
  for (const added of undo.reverse()) await added.dispose();
  await context.clearCookies();
  await context.clearPermissions();
  await cdp.send("Storage.clearDataForOrigin", { origin: ORIGIN, storageTypes: "all" });
}

// A recording started as a user does: the record page, a device, the start once its probe passed; resolves with the
// page and the live view's region.
export async function startRecordingOnRecordPage(open, storage, deviceLabel = "USBマイク") {
  const wait = { timeout: 30_000 };
  const page = await open("#page=record", { storage });
  await page.getByRole("combobox", { name: "入力デバイス" }).selectOption({ label: deviceLabel });
  const start = page.getByRole("button", { name: "デバイス確認後に開始" });
  await start.waitFor(wait);
  await page.waitForFunction(() => !document.querySelector(".pv-record-actions button.primary")?.disabled, null, wait);
  await start.click();
  const live = page.getByRole("region", { name: "録音中" });
  await live.waitFor(wait);
  return { page, live };
}

export function expect(condition, message, detail) {
  if (!condition) throw new Error(`${message}${detail === undefined ? "" : `: ${JSON.stringify(detail)}`}`);
}

// The stored preferences of a recording from the record page whose live view may use the local assistant; the
// flags name the live features switched on beside the transcription.
export function liveAssistantStorage({ translation, summary, questions }) {
  return {
    "vornai.vizez.product-preferences.v1": JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }),
    "vornai.vizez.transcription-processing.v2": JSON.stringify({
      schema_version: 2,
      transcription_mode: "local",
      realtime_transcription: true,
      realtime_translation: translation,
      realtime_summary: summary,
      final_high_accuracy_transcription: true,
      minutes_summary: true,
      meeting_qa: questions,
    }),
  };
}
