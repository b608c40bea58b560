// The live view's translation, summary and questions in chromium against the stand-in's assistant: the switch
// starts the translation, the summary tab fills once the context is ready, and a question's evidence opens the
// transcript tab on its row.
import { createBrowserSuite, expect, liveAssistantStorage, startRecordingOnRecordPage } from "./support.mjs";

const { test, run } = createBrowserSuite();
const WAIT = { timeout: 60_000 };
const STORAGE = liveAssistantStorage({ translation: true, summary: true, questions: true });

test("the live view's tabs translate, summarize and answer a question whose evidence focuses the row", async ({ open, core }) => {
  const { page, live } = await startRecordingOnRecordPage(open, STORAGE);

  // On by default; off and on again through the switch.
  await live.getByRole("button", { name: "翻訳 オン" }).click();
  await live.getByRole("button", { name: "翻訳 オフ" }).click();
  await live.getByRole("button", { name: "翻訳 オン" }).waitFor(WAIT);
  await live.getByRole("tab", { name: "翻訳" }).click();
  await live.getByText("[en] おはようございます。今日は新製品の価格について話し合います。").waitFor(WAIT);

  await live.getByRole("tab", { name: "要約" }).click();
  await live.getByRole("button", { name: "部材費の上昇が利益率を圧迫する" }).waitFor(WAIT);

  await live.getByRole("tab", { name: "AIに質問" }).click();
  await live.getByRole("textbox", { name: "質問" }).fill("価格はどうなりましたか？");
  await live.getByRole("button", { name: "質問する" }).click();
  const evidence = live.getByRole("button", { name: /^根拠 / }).first();
  await evidence.waitFor(WAIT);
  await evidence.click();
  await page.waitForFunction(() => document.activeElement?.id?.startsWith("live-seg-"), null, WAIT);
  const selected = await live.getByRole("tab", { name: "文字起こし" }).getAttribute("aria-selected");
  expect(selected === "true", "the evidence opened the transcript tab", selected);
  const asked = (await core.control.requests()).filter((r) => r.path === "/api/v1/meeting-assistant/answer");
  expect(asked.length === 1 && asked[0].body_keys.join() === "question,segments", "one question with its keys", asked);
});

await run();
