// The note's to-do tab in chromium against the stand-in: a draft made from a chosen segment, a draft confirmed,
// the old-revision flag after a new revision, and paging to the last of 120 items.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const TODO = `#page=note&meeting=${MEETING}&tab=todo`;
const LONG = 45_000;

test("a to-do made from a chosen segment is a draft, and a draft is confirmed with its version", async ({ open, core }) => {
  const page = await open(TODO);
  const panel = page.locator("#note-panel-todo");
  await panel.getByText("120件").waitFor({ timeout: LONG });
  await panel.getByText("手動でToDoを作成").click();
  await panel.getByLabel("タイトル", { exact: true }).first().fill("見積もりの前提を確認");
  await panel.getByLabel("根拠発言").selectOption({ index: 1 });
  await panel.getByRole("button", { name: "下書きを作成" }).click();
  await panel.getByText("121件").waitFor({ timeout: LONG });
  const card = panel.getByRole("article", { name: "見積もりの前提を確認", exact: true });
  await card.waitFor({ timeout: LONG });
  expect((await card.locator(".status-draft").textContent()) === "下書き", "a new item is a draft");
  const created = (await core.control.requests()).filter((entry) => entry.method === "POST" && entry.path.endsWith("/actions"));
  expect(created.length === 1 && created[0].body_keys.includes("evidence_segment_ids"), "one create", created);

  const choices = await card.getByLabel("状態").locator("option").allTextContents();
  expect(JSON.stringify(choices) === JSON.stringify(["下書き", "確認済み", "破棄"]), "a draft's choices", choices);
  await card.getByLabel("状態").selectOption("CONFIRMED");
  await card.getByRole("button", { name: "変更を保存" }).click();
  await card.locator(".status-confirmed").waitFor({ timeout: LONG });
  await card.getByText("週次定例 · v2").waitFor({ timeout: LONG });
  await card.getByRole("button", { name: "変更履歴" }).click();
  await card.getByText("更新 · v2").waitFor({ timeout: LONG });
});

test("after a new revision every item shows that its evidence is on the old revision", async ({ open }) => {
  const page = await open(TODO);
  const panel = page.locator("#note-panel-todo");
  await panel.getByText("120件").waitFor({ timeout: LONG });
  // The one fixture item on an old revision is the last of the 120, not on this page.
  const before = await panel.locator(".pv-action-card").filter({ hasText: "根拠が旧版" }).count();
  expect(before === 0, "no old evidence on the first page before", before);
  await page.evaluate(async (id) => {
    const detail = await (await fetch(`/api/v1/meetings/${id}`)).json();
    const segment = detail.segments[0];
    const headers = { "content-type": "application/json" };
    await fetch(`/api/v1/meetings/${id}/segments/${segment.segment_id}/draft`, { method: "PUT", headers, body: JSON.stringify({ expected_revision_id: detail.revision_id, expected_edit_version: segment.edit_version, after_text: "改訂した本文", change_reason: "文字起こしを自動保存" }) });
    const done = await fetch(`/api/v1/meetings/${id}/transcript/drafts/materialize`, { method: "POST", headers, body: JSON.stringify({ expected_revision_id: detail.revision_id, change_reason: "自動保存した文字起こしを版として確定" }) });
    if (!done.ok) throw new Error(`materialize refused: ${done.status}`);
  }, MEETING);
  await page.reload();
  await panel.getByText("120件").waitFor({ timeout: LONG });
  const deadline = Date.now() + LONG;
  let stale = 0;
  while (Date.now() < deadline && (stale = await panel.locator(".pv-action-card").filter({ hasText: "根拠が旧版" }).count()) < 50) await page.waitForTimeout(100);
  expect(stale === 50, "every shown item is on the old revision", stale);
});

test("the to-do list pages to 101–120 / 120 with 次へ disabled at the end", async ({ open }) => {
  const page = await open(TODO);
  const paging = page.getByRole("navigation", { name: "ToDoページ" });
  await paging.getByText("1–50 / 120").waitFor({ timeout: LONG });
  await paging.getByRole("button", { name: "次へ" }).click();
  await paging.getByText("51–100 / 120").waitFor({ timeout: LONG });
  await paging.getByRole("button", { name: "次へ" }).click();
  await paging.getByText("101–120 / 120").waitFor({ timeout: LONG });
  const last = paging.getByRole("button", { name: "次へ" });
  const deadline = Date.now() + LONG;
  while (Date.now() < deadline && !(await last.isDisabled())) await page.waitForTimeout(100);
  expect(await last.isDisabled(), "次へ is disabled at the end");
});

test("an external draft is approved once with the checkbox; an unconnected provider sends nothing", async ({ open, core }) => {
  const page = await open(TODO);
  const inbox = page.getByRole("region", { name: "外部送信の下書き" }).first();
  await inbox.getByRole("button", { name: "下書きを確認" }).click();
  const list = page.getByRole("region", { name: "外部送信の下書き一覧" });
  await list.getByText("2件").waitFor({ timeout: LONG });
  const detail = page.locator(".pv-external-detail");
  await detail.getByText("接続済み revision 3").waitFor({ timeout: LONG });
  const approve = detail.getByRole("button", { name: "この版を一回承認" });
  expect(await approve.isDisabled(), "approval waits for the checkbox");
  await detail.getByRole("checkbox", { name: "表示中の送信先・本文・根拠・hashに一致する版を一回だけ承認する" }).check();
  await approve.click();
  await detail.getByText(/^承認状態: ACTIVE/).waitFor({ timeout: LONG });
  await detail.locator(".status-approved").waitFor({ timeout: LONG });

  await list.getByRole("button", { name: /^chat_notes/ }).click();
  await detail.getByText("connector未接続・承認不可").waitFor({ timeout: LONG });
  await detail.getByText("このconnectorは未接続です。", { exact: false }).waitFor({ timeout: LONG });
  const disabled = await detail.getByRole("button", { name: "この版を一回承認" }).isDisabled();
  expect(disabled, "no approval without a connector");
  const approvals = (await core.control.requests()).filter((entry) => entry.path.endsWith("/approve"));
  expect(approvals.length === 1 && approvals[0].path.includes("019a2b3c-a000-7a00-8b00-000000000001"), "one approval, for the connected draft", approvals);
});

await run();
