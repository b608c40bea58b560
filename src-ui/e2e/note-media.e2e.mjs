// The note's exports and saved audio in chromium against the stand-in: a prepared file downloads under the local
// core's name, a refused answer downloads nothing, a pending draft blocks the export, and a transcript row's play
// button plays the WAV from its segment's start.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const OVERVIEW = `#page=note&meeting=${MEETING}&tab=overview`;
const LONG = 45_000;

async function waitFor(check, what) {
  const deadline = Date.now() + LONG;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test("a prepared export downloads under the local core's name", async ({ open }) => {
  const page = await open(OVERVIEW);
  const box = page.getByRole("region", { name: "オンデマンド書き出し" });
  await box.getByRole("button", { name: "この形式を準備して保存" }).waitFor({ timeout: LONG });
  const chosen = await box.getByRole("combobox", { name: "書き出し形式" }).inputValue();
  expect(chosen === "minutes", "minutes is the default choice", chosen);
  await box.getByRole("combobox", { name: "書き出し形式" }).selectOption("vtt");
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: LONG }), box.getByRole("button", { name: "この形式を準備して保存" }).click()]);
  const name = download.suggestedFilename();
  expect(name === `meeting-${MEETING}.vtt`, "the local core's file name", name);
  await box.getByText("準備完了（サイズ:").waitFor({ timeout: LONG });
});

test("an answer whose download address carries a query shows the failure and downloads nothing", async ({ open, core }) => {
  const path = `/api/v1/meetings/${MEETING}/exports/prepare`;
  const page = await open(OVERVIEW);
  const detail = await page.evaluate(async (id) => (await fetch(`/api/v1/meetings/${id}`)).json(), MEETING);
  await core.control.faults([
    {
      method: "POST",
      path,
      kind: "answer",
      status: 200,
      body: {
        meeting_id: MEETING,
        revision_id: detail.revision_id,
        export_format: "minutes",
        status: "ready",
        reused_existing: false,
        size_bytes: 10,
        sha256: "a".repeat(64),
        download_url: `/api/v1/meetings/${MEETING}/exports/minutes?x=1`,
        processing_route: "local",
      },
    },
  ]);
  let downloads = 0;
  page.on("download", () => (downloads += 1));
  const box = page.getByRole("region", { name: "オンデマンド書き出し" });
  await box.getByRole("button", { name: "この形式を準備して保存" }).click();
  await box.getByRole("alert").filter({ hasText: "書き出しの準備に失敗しました。もう一度お試しください。" }).waitFor({ timeout: LONG });
  const fetched = (await core.control.requests()).filter((entry) => entry.method === "GET" && entry.path.includes("/exports/"));
  expect(downloads === 0 && fetched.length === 0, "nothing was downloaded", { downloads, fetched });
});

test("one pending draft blocks the export", async ({ open }) => {
  const page = await open(OVERVIEW);
  await page.evaluate(async (id) => {
    const detail = await (await fetch(`/api/v1/meetings/${id}`)).json();
    const segment = detail.segments[0];
    const response = await fetch(`/api/v1/meetings/${id}/segments/${segment.segment_id}/draft`, {
      method: "PUT",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ expected_revision_id: detail.revision_id, expected_edit_version: segment.edit_version, after_text: "下書きの本文", change_reason: "文字起こしを自動保存" }),
    });
    if (!response.ok) throw new Error(`draft refused: ${response.status}`);
  }, MEETING);
  await page.reload();
  const box = page.getByRole("region", { name: "オンデマンド書き出し" });
  await box.getByText("下書きを版として保存してから書き出してください。").waitFor({ timeout: LONG });
  const disabled = await box.getByRole("button", { name: "この形式を準備して保存" }).isDisabled();
  expect(disabled, "the export button is disabled");
});

test("a transcript row's play button plays the saved audio from the segment's start", async ({ open }) => {
  const page = await open(`#page=note&meeting=${MEETING}&tab=transcript`);
  await page.locator("#meeting-audio audio").waitFor({ state: "attached", timeout: LONG });
  await page.getByRole("button", { name: /^00:00:04から再生/ }).first().click();
  const state = await waitFor(
    () =>
      page.evaluate(() => {
        const audio = document.querySelector("#meeting-audio audio");
        return audio && audio.currentTime >= 4 && !audio.paused ? { time: audio.currentTime } : null;
      }),
    "playback from 4 s",
  );
  expect(state.time >= 4, "the position is at or past the segment's start", state);
});

test("the audio sync card queues the recorded audio once, on the opt-in", async ({ open, core }) => {
  const page = await open(OVERVIEW);
  const card = page.getByRole("region", { name: "端末間の音声同期" });
  const button = card.getByRole("button", { name: "この会議の原音を送信待ちへ追加" });
  await button.waitFor({ timeout: LONG });
  expect(await button.isDisabled(), "nothing to send under the default policy");
  await card.getByRole("radio", { name: /この会議だけ必要時に同期/ }).check();
  await button.click();
  await card.getByRole("status").filter({ hasText: "送信待ちへ追加しました。" }).waitFor({ timeout: LONG });
  await card.getByRole("button", { name: "送信待ちへ追加済み" }).waitFor({ timeout: LONG });
  const posts = (await core.control.requests()).filter((entry) => entry.method === "POST" && entry.path.endsWith("/enqueue"));
  expect(posts.length === 1 && JSON.stringify(posts[0].body_keys) === JSON.stringify(["explicit_opt_in"]), "one enqueue", posts);
});

await run();
