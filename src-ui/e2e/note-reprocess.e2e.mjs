// The reprocess of a note from its page in chromium against the stand-in: a note with a FINAL revision, opened
// from the notes list, asks for a new FINAL with its key, follows the job queued → running → completed and shows
// the new revision in the open note.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const MEETING = "019a2b3c-4002-7a00-8b00-000000000002";
const WAIT = { timeout: 45_000 };

test("a listed note with a FINAL is reprocessed to a new FINAL revision, shown at once", async ({ open, core }) => {
  const page = await open("#page=notes");
  await page.getByRole("button", { name: "採用面談を開く" }).click();
  await page.getByRole("heading", { name: "採用面談", level: 1 }).waitFor(WAIT);
  await page.getByRole("tab", { name: "文字起こし" }).click();
  await page.getByText("見積もりの前提を確認させてください。（2）").first().waitFor(WAIT);

  await page.getByRole("button", { name: "新しいFINALを再生成" }).click();
  const busy = page.getByRole("button", { name: "再処理中" });
  expect(await busy.isDisabled(), "the button is busy during the reprocess");
  await page.getByText("保存済みの原音から新しいFINAL版と議事録を追加しました。以前の版も保持しています。").waitFor(WAIT);
  await page.getByText("おはようございます。今日は新製品の価格について話し合います。").first().waitFor(WAIT);
  await page.getByRole("button", { name: "新しいFINALを再生成" }).waitFor(WAIT);

  const requests = (await core.control.requests()).filter((entry) => entry.path.startsWith(`/api/v1/meetings/${MEETING}/`));
  const processes = requests.filter((entry) => entry.method === "POST" && entry.path.endsWith("/process"));
  expect(processes.length >= 1 && processes[0].status === 202, "the reprocess started a job", processes);
  for (const entry of processes)
    expect(JSON.stringify(entry.body_keys) === JSON.stringify(["reprocess_existing_final", "idempotency_key"]), "each process request carries the FINAL's body", entry);
  const polls = requests.filter((entry) => entry.path.endsWith("/final-processing"));
  expect(polls.length >= 2, "the receipt was polled through running to completed", polls.length);
  return [page];
});

await run();
