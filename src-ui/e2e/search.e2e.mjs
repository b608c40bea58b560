// The workspace search and the saved questions in chromium against the stand-in: typing in the top bar opens the
// search with a request only once the typing pauses, a hit opens the note at its segment, and in the live view's
// question pane questions are saved, reordered with their versions, sent and deleted.
import { createBrowserSuite, expect, liveAssistantStorage, startRecordingOnRecordPage } from "./support.mjs";

const { test, run } = createBrowserSuite();
const WAIT = { timeout: 60_000 };
const hex = (value, width) => value.toString(16).padStart(width, "0");
const segmentId = (index) => `019a2b3d-0001-7${hex(index >> 12, 3)}-8${hex(index & 0xfff, 3)}-${String(index).padStart(12, "0")}`;
const STORAGE = liveAssistantStorage({ translation: false, summary: false, questions: true });

// What the page sent, with the bodies the stand-in's log leaves out.
function sentBodies(page, method, path) {
  const bodies = [];
  page.on("request", (request) => {
    if (request.method() === method && new URL(request.url()).pathname === path) bodies.push(JSON.parse(request.postData() ?? "null"));
  });
  return bodies;
}

test("typing in the top bar searches only after the pause, and a hit opens the note at its segment", async ({ open }) => {
  const page = await open("#page=home");
  const searches = sentBodies(page, "POST", "/api/v1/global-search");
  // When each text stood in the box, by the page's own clock: a busy machine may space the keys out past the pause
  // after which a search goes, and then the text typed so far is searched by right.
  await page.evaluate(() => {
    window.__vornaiTyped = [];
    document.addEventListener("input", (event) => window.__vornaiTyped.push({ at: performance.now(), text: event.target.value }), true);
  });
  await page.getByRole("searchbox", { name: "会議ノートを検索" }).pressSequentially("見積もりの前提", { delay: 40 });
  const region = page.getByRole("region", { name: "VornAI Daruv全体で検索" });
  await region.waitFor(WAIT);
  await region.getByText("結果が多いため、先頭100件を表示しています。").waitFor(WAIT);
  expect(JSON.stringify(searches.at(-1)) === JSON.stringify({ query: "見積もりの前提", limit: 100 }), "the last key's text is searched", searches);
  const typed = await page.evaluate(() => window.__vornaiTyped);
  for (const { query } of searches.slice(0, -1)) {
    const at = typed.findLastIndex((entry) => entry.text.trim() === query);
    const pause = at >= 0 && at + 1 < typed.length ? typed[at + 1].at - typed[at].at : 0;
    expect(pause >= 180, `"${query}" was searched only after a pause of 180 ms`, { searches, typed });
  }
  expect(page.url().endsWith("#page=search"), "the search page's fragment", page.url());

  // The last of the 100 hits lies on the note's third page, which the jump has to load first.
  const hits = region.getByRole("button", { name: "週次定例を開く" });
  expect((await hits.count()) === 100, "one button per shown hit", await hits.count());
  await hits.last().click();
  await page.waitForFunction((id) => document.activeElement?.id === `transcript-segment-${id}`, segmentId(496), WAIT);
  const hash = new URLSearchParams(new URL(page.url()).hash.slice(1));
  expect(hash.get("tab") === "transcript" && hash.get("segment") === segmentId(496) && hash.get("sequence") === "496", "the note's fragment", page.url());

  await page.getByRole("searchbox", { name: "会議ノートを検索" }).fill("佐藤 花子");
  await region.getByText("佐藤 花子", { exact: true }).waitFor(WAIT);
  expect((await region.getByRole("button", { name: /開く$/ }).count()) === 0, "a participant has no open button");
  await region.getByRole("button", { name: "検索語を消す" }).click();
  await region.getByText("検索語を入力してください。").waitFor(WAIT);
  const field = await page.getByRole("searchbox", { name: "会議ノートを検索" }).inputValue();
  expect(field === "", "the top bar's query is emptied too", field);
});

test("saved questions are saved, reordered with their versions, sent and deleted from the question pane", async ({ open, core }) => {
  const { page, live } = await startRecordingOnRecordPage(open, STORAGE);
  const reorders = sentBodies(page, "PUT", "/api/v1/saved-questions/reorder");
  await live.getByRole("tab", { name: "AIに質問" }).click();
  await live.getByText(/確定した発言 [1-9]\d*件だけを根拠に回答します。/).waitFor(WAIT);
  const saved = live.getByRole("region", { name: "保存した質問" });
  await saved.locator("summary").click();
  await saved.locator("summary", { hasText: "保存した質問 0" }).waitFor(WAIT);

  const field = live.getByRole("textbox", { name: "質問" });
  for (const question of ["価格はどうなりましたか？", "次回の日程は？"]) {
    await field.fill(question);
    await saved.getByRole("button", { name: "この質問を保存" }).click();
    await saved.getByText(question, { exact: true }).first().waitFor(WAIT);
  }
  await saved.locator("summary", { hasText: "保存した質問 2" }).waitFor(WAIT);
  expect(await saved.getByRole("button", { name: "価格はどうなりましたか？を上へ" }).isDisabled(), "the first offers no way up");

  await saved.getByRole("button", { name: "次回の日程は？を上へ" }).click();
  await page.waitForFunction(() => document.querySelector(".pv-saved-question-list li strong")?.textContent === "次回の日程は？", null, WAIT);
  const ids = await saved.locator("[data-saved-question]").evaluateAll((items) => items.map((item) => item.getAttribute("data-saved-question")));
  expect(reorders.length === 1, "one reorder", reorders);
  expect(
    JSON.stringify(reorders[0]) === JSON.stringify({ items: [{ saved_question_id: ids[0], expected_version: 1 }, { saved_question_id: ids[1], expected_version: 1 }], change_reason: "保存質問を並べ替え" }),
    "the whole order with each version",
    reorders,
  );
  // The answer raised both versions; moving back sends the raised ones.
  await saved.getByRole("button", { name: "次回の日程は？を下へ" }).click();
  await page.waitForFunction(() => document.querySelector(".pv-saved-question-list li strong")?.textContent === "価格はどうなりましたか？", null, WAIT);
  expect(reorders.length === 2 && reorders[1].items.every((item) => item.expected_version === 2), "the raised versions", reorders);

  await saved.locator("li", { hasText: "価格はどうなりましたか？" }).getByRole("button", { name: "この質問を送信" }).click();
  await live.getByRole("button", { name: /^根拠 / }).first().waitFor(WAIT);
  const asked = (await core.control.requests()).filter((entry) => entry.path === "/api/v1/meeting-assistant/answer");
  expect(asked.length === 1, "the saved question was asked at once", asked);
  expect((await field.inputValue()) === "価格はどうなりましたか？", "the sent question stands in the field");

  await saved.getByRole("button", { name: "次回の日程は？を削除" }).click();
  const dialog = live.getByRole("dialog", { name: "保存した質問を削除しますか？" });
  await dialog.getByRole("button", { name: "削除" }).click();
  await live.getByText("「次回の日程は？」を削除しました。").waitFor(WAIT);
  await saved.locator("summary", { hasText: "保存した質問 1" }).waitFor(WAIT);
  const removed = (await core.control.requests()).filter((entry) => entry.method === "DELETE");
  expect(removed.length === 1 && removed[0].status === 200 && removed[0].body_keys.join() === "expected_version,change_reason", "one delete with its body", removed);
});

await run();
