// The note's proposals and shares in chromium against the stand-in: an approval makes a new revision and resolves
// its comment, the share drawer's four steps with Escape and the focus given back, a package downloaded and then
// checked on the transfer page, and a received expired package showing only its expiry.
import { readFileSync } from "node:fs";
import { request } from "node:http";
import { createBrowserSuite, expect, ORIGIN } from "./support.mjs";

const { test, run } = createBrowserSuite();
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const REVISION = "019a2b3e-0001-7000-8000-000000000001";
const EXPIRED_SHARE = "019a2b3c-e000-7a00-8b00-000000000002";
const REVIEW = `#page=note&meeting=${MEETING}&tab=review`;
const LONG = 45_000;

// A package file as another computer would hand it over: bytes from the stand-in's control side.
function receivedFile(shareId) {
  return new Promise((resolve, reject) => {
    const sent = request(`${ORIGIN}/__control/review-package/${shareId}`, { agent: false }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => (response.statusCode === 200 ? resolve(Buffer.concat(chunks)) : reject(new Error(`control answered ${response.statusCode}`))));
    });
    sent.on("error", reject);
    sent.end();
  });
}

test("approving a proposal makes a new revision and resolves the linked comment", async ({ open }) => {
  const page = await open(REVIEW);
  const panel = page.locator("#note-panel-review");
  const linked = panel.locator("article").filter({ hasText: "この発言の数値を確認してください。" });
  await linked.waitFor({ timeout: LONG });
  await panel.getByRole("button", { name: "反映…" }).click();
  const dialog = page.getByRole("alertdialog", { name: "修正案を反映しますか？" });
  // The outcome stands in the live summary only until the new revision rebuilds the panel, which on a busy machine
  // came before a poll for the text: an observer sees each change as it is made.
  await page.evaluate(() => {
    new MutationObserver((_changes, observer) => {
      if (!document.querySelector("#note-panel-review")?.textContent?.includes("修正案を反映しました。新しい版を作成しました。")) return;
      window.__vornaiAppliedSeen = true;
      observer.disconnect();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await dialog.getByRole("button", { name: "反映する" }).click();
  await page.waitForFunction(() => window.__vornaiAppliedSeen === true, null, { timeout: LONG });
  await linked.waitFor({ state: "detached", timeout: LONG });
  const revision = await page.evaluate(async (path) => (await (await fetch(path, { credentials: "same-origin" })).json()).revision_id, `/api/v1/meetings/${MEETING}`);
  expect(typeof revision === "string" && revision !== REVISION, "a new revision is current", revision);
  await panel.getByRole("button", { name: "解決済" }).click();
  await linked.waitFor({ timeout: LONG });
});

test("the share drawer goes through its four steps, closes with Escape and gives the focus back", async ({ open }) => {
  const page = await open(REVIEW);
  const panel = page.locator("#note-panel-review");
  const opener = panel.getByRole("button", { name: "共有を作成" });
  await opener.click();
  const drawer = page.getByRole("dialog", { name: "会議データを送る準備" });
  await drawer.waitFor({ timeout: LONG });
  const focused = await page.evaluate(() => document.activeElement?.textContent);
  expect(focused === "閉じる", "the drawer focuses its first control", focused);
  await page.keyboard.press("Escape");
  await drawer.waitFor({ state: "detached", timeout: LONG });
  await page.waitForFunction(() => document.activeElement?.textContent === "共有を作成", null, { timeout: LONG });

  await opener.click();
  await drawer.getByLabel("発言範囲を選択").check();
  await drawer.getByLabel("開始の発言番号").fill("10");
  await drawer.getByLabel("終了の発言番号").fill("19");
  await drawer.getByRole("button", { name: "内容を確認" }).click();
  await drawer.getByText("発言10件・", { exact: false }).waitFor({ timeout: LONG });
  await drawer.getByRole("button", { name: "次へ" }).click();
  await drawer.getByLabel("30日後").check();
  await drawer.getByRole("button", { name: "次へ" }).click();
  await drawer.getByText("選択した範囲（発言範囲1件・議事録0件）").waitFor({ timeout: LONG });
  await drawer.getByRole("button", { name: "送る準備を作成" }).click();
  await drawer.waitFor({ state: "detached", timeout: LONG });
  await panel.getByText("共有を作成しました。期限が切れると新しいアクセスはできなくなります。").waitFor({ timeout: LONG });
  const rows = panel.getByRole("table").locator("tbody tr");
  await rows.first().getByText("選択した範囲（発言範囲1件・議事録0件）").waitFor({ timeout: LONG });
  const count = await rows.count();
  expect(count === 4, "the new share heads the three of the fixture", count);
});

test("a package downloads and checks out on the transfer page without being imported", async ({ open }) => {
  const page = await open(REVIEW);
  const panel = page.locator("#note-panel-review");
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: LONG }), panel.getByRole("button", { name: "パッケージ" }).click()]);
  const name = download.suggestedFilename();
  expect(/^vornai-review-package-[0-9a-f-]+\.zip$/.test(name), "the local core's file name", name);
  await panel.getByText("共有パッケージを準備しました。ダウンロードを開始します。").waitFor({ timeout: LONG });
  const file = readFileSync(await download.path());

  const transfer = await open("#page=upload");
  const card = transfer.getByRole("region", { name: "受け取った会議データを確認" });
  await card.waitFor({ timeout: LONG });
  await card.locator("input[type=file]").setInputFiles({ name, mimeType: "application/zip", buffer: file });
  await card.getByText("含まれます（共有ファイル作成時の内容）").waitFor({ timeout: LONG });
  await card.getByText("レビュー参加").waitFor({ timeout: LONG });
  await card.getByText("含まれます（作成時に明示指定）").waitFor({ timeout: LONG });
});

test("a received expired package shows only its expiry, and a broken one its failure", async ({ open }) => {
  const page = await open("#page=upload");
  const card = page.getByRole("region", { name: "受け取った会議データを確認" });
  await card.waitFor({ timeout: LONG });
  const input = card.locator("input[type=file]");
  await input.setInputFiles({ name: "expired.zip", mimeType: "application/zip", buffer: await receivedFile(EXPIRED_SHARE) });
  await card.getByText("この共有ファイルは期限切れです。内容は表示していません。", { exact: true }).first().waitFor({ timeout: LONG });
  const shown = await card.locator("dl").count();
  expect(shown === 0, "nothing of the expired package's content shows", shown);
  await input.setInputFiles({ name: "broken.zip", mimeType: "application/zip", buffer: Buffer.from("PK not a package") });
  await card.getByText("共有ファイルの内容を確認できませんでした。内容は表示していません。", { exact: true }).waitFor({ timeout: LONG });
});

await run();
