// The dictionary page in chromium against the stand-in: a CSV import saved term by term in file order, the export
// of one category byte for byte (byte order mark, CR LF, a formula cell guarded), an edit and a confirmed delete
// each sending the version it read.
import { readFileSync } from "node:fs";
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const WAIT = { timeout: 30_000 };

function glossaryRequests(page) {
  const seen = [];
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith("/api/v1/glossary") || request.method() === "GET") return;
    seen.push({ method: request.method(), path: url.pathname + url.search, body: request.postData() ? JSON.parse(request.postData()) : null });
  });
  return seen;
}

test("a three-term CSV is saved in file order and the exported category reads back byte for byte", async ({ open }) => {
  const page = await open("#page=dictionary");
  const sent = glossaryRequests(page);
  await page.getByRole("heading", { name: "辞書", level: 1 }).waitFor(WAIT);
  await page.getByRole("columnheader", { name: "読み（全 5 件）" }).waitFor(WAIT);
  const csv = "\uFEFF正式表記,読み,カテゴリ,優先度,承認済み,別名\r\n=1+1,いこーるいち,person,0.9,はい,\"甲、乙\"\r\n\"山田, 太郎\",やまだたろう,person,,false,\r\n佐々木,ささき,person,0.2,1,\"\"\"ささ\"\"\"\r\n";
  await page.getByLabel("辞書のCSVファイル").setInputFiles({ name: "terms.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await page.getByText("3件を辞書へ保存しました。").waitFor(WAIT);
  const posts = sent.filter((entry) => entry.method === "POST").map((entry) => entry.body.canonical);
  expect(JSON.stringify(posts) === JSON.stringify(["=1+1", "山田, 太郎", "佐々木"]), "three creates in file order", posts);
  await page.getByRole("columnheader", { name: "読み（全 8 件）" }).waitFor(WAIT);

  await page.getByRole("combobox", { name: "カテゴリ" }).selectOption({ label: "人名" });
  await page.getByRole("combobox", { name: "並び順" }).selectOption({ label: "優先度順" });
  await page.getByRole("columnheader", { name: "読み（全 3 件）" }).waitFor(WAIT);
  const [download] = await Promise.all([page.waitForEvent("download", WAIT), page.getByRole("button", { name: "CSV書出し" }).click()]);
  expect(/^vornai-dictionary-\d{4}-\d{2}-\d{2}\.csv$/.test(download.suggestedFilename()), "the file name", download.suggestedFilename());
  await page.getByText("3件をCSVへ書き出しました。").waitFor(WAIT);
  const terms = await page.evaluate(async () => (await (await fetch("/api/v1/glossary", { credentials: "same-origin" })).json()).terms);
  const updated = (canonical) => terms.find((entry) => entry.canonical === canonical).updated_at;
  const expected =
    "\uFEFF" +
    [
      '"正式表記","読み","カテゴリ","優先度","承認済み","別名","よくある誤認識","更新日時"',
      `"'=1+1","いこーるいち","person","0.9","true","甲、乙","","${updated("=1+1")}"`,
      `"山田, 太郎","やまだたろう","person","0.5","false","","","${updated("山田, 太郎")}"`,
      `"佐々木","ささき","person","0.2","true","""ささ""","","${updated("佐々木")}"`,
    ].join("\r\n");
  const bytes = readFileSync(await download.path());
  expect(bytes.equals(Buffer.from(expected, "utf8")), "the exported bytes", { got: bytes.toString("utf8"), expected });
});

test("an edit sends the term's version and a confirmed delete removes it", async ({ open }) => {
  const page = await open("#page=dictionary");
  const sent = glossaryRequests(page);
  await page.getByRole("columnheader", { name: "読み（全 5 件）" }).waitFor(WAIT);
  await page.getByRole("button", { name: "議事録を編集" }).click();
  const drawer = page.getByRole("dialog", { name: "用語の編集" });
  await drawer.getByRole("textbox", { name: "別名（任意）" }).fill("ぎじろく\nミニッツ、議事メモ");
  await drawer.getByRole("combobox", { name: "優先補正" }).selectOption({ label: "高" });
  await drawer.getByRole("button", { name: "保存" }).click();
  await page.getByText("用語「議事録」を更新しました。").waitFor(WAIT);
  await drawer.waitFor({ state: "detached", ...WAIT });
  const patch = sent.find((entry) => entry.method === "PATCH");
  expect(patch.body.expected_version === 1 && JSON.stringify(patch.body.aliases) === JSON.stringify(["ぎじろく", "ミニッツ", "議事メモ"]) && patch.body.priority === 0.9, "the update", patch);

  const opener = page.getByRole("button", { name: "議事録を削除" });
  await opener.click();
  const dialog = page.getByRole("dialog", { name: "用語を削除しますか？" });
  await dialog.getByRole("button", { name: "キャンセル" }).waitFor(WAIT);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached", ...WAIT });
  expect(await opener.evaluate((button) => button === document.activeElement), "the focus is back on the delete button");
  await opener.click();
  await dialog.getByRole("button", { name: "削除" }).click();
  await page.getByText("用語「議事録」を削除しました。").waitFor(WAIT);
  await page.getByRole("columnheader", { name: "読み（全 4 件）" }).waitFor(WAIT);
  const removal = sent.find((entry) => entry.method === "DELETE");
  expect(/\?expected_version=2$/.test(removal.path), "the delete sends the updated version", removal);
});

await run();
