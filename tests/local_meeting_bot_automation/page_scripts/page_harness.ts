// Runs the built page scripts in chromium on fixture pages served through `page.route` on the test hosts, the way
// the worker runs them: the same isolated world, the same wrapper, clicks through Input.dispatchMouseEvent.
import type { Browser, BrowserContext, CDPSession, Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { launchTestBrowser } from "../../../src-ui/e2e/browser.mjs";
import { filledScript } from "./filled_scripts.mjs";

export type ScriptName = "probe" | "prejoin" | "join" | "leave";

export const MEET = "https://meet.vornai.localhost/abc-defg-hij";
export const ZOOM = "https://zoom.vornai.localhost/j/123456789";
export const TEAMS = "https://teams.vornai.localhost/meet/12345";

export const script = filledScript;

// Debian's chromium as the web UI's browser tests launch it, its real binary rather than the wrapper script.
export function launch(): Promise<Browser> {
  process.env.CHROMIUM ??= "/usr/lib/chromium/chromium";
  return launchTestBrowser();
}

// One browser for a test file, launched before its first test and closed after its last.
export function useBrowser(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launch();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => browser!;
}

// Opens the page, runs `run` on it and closes it.
export async function onPage<T>(browser: Browser, url: string, body: string,
                                run: (page: ScriptPage) => Promise<T>): Promise<T> {
  const page = await ScriptPage.open(browser, url, html(body));
  try {
    return await run(page);
  } finally {
    await page.close();
  }
}

// Every click the page's own world sees, with its target's id and whether the browser made it.
const CLICK_LOG = `<script>
  window.__clicks = [];
  window.__inputs = [];
  document.addEventListener("click", (e) => {
    const el = e.target instanceof Element ? e.target.closest("[id]") : null;
    window.__clicks.push({ id: el ? el.id : "", trusted: e.isTrusted });
  }, true);
  for (const type of ["input", "change"])
    document.addEventListener(type, (e) => window.__inputs.push({ type, id: e.target.id, value: e.target.value }), true);
</script>`;

export function html(body: string, head = ""): string {
  return `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}${CLICK_LOG}</body></html>`;
}

export interface Served {
  status: number;
  contentType: string;
  body: string;
  // Answered this long after the request.
  delayMs?: number;
}

export interface Click {
  id: string;
  trusted: boolean;
}

export class ScriptPage {
  private constructor(
    private readonly context: BrowserContext,
    readonly page: Page,
    private readonly cdp: CDPSession,
  ) {}

  // `body` answers every request, or `serve` answers each by its URL. The page is open once it has fired `waitUntil`.
  static async open(browser: Browser, url: string, body: string | ((url: string) => Served),
                    waitUntil: "load" | "domcontentloaded" = "load"): Promise<ScriptPage> {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    await page.route("**/*", async (route) => {
      const { delayMs, ...response }: Served = typeof body === "string"
        ? { status: 200, contentType: "text/html; charset=utf-8", body }
        : body(route.request().url());
      if (delayMs) await new Promise((resolve) => setTimeout(resolve, delayMs));
      await route.fulfill(response);
    });
    await page.goto(url, { waitUntil });
    return new ScriptPage(context, page, await context.newCDPSession(page));
  }

  async close(): Promise<void> {
    await this.context.close();
  }

  // The worker's three calls; a throw or a value that cannot travel by value is an error here too.
  async evaluate(expression: string): Promise<unknown> {
    const tree = await this.cdp.send("Page.getFrameTree");
    const world = await this.cdp.send("Page.createIsolatedWorld", {
      frameId: tree.frameTree.frame.id,
      worldName: "vornai-meeting-automation-v1",
      grantUniveralAccess: false,
    } as never);
    const evaluated = await this.cdp.send("Runtime.evaluate", {
      expression,
      contextId: world.executionContextId,
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    });
    if (evaluated.exceptionDetails) throw new Error(`the script threw: ${evaluated.exceptionDetails.text}`);
    if (!("value" in evaluated.result)) throw new Error("the script's value cannot be returned by value");
    return evaluated.result.value;
  }

  probe(): Promise<{ variant: number; bits: number; href: string }> {
    return this.evaluate(script("probe")) as Promise<{ variant: number; bits: number; href: string }>;
  }

  // The acting script with the wrapper's constant, its targets pressed with native mouse input.
  async runWithClicks(name: ScriptName): Promise<unknown> {
    const value = await this.evaluate(`(() => { const __vornaiCdpInputMode = true; return (${script(name)}); })()`);
    const targets = (value as { targets?: unknown } | null)?.targets;
    if (!Array.isArray(targets) || targets.length === 0) return value;
    if (targets.length > 4) throw new Error("more than four targets");
    await this.cdp.send("Page.bringToFront");
    for (const { x, y } of targets as { x: number; y: number }[]) {
      for (const [type, buttons] of [["mousePressed", 1], ["mouseReleased", 0]] as const)
        await this.cdp.send("Input.dispatchMouseEvent", { type, x, y, button: "left", buttons, clickCount: 1 });
    }
    return value;
  }

  // The acting script on its own: it clicks for itself.
  runAlone(name: ScriptName): Promise<unknown> {
    return this.evaluate(script(name));
  }

  // The clicks so far, read in the page's own world once the browser has delivered them.
  async clicks(expected = 0): Promise<Click[]> {
    await this.page.waitForFunction((n) => (window as unknown as { __clicks: unknown[] }).__clicks.length >= n,
      expected, { timeout: 30_000 });
    return this.page.evaluate(() => (window as unknown as { __clicks: Click[] }).__clicks);
  }

  inputs(): Promise<{ type: string; id: string; value: string }[]> {
    return this.page.evaluate(() => (window as unknown as { __inputs: { type: string; id: string; value: string }[] }).__inputs);
  }
}

// The bit numbers set in a probe's bits.
export function bitsOf(bits: number): number[] {
  const set: number[] = [];
  for (let bit = 0; bit < 36; ++bit) if (Math.floor(bits / 2 ** bit) % 2 === 1) set.push(bit);
  return set;
}
