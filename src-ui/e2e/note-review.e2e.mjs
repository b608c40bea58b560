// The note's review comments in chromium against the stand-in: view-only without capabilities, a meeting comment
// added, a refused resolve put back, and the stale group of segment 5.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const REVIEW = `#page=note&meeting=${MEETING}&tab=review`;
const LONG = 45_000;

test("without capabilities no control shows", async ({ open, core }) => {
  await core.control.faults([{ method: "GET", path: "/api/v1/session/capabilities", kind: "answer", status: 500, body: { detail: { code: "internal" } } }]);
  const page = await open(REVIEW);
  const panel = page.locator("#note-panel-review");
  await panel.getByText("権限を確認できなかったため、閲覧のみ表示しています。").waitFor({ timeout: LONG });
  await panel.getByText("全体の結論を冒頭にまとめてください。").waitFor({ timeout: LONG });
  const controls = await panel.getByRole("button", { name: /コメントを追加|解決にする|再オープン/ }).count();
  expect(controls === 0, "no add or resolve control", controls);
});

test("a meeting comment is added, and a refused resolve puts the comment back", async ({ open, core }) => {
  const page = await open(REVIEW);
  const panel = page.locator("#note-panel-review");
  await panel.getByRole("textbox", { name: "この会議へのコメント" }).fill("次回までに確認します");
  await panel.getByRole("button", { name: "コメントを追加" }).click();
  await panel.getByText("次回までに確認します").waitFor({ timeout: LONG });
  const stale = panel.getByRole("region", { name: "発言 #5" });
  await stale.getByText("参照先が変わりました。現行版で内容を確認してください。").waitFor({ timeout: LONG });

  const target = panel.locator("article").filter({ hasText: "全体の結論を冒頭にまとめてください。" });
  await core.control.faults([{ method: "POST", path: `/api/v1/meetings/${MEETING}/comments/019a2b3c-b000-7a00-8b00-000000000001/status`, kind: "answer", status: 409, body: { detail: { code: "version_conflict" } } }]);
  await target.getByRole("button", { name: "解決にする" }).click();
  await panel.getByText("別の画面で更新されました。表示を元に戻したので、再読込してから操作をやり直してください。").waitFor({ timeout: LONG });
  await target.getByText("v1・", { exact: false }).waitFor({ timeout: LONG });
  await target.getByText("未解決").waitFor({ timeout: LONG });

  await core.control.faults([]);
  await target.getByRole("button", { name: "解決にする" }).click();
  await target.waitFor({ state: "detached", timeout: LONG });
  await page.getByText("コメントを解決にしました。", { exact: false }).waitFor({ state: "attached", timeout: LONG });
});

await run();
