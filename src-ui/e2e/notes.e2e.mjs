// The notes pages in chromium against the stand-in: search and tabs, paging the 1,000-segment note, the jump to a
// quoted segment, autosave with one PUT, the save as a revision, a conflict's saved text, and diff then restore.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const NOTE = `#page=note&meeting=${MEETING}&tab=transcript`;
const hex = (value, width) => value.toString(16).padStart(width, "0");
const segmentId = (index) => `019a2b3d-0001-7${hex(index >> 12, 3)}-8${hex(index & 0xfff, 3)}-${String(index).padStart(12, "0")}`;
// Generous: the machines run this beside compilers.
const LONG = 45_000;

async function range(page) {
  return page.getByRole("navigation", { name: "文字起こしページ" }).locator("span").first().textContent();
}

async function waitForText(page, text) {
  await page.getByText(text, { exact: false }).first().waitFor({ timeout: LONG });
}

async function draftPuts(core) {
  return (await core.control.requests()).filter((entry) => entry.method === "PUT" && entry.path.endsWith("/draft"));
}

test("a search by project name finds its notes, and the note tabs answer the arrow keys", async ({ open }) => {
  const page = await open("#page=notes");
  await page.getByRole("button", { name: "週次定例を開く" }).waitFor({ timeout: LONG });
  await page.getByRole("searchbox", { name: "ノートを検索", exact: true }).fill("採用");
  await page.getByRole("button", { name: "予算レビュー 10を開く" }).waitFor({ timeout: LONG });
  const hidden = await page.getByRole("button", { name: "週次定例を開く" }).count();
  expect(hidden === 0, "a note without the project is filtered out", hidden);
  await page.getByRole("searchbox", { name: "ノートを検索", exact: true }).fill("");
  await page.getByRole("button", { name: "週次定例を開く" }).click();
  const tabs = page.getByRole("tablist", { name: "ノート詳細" });
  await tabs.waitFor({ timeout: LONG });
  await page.locator("#note-tab-overview").focus();
  const seen = [];
  for (const key of ["ArrowRight", "End", "ArrowRight", "ArrowLeft", "Home"]) {
    await page.keyboard.press(key);
    seen.push(await page.evaluate(() => document.activeElement?.id));
  }
  expect(JSON.stringify(seen) === JSON.stringify(["note-tab-transcript", "note-tab-review", "note-tab-overview", "note-tab-review", "note-tab-overview"]), "the focused tabs", seen);
});

test("the project tags save with the record version and a UUIDv7 operation id", async ({ open, core }) => {
  const page = await open(`#page=note&meeting=${MEETING}&tab=overview`);
  await page.getByRole("heading", { name: "プロジェクトタグ" }).waitFor({ timeout: LONG });
  await page.getByRole("checkbox", { name: "採用" }).check();
  await page.getByRole("button", { name: "タグを保存" }).click();
  await waitForText(page, "プロジェクトタグを保存しました。");
  const put = (await core.control.requests()).find((entry) => entry.method === "PUT" && entry.path.endsWith("/projects"));
  expect(JSON.stringify(put?.body_keys) === JSON.stringify(["expected_version", "project_ids", "operation_id"]), "the tag body", put);
});

test("the 1,000-segment note pages forward and back", async ({ open }) => {
  const page = await open(NOTE);
  await waitForText(page, "読み込み済み200件");
  const seen = [await range(page)];
  const forward = page.getByRole("button", { name: "さらに200区間を表示" });
  const back = page.getByRole("button", { name: "前の200区間を表示" });
  for (const [button, expected] of [[forward, "200〜399"], [forward, "400〜599"], [back, "200〜399"], [back, "0〜199"]]) {
    await button.click();
    await page.waitForFunction((text) => document.querySelector("nav[aria-label='文字起こしページ'] span")?.textContent === text, expected, { timeout: LONG });
    seen.push(await range(page));
  }
  expect(JSON.stringify(seen) === JSON.stringify(["0〜199", "200〜399", "400〜599", "200〜399", "0〜199"]), "the ranges", seen);
});

test("a fragment naming segment 750 loads its page and focuses that row; another revision only notices", async ({ open }) => {
  const page = await open(`#page=note&meeting=${MEETING}&tab=transcript&segment=${segmentId(750)}&sequence=750&target=transcript`);
  await page.waitForFunction((id) => document.activeElement?.id === `transcript-segment-${id}`, segmentId(750), { timeout: LONG });
  const other = await open(`#page=note&meeting=${MEETING}&tab=transcript&revision=019a2b3e-0001-7000-8000-000000000099&segment=${segmentId(3)}&sequence=3&target=transcript`);
  await waitForText(other, "引用元の文字起こし版が更新されています。");
});

test("typing gives one PUT after the pause, and 版として保存 creates a human revision", async ({ open, core }) => {
  const page = await open(NOTE);
  await page.getByRole("button", { name: "文字起こしを編集" }).click();
  const field = page.getByRole("textbox", { name: "佐藤の発言本文" }).first();
  await field.click();
  await page.keyboard.type("直す", { delay: 50 });
  await waitForText(page, "この端末へ下書き保存済み（版は未確定）");
  const puts = await draftPuts(core);
  expect(puts.length === 1, "one draft PUT", puts);
  await waitForText(page, "未確定の自動保存: 1件");
  await page.getByRole("button", { name: "版として保存" }).click();
  await waitForText(page, "現在の版: human");
  await waitForText(page, "自動保存済み下書きはありません。");
});

test("a draft conflict shows the text the local core holds", async ({ open, core }) => {
  await core.control.faults([
    {
      method: "PUT",
      path: `/api/v1/meetings/${MEETING}/segments/${segmentId(0)}/draft`,
      kind: "answer",
      status: 409,
      body: { detail: { code: "draft_conflict", current_revision_id: "019a2b3e-0001-7000-8000-000000000001", current_edit_version: 2, effective_text: "他の端末で保存した本文" } },
    },
  ]);
  const page = await open(NOTE);
  await page.getByRole("button", { name: "文字起こしを編集" }).click();
  await page.getByRole("textbox", { name: "佐藤の発言本文" }).first().fill("ここで直した本文");
  await waitForText(page, "他の端末で保存した本文");
  const value = await page.getByRole("textbox", { name: "佐藤の発言本文" }).first().inputValue();
  expect(value === "ここで直した本文", "the typed text is kept", value);
});

test("split and merge appear in the history, and a compared revision is restored as a new one", async ({ open }) => {
  const page = await open(NOTE);
  await page.getByRole("button", { name: "文字起こしを編集" }).click();
  const first = page.locator(`#transcript-segment-${segmentId(0)}`);
  await first.getByText("話者・区間を修正").click();
  const split = first.getByRole("form", { name: "区間を分割" });
  const position = await split.getByLabel("分割位置（秒）").inputValue();
  expect(position === "1.75", "the default split point is the midpoint", position);
  await split.getByLabel("後半").fill("後半の本文");
  await split.getByRole("button", { name: "2区間のpreviewどおり分割" }).click();
  await waitForText(page, "区間を分割し、新しい版へ保存しました。");
  const again = page.locator(`#transcript-segment-${segmentId(0)}`);
  await again.getByText("話者・区間を修正").click();
  await again.getByRole("form", { name: "次の区間と結合" }).getByRole("button", { name: "表示した2区間を結合" }).click();
  await waitForText(page, "区間を結合し、新しい版へ保存しました。");
  await page.getByText("版履歴・差分・復元").click();
  await page.locator(".pv-revision-list li").nth(2).waitFor({ timeout: LONG });
  const reasons = await page.locator(".pv-revision-list li").allTextContents();
  expect(reasons[0]?.includes("連続する文字起こし区間を結合") && reasons[1]?.includes("文字起こし区間を分割"), "the history lists both edits", reasons);
  const oldest = page.locator(".pv-revision-list li").nth(2);
  await oldest.getByRole("button", { name: "現在との差分" }).click();
  await page.getByRole("region", { name: "文字起こし版の差分" }).waitFor({ timeout: LONG });
  await oldest.getByRole("button", { name: "この版を新しい版として復元" }).click();
  await waitForText(page, "過去版の内容を新しいHUMAN版として復元しました。");
  await page.locator(".pv-revision-list li").nth(3).waitFor({ timeout: LONG });
});

await run();
