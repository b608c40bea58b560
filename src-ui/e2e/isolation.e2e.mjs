// The suite's own ground: its tests share one browser context, so each must find nothing that the one before it left
// there, as a fresh context would start.
import { createBrowserSuite, expect, ORIGIN } from "./support.mjs";

const { test, run } = createBrowserSuite();

// What the first test leaves behind, each read back in the page as it stands for the next: [name, left, clean].
const LEFT = [
  ["a stored item", () => localStorage.getItem("left"), null],
  ["a tab's stored item", () => sessionStorage.getItem("left"), null],
  ["a cookie the page set", () => document.cookie.includes("left="), false],
  ["an init script's global", () => window.__left ?? null, null],
  ["the fake desktop host", () => typeof window.__VORNAI_DESKTOP__, "undefined"],
  ["a granted permission", async () => (await navigator.permissions.query({ name: "clipboard-read" })).state, "prompt"],
];

async function readLeft(page) {
  const seen = {};
  for (const [name, read] of LEFT) seen[name] = await page.evaluate(read);
  return seen;
}

test("a test leaves stored data, a cookie, an init script, a host and a permission behind", async ({ open, context, desktopHost }) => {
  await desktopHost({});
  await context.grantPermissions(["clipboard-read"], { origin: ORIGIN });
  await context.addInitScript(() => (window.__left = 1));
  const page = await open("#page=home");
  await page.evaluate(() => {
    localStorage.setItem("left", "1");
    sessionStorage.setItem("left", "1");
    document.cookie = "left=1";
  });
  const seen = await readLeft(page);
  const unchanged = LEFT.filter(([name, , clean]) => seen[name] === clean).map(([name]) => name);
  expect(unchanged.length === 0, "everything was left", unchanged);
});

test("the next test finds none of it, and no page of the one before", async ({ open, context }) => {
  const page = await open("#page=home");
  const seen = await readLeft(page);
  const kept = LEFT.filter(([name, , clean]) => seen[name] !== clean).map(([name]) => [name, seen[name]]);
  expect(kept.length === 0, "nothing was kept", kept);
  expect(context.pages().length === 1, "only this test's page", context.pages().length);
});

test("a test that installs a clock is told to take a context of its own", async ({ context }) => {
  let refusal = null;
  try {
    await context.clock.install();
  } catch (error) {
    refusal = error.message;
  }
  expect(/ownContext/.test(refusal ?? ""), "the shared context refuses a clock", refusal);
});

await run();
