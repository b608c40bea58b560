// Meetings that arrive other than by recording, in chromium against the stand-in: an unfinished recording
// recovered after two confirmations, the record page's notice, an import whose answer is held back and settled
// after a reload through its receipt, a sequential import that stops at its first failure, and a calendar candidate
// that only prepares the record page.
import { request } from "node:http";
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
// Generous: the machines are shared with compilers.
const WAIT = { timeout: 30_000 };
const SAFE = "019a2b3c-4007-7a00-8b00-000000000007";
const PENDING_IMPORT = "vornai.vizez.pending-import.v1";

function control(method, path) {
  return new Promise((resolve, reject) => {
    const sent = request({ host: "127.0.0.1", port: 8765, path, method, agent: false }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve({ status: response.statusCode, json: text ? JSON.parse(text) : null }));
    });
    sent.on("error", reject);
    sent.end();
  });
}

async function until(probe, what) {
  for (const deadline = Date.now() + 30_000; Date.now() < deadline; await new Promise((resolve) => setTimeout(resolve, 200))) if (await probe()) return;
  throw new Error(`timed out waiting for ${what}`);
}

test("two confirmations, then one recover request and the success card", async ({ open, core }) => {
  const page = await open("#page=recovery");
  const card = page.locator(`[data-meeting="${SAFE}"]`);
  await card.waitFor(WAIT);
  const finish = card.getByRole("button", { name: "確認した範囲で原音を確定" });
  expect(await finish.isDisabled(), "the recover button waits for both confirmations");
  await card.getByLabel("確定済みの音声断片だけから原音を作り、録音途中の元データを保持することを確認しました").check();
  await card.getByRole("button", { name: "復旧内容を再確認" }).click();
  await card.getByLabel("復旧される範囲と、末尾が含まれない可能性を理解しました").check();
  await finish.click();
  await page.getByText("原音の復旧が完了しました").waitFor(WAIT);
  const recovers = (await core.control.requests()).filter((r) => r.method === "POST" && r.path.endsWith("/recover"));
  expect(recovers.length === 1 && recovers[0].path === `/api/v1/recordings/${SAFE}/recover`, "one recover request", recovers);
  // Each way into the recovered note ends with the focus on its target: the transcript's heading, or the player.
  const focused = () => page.evaluate(() => document.activeElement?.closest("#note-transcript, #meeting-audio")?.id + ":" + document.activeElement?.tagName);
  const selectedTab = () => page.locator("[role=tab][aria-selected=true]").textContent();
  await page.getByRole("button", { name: "復旧したノートを開く" }).click();
  await page.waitForFunction((id) => window.location.hash.includes(`meeting=${id}`), SAFE, WAIT);
  await until(async () => (await focused()) === "note-transcript:H2", "the transcript heading to hold the focus");
  expect((await selectedTab())?.trim() === "文字起こし", "the note opened on its transcript", await selectedTab());
  await page.evaluate(() => {
    window.history.replaceState(null, "", "#page=recovery");
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  });
  await page.getByRole("button", { name: "保存済み音声を確認" }).click();
  await until(async () => (await focused()) === "meeting-audio:SECTION", "the audio player to hold the focus");
  expect((await selectedTab())?.trim() === "概要", "the player opened on the overview", await selectedTab());
  return [page];
});

test("the record page notice, once closed, comes back when a candidate changes", async ({ open }) => {
  const page = await open("#page=record");
  const notice = page.getByText("中断された録音があります");
  await notice.waitFor(WAIT);
  await page.getByRole("button", { name: "中断された録音のお知らせを閉じる" }).click();
  await page.reload();
  await page.waitForSelector("[data-surface=main][data-session-state=ready]", WAIT);
  await page.getByRole("button", { name: /前回の録音を確認/ }).waitFor(WAIT);
  expect((await notice.count()) === 0, "a dismissed notice stays closed");
  expect((await control("POST", `/__control/recoveries/${SAFE}/version`)).status === 200, "the candidate changed");
  await page.reload();
  await notice.waitFor(WAIT);
  return [page];
});

test("an import committed while its answer is held is restored from its receipt after a reload", async ({ open, core, context }) => {
  // The imported meeting's FINAL starts at once, and its watch's notice may take the one notice slot right after the
  // restore's own: every notice the page shows is kept.
  await context.addInitScript(() => {
    const seen = (window.__notices = []);
    new MutationObserver(() => {
      for (const node of document.querySelectorAll("[role=status]")) {
        const text = node.textContent ?? "";
        if (text && seen.at(-1) !== text) seen.push(text);
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await core.control.faults([{ method: "POST", path: "/api/v1/meetings/import-file", kind: "commit_then_delay", delay_ms: 60_000, times: 1 }]);
  const page = await open("#page=upload");
  const wav = Buffer.concat([Buffer.from("RIFF"), Buffer.alloc(200_000, 3)]);
  await page.locator("#import-files").setInputFiles({ name: "持ち込み.wav", mimeType: "audio/wav", buffer: wav });
  await page.getByRole("button", { name: "1件をこの端末へ受け取る" }).click();
  await page.getByRole("progressbar", { name: "持ち込み.wav の送信" }).waitFor(WAIT);
  const operationId = await page.evaluate((key) => JSON.parse(window.localStorage.getItem(key) ?? "null")?.operationId, PENDING_IMPORT);
  expect(typeof operationId === "string", "the operation id was stored before the upload", operationId);
  await until(async () => (await control("GET", `/__control/imports/${operationId}`)).status === 200, "the stand-in to commit the import");
  const stored = (await control("GET", `/__control/imports/${operationId}`)).json;
  const { createHash } = await import("node:crypto");
  expect(stored.sha256 === createHash("sha256").update(wav).digest("hex"), "the stored file is the chosen one", stored);
  await page.reload();
  const restored = "前回の取り込みreceiptを確認し、保存済みのノートと原音を復元しました。";
  await page.waitForFunction((text) => window.__notices.some((notice) => notice.includes(text)), restored, WAIT);
  expect((await page.evaluate((key) => window.localStorage.getItem(key), PENDING_IMPORT)) === null, "the pending record is gone");
  const imports = (await core.control.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/meetings/import-file");
  expect(imports.length <= 1, "the file was never sent again", imports.length);
  return [page];
});

test("a sequential import stops at the first failure and never sends the later file", async ({ open, core }) => {
  await core.control.faults([
    { method: "POST", path: "/api/v1/meetings/import-file", kind: "answer", status: 400, body: { detail: { code: "import_request_invalid" } }, times: 1 },
  ]);
  const page = await open("#page=upload");
  const wav = (fill) => Buffer.concat([Buffer.from("RIFF"), Buffer.alloc(4_000, fill)]);
  await page.locator("#import-files").setInputFiles([
    { name: "一つ目.wav", mimeType: "audio/wav", buffer: wav(1) },
    { name: "二つ目.wav", mimeType: "audio/wav", buffer: wav(2) },
  ]);
  await page.getByRole("button", { name: "2件をこの端末へ受け取る" }).click();
  const status = (name) => page.locator(".pv-import-queue tr", { hasText: name }).getAttribute("data-row-status");
  await until(async () => (await status("一つ目.wav")) === "failed", "the first file to fail");
  // The run has ended once its button no longer says it is receiving; the second file is still only selected.
  await until(async () => (await page.getByText("会議データを受け取っています…").count()) === 0, "the run to end");
  expect((await status("二つ目.wav")) === "selected", "the later file waits", await status("二つ目.wav"));
  const imports = (await core.control.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/meetings/import-file");
  expect(imports.length === 1, "only the first file was sent", imports);
  return [page];
});

test("an .ics candidate prepares the record page and starts nothing", async ({ open, core }) => {
  const page = await open("#page=schedule");
  const ics = [
    "BEGIN:VCALENDAR",
    "BEGIN:VEVENT",
    "SUMMARY:顧客定例",
    "DTSTART:20301217T010000Z",
    "DTEND:20301217T020000Z",
    "LOCATION:https://meet.google.com/abc-defg-hij",
    "END:VEVENT",
    "END:VCALENDAR",
    "",
  ].join("\r\n");
  await page.locator("#calendar-file").setInputFiles({ name: "team.ics", mimeType: "text/calendar", buffer: Buffer.from(ics) });
  await page.getByText("会議リンクを検出").waitFor(WAIT);
  await page.getByRole("button", { name: "録音準備" }).click();
  await page.getByText("予定から録音準備を開きました").waitFor(WAIT);
  await page.waitForFunction(() => window.location.hash.startsWith("#page=record"), null, WAIT);
  expect((await page.locator("input[value='顧客定例']").count()) === 1, "the title was taken over");
  const starts = (await core.control.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/recordings");
  expect(starts.length === 0, "no recording started", starts);
  return [page];
});

// FINAL jobs stay queued here: a finished job's own notice would take the place of the import's.
await run({ knobs: { final_reads: 100_000 } });
