import { describe, expect, it } from "vitest";
import { bitsOf, html, MEET, onPage, ScriptPage, TEAMS, useBrowser, ZOOM } from "./page_harness";

const browser = useBrowser();

function probeOn(url: string, body: string) {
  return onPage(browser(), url, body, async (page) => {
    const answer = await page.probe();
    return { ...answer, set: bitsOf(answer.bits) };
  });
}

const LEAVE = '<button id="leave">Leave call</button>';
const ASK = '<button id="ask">Ask to join</button>';

interface Case {
  name: string;
  url?: string;
  body: string;
  variant: number;
  has?: number[];
  lacks?: number[];
}

const cases: Case[] = [
  {
    name: "a chat message or caption saying the meeting ended sets no bit",
    body: `<main>${LEAVE}<div role="log" aria-live="polite"><p>meeting has ended</p></div>
      <div role="status"><div data-chat-message>meeting has ended</div><span class="Caption-line">you left the call</span></div>
      <p>meeting has ended</p></main>`,
    variant: 2,
    has: [22, 26],
    lacks: [13],
  },
  {
    name: "the provider's own status surface saying so sets bit 13",
    body: `<main>${LEAVE}<div role="status">The meeting has ended</div></main>`,
    variant: 2,
    has: [13],
  },
  {
    name: "waiting room in a tile with a participant or user id does not count",
    body: `<main>${ASK}<div role="status"><div data-participant-id="p1">Waiting Room Fan</div>
      <div data-user-id="u1"><span>waiting room</span></div></div></main>`,
    variant: 2,
    has: [1, 6],
    lacks: [9],
  },
  {
    name: "another provider's root gives nothing",
    body: `<div data-vornai-provider="zoom"><button>Join now</button><div role="status">waiting room</div></div>`,
    variant: 0,
  },
  {
    name: "a root declaring web-client on the Meet host gives nothing",
    body: `<div data-vornai-provider="google-meet" data-vornai-provider-variant="web-client">${ASK}</div>`,
    variant: 0,
  },
  {
    name: "an unrecognised page gives nothing",
    body: `<main><p>Welcome</p><button>Something else</button></main>`,
    variant: 0,
  },
  {
    name: "a Meet page with a name field is consumer",
    body: `<main><input id="name" aria-label="Your name">${ASK}</main>`,
    variant: 1,
    has: [0, 1, 6, 35],
    lacks: [4, 21],
  },
  {
    name: "a Meet page without a name field is workspace",
    body: `<main>${ASK}</main>`,
    variant: 2,
    has: [1, 6],
    lacks: [35],
  },
  {
    name: "a declared variant holds without a name field",
    body: `<div data-vornai-provider="google-meet" data-vornai-provider-variant="consumer"><p>hello</p></div>`,
    variant: 1,
    has: [0, 21],
  },
  {
    name: "the name filled with the bot's name sets bits 1, 4 and 35",
    body: `<main><input id="name" placeholder="Your name" value="VornAI Daruv Bot"><button>Join now</button></main>`,
    variant: 1,
    has: [1, 4, 5, 35],
    lacks: [21],
  },
  {
    name: "join now links that leave the tab or the meeting are no join control",
    body: `<main>${LEAVE}
      <a href="${MEET}" target="_blank">Join now</a>
      <a href="${MEET}" download>Join now</a>
      <a href="https://evil.vornai.localhost/abc-defg-hij">Join now</a>
      <a href="${MEET}#join">Join now</a>
      <a href="#">Join now</a></main>`,
    variant: 2,
    lacks: [1, 5],
  },
  {
    name: "a join now link that stays on the meeting counts",
    body: `<main><a href="${MEET}?x=1" target="_self">Join now</a></main>`,
    variant: 2,
    has: [1, 5],
  },
  {
    name: "waiting for the host to start sets bits 9 and 11",
    url: ZOOM,
    body: `<div id="zmmtg-root"><div role="alert">Please wait, waiting for the host to start this meeting.</div></div>`,
    variant: 3,
    has: [9, 11],
  },
  {
    name: "a status text alone gives the provider's default variant",
    url: TEAMS,
    body: `<div id="app-mount"><div data-tid="lobby-screen">Someone will let you in soon</div></div>`,
    variant: 4,
    has: [9, 21],
  },
  {
    name: "the typed name in a self-name element confirms the identity",
    body: `<main>${ASK}<span data-self-name>VornAI Daruv Bot</span></main>`,
    variant: 2,
    has: [4],
  },
  {
    name: "the contract's confirmed attribute confirms with the contract's label",
    body: `<main>${ASK}<span data-vornai-bot-identity="confirmed">VornAI Voice Bot</span></main>`,
    variant: 2,
    has: [4],
  },
  {
    name: "a self-name element with the contract's label does not confirm",
    body: `<main>${ASK}<span data-self-name>vornai voice bot</span>
      <span data-tid="prejoin-display-name">Someone Else</span></main>`,
    variant: 2,
    lacks: [4],
  },
  {
    name: "a hidden or user-content identity does not confirm",
    body: `<main>${ASK}<span data-self-name hidden>VornAI Daruv Bot</span>
      <div data-vornai-user-content><span data-self-name>VornAI Daruv Bot</span></div>
      <span data-self-name style="visibility:hidden">VornAI Daruv Bot</span></main>`,
    variant: 2,
    lacks: [4],
  },
  {
    name: "a participant tile named Leave meeting is no leave control",
    body: `<main>${ASK}<div role="button" data-participant-id="p7">Leave call</div>
      <button aria-label="Participant: Leave call">Leave call</button></main>`,
    variant: 2,
    lacks: [22, 26],
  },
  {
    name: "a Zoom meeting path that merely starts like sso is no sign-in page",
    url: "https://zoom.vornai.localhost/my/ssomeone",
    body: `<div id="zmmtg-root"><button>Join meeting</button></div>`,
    variant: 3,
    has: [5],
    lacks: [16],
  },
  {
    name: "the Zoom host's /signin path is a sign-in page",
    url: "https://zoom.vornai.localhost/signin",
    body: `<form><input aria-label="Email"></form>`,
    variant: 6,
    has: [16],
  },
  {
    name: "the Google sign-in host is a sign-in page and shows choose an account",
    url: "https://accounts.vornai.localhost/v3/signin",
    body: `<div role="dialog">Choose an account</div>`,
    variant: 5,
    has: [15, 16],
  },
  {
    name: "dialogs give the prompt bits",
    url: TEAMS,
    body: `<div id="app-mount"><div role="dialog">Accept the Terms of Service and recording consent</div></div>`,
    variant: 4,
    has: [19, 20],
  },
  {
    name: "controls that show camera and microphone off, and an active media element",
    body: `<main>${LEAVE}<button>Turn on camera</button><button aria-label="Turn on microphone"></button>
      <div data-vornai-media-session="active"></div><div data-is-self="true"></div></main>`,
    variant: 2,
    has: [2, 3, 21, 22, 23, 24, 26],
  },
  {
    name: "hidden, disabled and pointer-less controls do not count",
    body: `<main><button disabled>Ask to join</button><button aria-disabled="true">Ask to join</button>
      <div style="display:none"><button>Ask to join</button></div><button style="pointer-events:none">Ask to join</button>
      <div style="opacity:0"><button>Ask to join</button></div><button aria-hidden="true">Ask to join</button>
      ${LEAVE}</main>`,
    variant: 2,
    lacks: [6],
  },
];

describe("page probe", () => {
  it.each(cases)("$name", async ({ url, body, variant, has = [], lacks = [] }) => {
    const answer = await probeOn(url ?? MEET, body);
    expect(answer.variant).toBe(variant);
    expect(answer.href).toBe(url ?? MEET);
    if (variant === 0) expect(answer.bits).toBe(0);
    for (const bit of has) expect(answer.set).toContain(bit);
    for (const bit of lacks) expect(answer.set).not.toContain(bit);
    expect(answer.set.includes(22)).toBe(answer.set.includes(26));
    if (variant !== 0) expect(answer.set.includes(21)).toBe(!answer.set.includes(1));
    expect(answer.bits).toBeLessThan(2 ** 36);
  });

  it("gives equal answers twice and after the page changed its own globals", async () => {
    const page = await ScriptPage.open(browser(), MEET, html(`<main>${ASK}<input aria-label="Your name"></main>`));
    try {
      const first = await page.probe();
      expect(await page.probe()).toEqual(first);
      await page.page.evaluate(() => {
        const w = window as unknown as Record<string, unknown>;
        w.getComputedStyle = () => ({ display: "none" });
        w.Map = function () { throw new Error("no"); };
        Element.prototype.querySelectorAll = () => { throw new Error("no"); };
        Object.defineProperty(navigator, "onLine", { get: () => false });
      });
      expect(await page.probe()).toEqual(first);
    } finally {
      await page.close();
    }
  });

  it("follows the camera permission through many probes of one document", async () => {
    const page = await ScriptPage.open(browser(), MEET, html(`<main>${ASK}</main>`));
    try {
      const own = await page.page.context().newCDPSession(page.page);
      const { targetInfo } = await own.send("Target.getTargetInfo");
      const control = await browser().newBrowserCDPSession();
      // The page's own status, held before the change, reports it once the browser has told the document.
      const set = async (setting: "denied" | "granted") => {
        const held = await page.page.evaluateHandle(async () => {
          const status = await navigator.permissions.query({ name: "camera" as PermissionName });
          return { changed: new Promise((resolve) => { status.onchange = resolve; }) };
        });
        await control.send("Browser.setPermission", {
          permission: { name: "camera" }, setting, origin: new URL(MEET).origin,
          browserContextId: targetInfo.browserContextId,
        });
        await held.evaluate((waiter) => waiter.changed);
      };
      expect(bitsOf((await page.probe()).bits)).not.toContain(2);
      await set("denied");
      expect(bitsOf((await page.probe()).bits)).toContain(2);
      expect(bitsOf((await page.probe()).bits)).toContain(2);
      await set("granted");
      expect(bitsOf((await page.probe()).bits)).not.toContain(2);
    } finally {
      await page.close();
    }
  });

  it("bounds its walks on a page with a huge status surface", async () => {
    const many = "<span>waiting</span>".repeat(20_000);
    const answer = await probeOn(MEET, `<main>${ASK}<div role="status">${many}<span>meeting has ended</span></div></main>`);
    expect(answer.set).toContain(6);
    // The ending words lie past the text-node bound.
    expect(answer.set).not.toContain(13);
  });
});
