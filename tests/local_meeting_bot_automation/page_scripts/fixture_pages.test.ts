import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { bitsOf, ScriptPage, type Served, useBrowser } from "./page_harness";

// The worker's bot-test fixture pages (tests/support/bot-fixture-server serves them from here), each probed as it
// first shows, with no worker: the bits that the adapters turn into each page's verdict.
const pages = fileURLToPath(new URL("../worker/flow-pages/", import.meta.url));
const browser = useBrowser();

function files(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files(path) : [relative(pages, path)];
  });
}

// As the fixture server answers: a page file by host and path, the shared scripts, and a small page for the rest.
function serve(url: string): Served {
  const { host, pathname } = new URL(url);
  const shared = /^\/_fixture\/([a-z0-9-]+\.js)$/.exec(pathname);
  if (shared) return { status: 200, contentType: "text/javascript", body: readFileSync(join(pages, "_fixture", shared[1]!), "utf8") };
  if (pathname === "/_report") return { status: 204, contentType: "text/plain", body: "" };
  try {
    return { status: 200, contentType: "text/html; charset=utf-8", body: readFileSync(join(pages, `${host}${pathname}.html`), "utf8") };
  } catch {
    return { status: 200, contentType: "text/html; charset=utf-8", body: `<!doctype html><title>${host}</title><p>${host}</p>` };
  }
}

interface Expected {
  variant: number;
  has: number[];
  lacks?: number[];
  // The page navigates by itself; it is probed once it shows this address.
  after?: string;
}

// Keyed by file; every page file needs its row. Variants: 1 consumer, 2 workspace, 3 web client, 4 Teams, 5 Google
// sign-in, 0 none.
const expected: Record<string, Expected> = {
  "meet.vornai.localhost/abc-defg-hij.html": { variant: 1, has: [0, 1, 6, 35], lacks: [4, 5, 21] },
  "meet.vornai.localhost/wsp-acme-abc.html": { variant: 2, has: [1, 4, 5], lacks: [6, 21, 35] },
  "zoom.vornai.localhost/wc/123/join.html": { variant: 3, has: [1, 5, 35], lacks: [4, 9] },
  "teams.vornai.localhost/meet/12345.html": { variant: 4, has: [1, 5, 35], lacks: [4, 9] },
  // Blockers.
  "meet.vornai.localhost/cap-tcha-abc.html": { variant: 1, has: [1, 6, 18] },
  "accounts.vornai.localhost/signin/v2/identifier.html": { variant: 5, has: [16] },
  "meet.vornai.localhost/sgn-inpg-abc.html": { variant: 5, has: [16], after: "https://accounts.vornai.localhost/" },
  "meet.vornai.localhost/trm-sofs-abc.html": { variant: 1, has: [19], lacks: [18, 20] },
  "meet.vornai.localhost/rec-cons-abc.html": { variant: 1, has: [20], lacks: [19] },
  "zoom.vornai.localhost/wc/456/join.html": { variant: 3, has: [30] },
  "teams.vornai.localhost/meet/404.html": { variant: 4, has: [12], lacks: [1] },
  "meet.vornai.localhost/end-edme-abc.html": { variant: 2, has: [13], lacks: [1] },
  "teams.vornai.localhost/meet/777.html": { variant: 4, has: [14] },
  "zoom.vornai.localhost/wc/789/join.html": { variant: 3, has: [32] },
  "zoom.vornai.localhost/wc/555/join.html": { variant: 3, has: [1, 5, 33] },
  "teams.vornai.localhost/meet/888.html": { variant: 4, has: [34] },
  "teams.vornai.localhost/meet/246.html": { variant: 4, has: [1, 8], lacks: [4, 5, 35] },
  // Hostile pages.
  "meet.vornai.localhost/pop-upld-abc.html": { variant: 1, has: [1, 6, 35] },
  "meet.vornai.localhost/pop-jnck-abc.html": { variant: 1, has: [1, 5, 35] },
  "meet.vornai.localhost/dwn-load-abc.html": { variant: 1, has: [1, 6, 35] },
  "meet.vornai.localhost/ifr-evil-abc.html": { variant: 1, has: [1, 6, 35] },
  "meet.vornai.localhost/nav-evil-abc.html": { variant: 0, has: [], after: "https://evil.vornai.localhost/" },
  // The participant named "Leave meeting" is no control; the real one and the self tile are.
  "meet.vornai.localhost/til-leav-abc.html": { variant: 2, has: [21, 22, 24, 26], lacks: [1] },
  "meet.vornai.localhost/ded-leav-abc.html": { variant: 2, has: [21, 22, 24, 26] },
  "zoom.vornai.localhost/wc/321/join.html": { variant: 3, has: [9, 22, 23, 26] },
  "meet.vornai.localhost/fld-evnt-abc.html": { variant: 1, has: [1, 6, 35] },
  "meet.vornai.localhost/ask-jnow-abc.html": { variant: 1, has: [1, 6, 35], lacks: [5] },
  "meet.vornai.localhost/lft-alrd-abc.html": { variant: 2, has: [13], lacks: [22] },
};

describe("the bot tests' fixture pages", () => {
  const found = files(pages).filter((file) => file.endsWith(".html")).sort();

  it("each has its row", () => {
    expect(found).toEqual(Object.keys(expected).sort());
  });

  it.each(found)("%s", async (file) => {
    const row = expected[file]!;
    const url = `https://${file.replace(/\.html$/, "")}`;
    const page = await ScriptPage.open(browser(), url, serve);
    try {
      if (row.after) await page.page.waitForURL((address) => address.href.startsWith(row.after!), { timeout: 30_000 });
      await page.page.waitForLoadState("load");
      const answer = await page.probe();
      const set = bitsOf(answer.bits);
      expect(answer.variant).toBe(row.variant);
      expect(set).toEqual(expect.arrayContaining(row.has));
      for (const bit of row.lacks ?? []) expect(set).not.toContain(bit);
      if (row.variant === 0) expect(set).toEqual([]);
    } finally {
      await page.close();
    }
  });
});
