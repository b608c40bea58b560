// The note's overview and translation tabs in chromium against the stand-in: the recorded audio's removal behind
// its checkbox, the minutes' localisation through the assistant's setup, a dictionary suggestion added with one
// request, and the stored translations grouped by speaker.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const VERIFIED = "019a2b3c-4001-7a00-8b00-000000000001";
const FINAL = "019a2b3c-4002-7a00-8b00-000000000002";
const LONG = 45_000;
const overview = (meeting) => `#page=note&meeting=${meeting}&tab=overview`;

test("the recorded audio is removed only with the checkbox, and the card then says it was removed", async ({ open, core }) => {
  const page = await open(overview(VERIFIED));
  const card = page.getByRole("region", { name: "録音原本" });
  await card.getByRole("button", { name: "録音原本だけを削除" }).click();
  const dialog = page.getByRole("alertdialog", { name: "録音原本を削除しますか？" });
  const remove = dialog.getByRole("button", { name: "録音原本だけを削除" });
  expect(await remove.isDisabled(), "the removal waits for the checkbox");
  await dialog.getByRole("checkbox", { name: "文字起こしと議事録を残し、録音原本だけを削除することを確認しました" }).check();
  await remove.click();
  await card.getByText("録音原本は削除済みです。文字起こし・要約・議事録・ToDoは引き続き利用できます。").waitFor({ timeout: LONG });
  await page.getByText("録音原本だけを削除しました。文字起こしと議事録は残っています。").waitFor({ timeout: LONG });
  const posts = (await core.control.requests()).filter((entry) => entry.path.endsWith("/audio-retention/quarantine"));
  expect(posts.length === 1 && JSON.stringify(posts[0].body_keys) === JSON.stringify(["expected_version", "operation_id", "confirmation"]), "one removal", posts);
  const players = await page.locator("#meeting-audio").count();
  expect(players === 0, "no player without audio", players);
});

test("the localisation retry starts the assistant's setup first, then saves the Japanese note", async ({ open, core }) => {
  await core.control.assistant({ state: "idle", ready_after_reads: 1 });
  const page = await open(overview(FINAL));
  const card = page.getByRole("region", { name: "日本語の会議サマリー・決定事項・対応候補" });
  await card.getByRole("button", { name: "日本語化を再試行" }).click();
  await card.getByText("端末内AIの準備を開始しました。準備完了後に、もう一度このボタンを押してください。").waitFor({ timeout: LONG });
  await card.getByRole("button", { name: "準備状況を確認して再試行" }).click();
  // The reload that follows brings the localised detail, which has no card any more.
  await card.waitFor({ state: "detached", timeout: LONG });
  await page.getByText("議事録: 日本語（端末内AI）").waitFor({ timeout: LONG });
});

test("a dictionary suggestion is added with one request and leaves the list", async ({ open, core }) => {
  const page = await open(overview(VERIFIED));
  const card = page.getByRole("region", { name: "辞書への追加候補" });
  await card.getByText("ZetaLab").waitFor({ timeout: LONG });
  await card.getByRole("listitem").filter({ hasText: "ZetaLab" }).getByRole("button", { name: "辞書候補に追加" }).click();
  await page.getByText("用語「ZetaLab」を保存しました。").waitFor({ timeout: LONG });
  const left = await page.getByRole("listitem").filter({ hasText: "ZetaLab" }).count();
  expect(left === 0, "the added term is dismissed", left);
  const posts = (await core.control.requests()).filter((entry) => entry.method === "POST" && entry.path === "/api/v1/glossary");
  expect(posts.length === 1, "one create", posts);
});

test("the translation tab shows the stored translations of the chosen language, grouped by speaker", async ({ open }) => {
  const page = await open(`#page=note&meeting=${VERIFIED}&tab=translation`);
  const region = page.getByRole("region", { name: "Englishの保存済み翻訳" });
  await region.waitFor({ timeout: LONG });
  const articles = region.getByRole("article");
  const texts = await articles.allTextContents();
  expect(texts.length === 2 && texts[0].includes("話者1") && texts[0].includes("2発言") && texts[0].includes("Let me check the assumptions") && texts[1].includes("話者2"), "two groups", texts);
  await page.getByRole("combobox", { name: "保存済み翻訳の言語" }).selectOption("zh");
  await page.getByRole("region", { name: "中文の保存済み翻訳" }).waitFor({ timeout: LONG });
});

await run();
