// The insights page in chromium against the stand-in: a tracker created on the demo transcripts with its counts and
// evidence that opens the note, the delete of every tracker, two tabs sharing one stored layout with a keyboard
// reorder and a lost update, the team workspace, and the CSV export with its guarded title cell.
import { readFileSync } from "node:fs";
import { createBrowserSuite, expect, ORIGIN } from "./support.mjs";

const { test, run } = createBrowserSuite();
const WORKSPACE = "019a2b3c-4d5e-7f60-8a1b-2c3d4e5f6a7b";
const LAYOUT = `vornai.vizez.insight-layout-preferences.v1.${WORKSPACE}.personal-owner-v1`;
const TRACKERS_ON = { [LAYOUT]: JSON.stringify({ schemaVersion: 1, recordVersion: 1, topicTrackerEnabled: true }) };
// Generous: the machines run this beside compilers.
const LONG = 45_000;
const wait = { timeout: LONG };

const variants = (body) => fetch(`${ORIGIN}/__control/insights-variants`, { method: "PUT", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
const shownCards = (page) => page.locator(".pv-insight-card").evaluateAll((cards) => cards.map((card) => card.getAttribute("data-card-id")));

async function waitForCards(page, first) {
  await page.waitForFunction((id) => document.querySelector(".pv-insight-card")?.getAttribute("data-card-id") === id, first, wait);
}

test("a tracker created on the demo transcripts counts them and its evidence opens the note there", async ({ open }) => {
  const page = await open("#page=insights", { storage: TRACKERS_ON });
  const card = page.getByRole("region", { name: "指定トピックの追跡" });
  await card.getByRole("button", { name: /^見積もり/, pressed: true }).waitFor(wait);
  await card.getByLabel("表示名").fill("資料の更新");
  await card.getByLabel("キーワード").fill("資料、更新");
  await card.getByRole("button", { name: "追跡を作成" }).click();
  await card.getByRole("button", { name: /^資料の更新/, pressed: true }).waitFor(wait);
  await card.getByText("根拠となる発言").waitFor(wait);
  // Every fifth line of the three transcripts says 資料を更新: 200 + 8 + 6 segments, two terms each.
  const counts = await card.locator(".pv-topic-tracker-counts dd").allTextContents();
  expect(JSON.stringify(counts) === JSON.stringify(["3件", "428回", "214件"]), "the counts", counts);
  await card.getByText("根拠は先頭100区間まで表示しています。").waitFor(wait);
  await card.getByRole("button", { name: "文字起こしへ" }).first().click();
  await page.waitForFunction(() => window.location.hash.includes("page=note"), null, wait);
  const params = new URLSearchParams((await page.evaluate(() => window.location.hash)).slice(1));
  const fragment = Object.fromEntries(params);
  expect(
    fragment.meeting === "019a2b3c-4001-7a00-8b00-000000000001" && fragment.tab === "transcript" && fragment.sequence === "2" && fragment.start_us === "8000000" && fragment.target === "transcript",
    "the note fragment of the first evidence",
    fragment,
  );
  await page.getByRole("tab", { name: "文字起こし", selected: true }).waitFor(wait);
});

test("deleting every tracker leaves no selection; an index being updated is said so", async ({ open }) => {
  await variants({ index: "updating" });
  const page = await open("#page=insights", { storage: TRACKERS_ON });
  const card = page.getByRole("region", { name: "指定トピックの追跡" });
  await card.getByText("文字起こし索引を更新中です。完了後に件数を再確認してください。").waitFor(wait);
  for (const name of ["見積もり", "納期リスク"]) {
    await card.getByRole("button", { name: new RegExp(`^${name}`), pressed: true }).waitFor(wait);
    await card.getByRole("button", { name: "削除", exact: true }).click();
    const dialog = card.getByRole("alertdialog");
    await dialog.getByText(`「${name}」を削除します。会議・文字起こし・原音は削除されません。`).waitFor(wait);
    await dialog.getByRole("button", { name: "削除する" }).click();
    await card.getByRole("button", { name: new RegExp(`^${name}`) }).waitFor({ state: "detached", timeout: LONG });
  }
  await card.getByText("追跡トピックはまだありません。").waitFor(wait);
  expect((await card.getByRole("button", { name: "編集" }).count()) === 0, "no tracker stays selected");
});

test("two tabs share the layout: a keyboard reorder is announced and followed, a lost update reloads with the conflict text", async ({ context, open }) => {
  const first = await open("#page=insights");
  const second = await context.newPage();
  await second.goto(`${ORIGIN}/#page=insights`);
  await second.waitForSelector("[data-surface=main][data-session-state=ready]", wait);
  await waitForCards(second, "processing-status");
  await first.getByRole("button", { name: "カードを並べ替え" }).click();
  const handle = first.getByRole("button", { name: "会議時間の推移をドラッグして並べ替え" });
  await handle.focus();
  await first.keyboard.press("Enter");
  await first.getByText("会議時間の推移をつかみました。上下キーで移動し、EnterまたはSpaceで解除できます。").waitFor(wait);
  await first.keyboard.press("ArrowUp");
  await first.getByText("会議時間の推移を上へ移動しました。").waitFor(wait);
  await waitForCards(first, "meeting-trend");
  // The other tab follows the stored layout.
  await waitForCards(second, "meeting-trend");

  // A record written behind the second tab's store, as a window whose event has not arrived yet would leave it.
  await second.evaluate((key) => {
    const record = JSON.parse(window.localStorage.getItem(key));
    window.localStorage.setItem(key, JSON.stringify({ ...record, recordVersion: record.recordVersion + 1, order: ["decisions"] }));
  }, LAYOUT);
  await waitForCards(first, "decisions");
  await second.getByRole("button", { name: "カードを並べ替え" }).click();
  await second.getByRole("region", { name: "会議時間の推移" }).getByRole("button", { name: "非表示" }).click();
  await second.getByText("別の画面で設定が更新されました。最新の設定を読み直しました。もう一度操作してください。").waitFor(wait);
  await waitForCards(second, "decisions");
  const cards = await shownCards(second);
  expect(cards.includes("meeting-trend"), "the refused hide changed nothing", cards);
});

test("a team workspace shows the default layout and the reason", async ({ open }) => {
  await variants({ workspace: "team" });
  const page = await open("#page=insights", { storage: { [LAYOUT]: JSON.stringify({ schemaVersion: 1, recordVersion: 1, order: ["decisions"] }) } });
  await page.getByText("チーム用の個人別表示設定はまだ利用できません。設定は変更せず表示しています。").waitFor(wait);
  await waitForCards(page, "processing-status");
  expect((await page.getByRole("button", { name: "カードを並べ替え" }).count()) === 0, "no customizing without a scope");
});

test("the CSV export holds the period's meetings with a BOM, CR LF and the guarded title cell", async ({ core, open }) => {
  await core.control.reset("insights");
  const page = await open("#page=insights");
  await page.getByText(/14件のノート/).waitFor(wait);
  const trend = await page.locator(".pv-insight-trend li").count();
  expect(trend === 12, "the last twelve of fourteen days", trend);
  const [download] = await Promise.all([page.waitForEvent("download", wait), page.getByRole("button", { name: "CSVエクスポート" }).click()]);
  expect(/^vornai-voice-insights-\d{4}-\d{2}-\d{2}\.csv$/.test(download.suggestedFilename()), "the file name", download.suggestedFilename());
  const text = readFileSync(await download.path(), "utf8");
  const lines = text.slice(1).split("\r\n");
  expect(text.startsWith("\uFEFF") && lines.length === 15 && !text.slice(1).replace(/\r\n/g, "").includes("\n"), "BOM, CR LF and fifteen rows", lines.length);
  expect(lines[0] === '"meeting_id","title","created_at","status","duration_seconds","review_required_count","audio_available"', "the header", lines[0]);
  const guarded = lines.find((line) => line.includes("HYPERLINK"));
  expect(guarded?.includes(`,"'=HYPERLINK(""https://example.invalid"") 予算",`), "the guarded title cell", guarded);
});

await run();
