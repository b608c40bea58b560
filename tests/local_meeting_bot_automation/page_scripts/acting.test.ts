import { describe, expect, it } from "vitest";
import { html, MEET, onPage as openPage, type ScriptName, ScriptPage, type Served, useBrowser, ZOOM } from "./page_harness";

const browser = useBrowser();
const onPage = <T>(url: string, body: string, run: (page: ScriptPage) => Promise<T>) =>
  openPage(browser(), url, body, run);

const NAMED = '<input id="name" aria-label="Your name" value="VornAI Daruv Bot">';
const OVERLAY = '<div style="position:fixed;inset:0;background:#fff;z-index:10">Loading…</div>';

interface Case {
  name: string;
  script: ScriptName;
  url?: string;
  body: string;
  value: unknown;
  // The ids the native clicks reach, in order.
  clicked: string[];
}

const cases: Case[] = [
  {
    name: "join answers 0 on a page that already shows hang up",
    script: "join",
    body: `<main>${NAMED}<button id="join">Join now</button><button id="hangup">Hang up</button></main>`,
    value: { action: 0, targets: [] },
    clicked: [],
  },
  {
    name: "join presses ask to join before join now on Meet",
    script: "join",
    body: `<main>${NAMED}<button id="join">Join now</button><button id="ask">Ask to join</button></main>`,
    value: { action: 3 },
    clicked: ["ask"],
  },
  {
    name: "join needs the bot's identity",
    script: "join",
    body: `<main><input id="name" aria-label="Your name" value="Someone"><button id="join">Join now</button></main>`,
    value: { action: 0, targets: [] },
    clicked: [],
  },
  {
    name: "join with the identity confirmed by the self name and no name field",
    script: "join",
    body: `<main><span data-self-name>VornAI Daruv Bot</span><button id="join">Join now</button></main>`,
    value: { action: 4 },
    clicked: ["join"],
  },
  {
    name: "join never presses a join link that leaves the tab or the meeting",
    script: "join",
    body: `<main>${NAMED}<a id="l1" href="${MEET}" target="_blank">Join now</a><a id="l2" href="${MEET}" download>Join now</a>
      <a id="l3" href="https://evil.vornai.localhost/abc-defg-hij">Join now</a><a id="l4" href="${MEET}#x">Join now</a></main>`,
    value: { action: 0, targets: [] },
    clicked: [],
  },
  {
    name: "join does not report a join button under an overlay",
    script: "join",
    body: `<main>${NAMED}<button id="join">Join now</button>${OVERLAY}</main>`,
    value: { action: 0, targets: [] },
    clicked: [],
  },
  {
    name: "join does not report a join button off-screen",
    script: "join",
    body: `<main>${NAMED}<button id="join" style="position:absolute;top:5000px">Join now</button></main>`,
    value: { action: 0, targets: [] },
    clicked: [],
  },
  {
    name: "join from the browser on Zoom",
    script: "join",
    url: ZOOM,
    body: `<div id="zmmtg-root">${NAMED}<button id="join">Join meeting</button><a id="browser" href="${ZOOM}" onclick="event.preventDefault()">Join from your browser</a></div>`,
    value: { action: 2 },
    clicked: ["browser"],
  },
  {
    name: "a participant tile named join now is never the join control",
    script: "join",
    body: `<main>${NAMED}<div id="tile" role="button" data-participant-id="p1">Join now</div></main>`,
    value: { action: 0, targets: [] },
    clicked: [],
  },
  {
    name: "prejoin on Zoom answers mute and stop video and types nothing when the name is set",
    script: "prejoin",
    url: ZOOM,
    body: `<div id="zmmtg-root">${NAMED}<button id="mute">Mute</button><div role="button" id="role">Stop Video</div>
      <button id="video">Stop Video</button></div>`,
    value: { ok: true },
    clicked: ["mute", "video"],
  },
  {
    name: "leave without leave names answers false",
    script: "leave",
    body: `<main><button id="other">Present now</button></main>`,
    value: { action: false, targets: [] },
    clicked: [],
  },
  {
    name: "a participant tile named Leave meeting is never the leave target",
    script: "leave",
    body: `<main><div id="tile" role="button" data-participant-id="p1">Leave meeting</div>
      <div id="tile2" role="button" aria-label="Participant Leave call">x</div><button id="leave">Leave call</button></main>`,
    value: { action: true },
    clicked: ["leave"],
  },
  {
    name: "leave reads no placeholder",
    script: "leave",
    body: `<main><button id="leave" placeholder="Leave call"></button></main>`,
    value: { action: false, targets: [] },
    clicked: [],
  },
  {
    name: "a page of another provider is left alone",
    script: "leave",
    body: `<div data-vornai-provider="teams"><button id="leave">Leave call</button></div>`,
    value: { action: false, targets: [] },
    clicked: [],
  },
];

describe("acting scripts with native clicks", () => {
  it.each(cases)("$name", async ({ script, url, body, value, clicked }) => {
    await onPage(url ?? MEET, body, async (page) => {
      const answer = (await page.runWithClicks(script)) as Record<string, unknown>;
      expect(answer).toMatchObject(value as object);
      expect((answer.targets as unknown[]).length).toBe(clicked.length);
      const clicks = await page.clicks(clicked.length);
      expect(clicks).toEqual(clicked.map((id) => ({ id, trusted: true })));
      if (script === "prejoin") expect(await page.inputs()).toEqual([]);
    });
  });

  it("prejoin types the bot's name through the field's own setter with input and change events", async () => {
    await onPage(MEET, `<main><input id="name" placeholder="Your name" value="x"><button id="cam">Turn off camera</button></main>`,
      async (page) => {
        const answer = await page.runWithClicks("prejoin");
        expect(answer).toMatchObject({ ok: true });
        expect(await page.inputs()).toEqual([
          { type: "input", id: "name", value: "VornAI Daruv Bot" },
          { type: "change", id: "name", value: "VornAI Daruv Bot" },
        ]);
        expect(await page.clicks(1)).toEqual([{ id: "cam", trusted: true }]);
      });
  });

  // The world is the document's one named world, so what a script leaves there the next run sees. The probe's held
  // permission statuses are the one thing kept on purpose: they are read live and hold no answer of their own.
  it("the scripts keep nothing in their world between runs but the probe's permission statuses", async () => {
    await onPage(MEET, `<main>${NAMED}<button id="ask">Ask to join</button></main>`, async (page) => {
      const held = "__vornaiPermissionStatuses";
      const globals = `Object.getOwnPropertyNames(globalThis).filter((n) => n !== "${held}").sort().join()`;
      const before = await page.evaluate(globals);
      const first = await page.runWithClicks("join");
      for (const name of ["probe", "prejoin", "leave"] as const) await page.runWithClicks(name);
      expect(await page.runWithClicks("join")).toEqual(first);
      expect(await page.evaluate(globals)).toBe(before);
      expect(
        await page.evaluate(
          `Object.values(globalThis.${held} ?? {}).every((status) => status instanceof PermissionStatus)`,
        ),
      ).toBe(true);
    });
  });
});

// A press sent before the document's first paint may be lost (a busy machine paints a page some hundred milliseconds
// after the probe saw it loaded). A render-blocking script that comes late holds the paint here while the scripts
// already see their controls; the page notes whether it had painted at each press.
describe("acting scripts on a page that has not painted yet", () => {
  const HELD_MS = 1500;
  const PRESSES = `<script>
    window.__paintedAtPress = [];
    document.addEventListener("mousedown", () => __paintedAtPress.push(performance.getEntriesByType("paint").length > 0), true);
  </script>`;
  const held: { script: ScriptName; url?: string; body: string; clicked: string[] }[] = [
    { script: "prejoin", url: ZOOM, body: `<div id="zmmtg-root">${NAMED}<button id="mute">Mute</button></div>`,
      clicked: ["mute"] },
    { script: "join", body: `<main>${NAMED}<button id="ask">Ask to join</button></main>`, clicked: ["ask"] },
    { script: "leave", body: `<main><button id="leave">Leave call</button></main>`, clicked: ["leave"] },
  ];
  it.each(held)("$script presses once the page has painted", async ({ script, url, body, clicked }) => {
    const served = (address: string): Served =>
      new URL(address).pathname === "/held.js"
        ? { status: 200, contentType: "text/javascript", body: "", delayMs: HELD_MS }
        : { status: 200, contentType: "text/html; charset=utf-8",
            body: html(body + PRESSES, '<script async blocking="render" src="/held.js"></script>') };
    const page = await ScriptPage.open(browser(), url ?? MEET, served, "domcontentloaded");
    try {
      expect(await page.evaluate('performance.getEntriesByType("paint").length')).toBe(0);
      await page.runWithClicks(script);
      expect(await page.clicks(clicked.length)).toEqual(clicked.map((id) => ({ id, trusted: true })));
      expect(await page.page.evaluate("__paintedAtPress")).toEqual(clicked.map(() => true));
    } finally {
      await page.close();
    }
  });
});

describe("acting scripts clicking for themselves", () => {
  const alone: { script: ScriptName; url?: string; body: string; value: unknown; clicked: string[] }[] = [
    { script: "join", body: `<main>${NAMED}<button id="ask">Ask to join</button></main>`, value: 3, clicked: ["ask"] },
    { script: "join", body: `<main><button id="join">Join now</button></main>`, value: 0, clicked: [] },
    { script: "leave", body: `<main><button id="leave">Leave call</button></main>`, value: true, clicked: ["leave"] },
    { script: "leave", body: `<main><button>Present</button></main>`, value: false, clicked: [] },
    {
      script: "prejoin",
      url: ZOOM,
      body: `<div id="zmmtg-root">${NAMED}<button id="mute">Mute</button></div>`,
      value: true,
      clicked: ["mute"],
    },
    { script: "prejoin", url: ZOOM, body: `<p>nothing here</p>`, value: false, clicked: [] },
  ];
  it.each(alone)("$script answers $value", async ({ script, url, body, value, clicked }) => {
    await onPage(url ?? MEET, body, async (page) => {
      expect(await page.runAlone(script)).toEqual(value);
      expect(await page.clicks(clicked.length)).toEqual(clicked.map((id) => ({ id, trusted: false })));
    });
  });
});
