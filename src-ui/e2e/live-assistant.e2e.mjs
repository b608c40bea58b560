// The live view's translation, summary and questions in chromium against the stand-in's assistant: the switch
// starts the translation, the summary tab fills once the context is ready, and a question's evidence opens the
// transcript tab on its row; the movable panes by keyboard and pointer; the managed mode's live translation switch.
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

test("the live view's panes move by keyboard and pointer inside the body and announce where they are", async ({ open }) => {
  const { page, live } = await startRecordingOnRecordPage(open, STORAGE);
  await live.getByRole("button", { name: "画面内ミニ表示" }).click();
  const summary = live.getByRole("region", { name: "要約パネル" });
  await summary.waitFor(WAIT);
  await live.getByRole("region", { name: "AI質問パネル" }).waitFor(WAIT);
  const heard = (text) =>
    page.waitForFunction((said) => document.querySelector(".pv-live-pane-body > [aria-live=polite]")?.textContent === said, text, WAIT);
  const at = () => summary.evaluate((element) => [element.style.left, element.style.top]);

  await summary.getByRole("group", { name: "要約" }).focus();
  await page.keyboard.press("Enter");
  await heard("要約パネルをつかみました。矢印キーで移動し、EnterまたはEscapeで解除できます。");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await heard("要約パネルを移動しました。左端から52、上端から238ピクセルです。");
  for (let step = 0; step < 6; step++) await page.keyboard.press("Shift+ArrowUp");
  await heard("要約パネルを移動しました。左端から52、上端から8ピクセルです。");
  await page.keyboard.press("Escape");
  await heard("要約パネルのつかみを解除しました。");
  await page.keyboard.press("ArrowDown");
  let place = await at();
  expect(place.join() === "52px,8px", "a released pane stays put", place);

  const title = summary.getByRole("heading", { name: "要約" });
  const box = await title.boundingBox();
  await page.mouse.move(box.x + 4, box.y + 4);
  await page.mouse.down();
  await page.mouse.move(box.x + 104, box.y + 54, { steps: 4 });
  await page.mouse.up();
  place = await at();
  expect(place.join() === "152px,58px", "the header drags the pane", place);

  // The browser's own resize grip in the pane's corner gives the size that the next view reads.
  const corner = await summary.boundingBox();
  await page.mouse.move(corner.x + corner.width - 3, corner.y + corner.height - 3);
  await page.mouse.down();
  await page.mouse.move(corner.x + corner.width + 57, corner.y + corner.height + 37, { steps: 4 });
  await page.mouse.up();
  const stored = await page.evaluate(() => JSON.parse(window.localStorage.getItem("vornai.vizez.product-live-pane-sizes.v1") ?? "null"));
  const resized = await summary.boundingBox();
  expect(
    stored?.summary?.width === Math.round(resized.width) && stored.summary.height === Math.round(resized.height) && resized.width > corner.width,
    "the resized pane's size is kept",
    { stored, resized, corner },
  );

  // A narrower window narrows the body, and the pane is put back inside it.
  await page.setViewportSize({ width: 700, height: 900 });
  await page.waitForFunction(
    () => {
      const body = document.querySelector(".pv-live-pane-body")?.getBoundingClientRect();
      const pane = document.querySelector("[data-pane=summary]")?.getBoundingClientRect();
      return body && pane && body.width < 700 && pane.right <= body.right - 8 + 0.5 && pane.left >= body.left + 8 - 0.5;
    },
    null,
    WAIT,
  );

  // With the question pane and one more open nothing is offered; with the questions alone the translation is.
  await summary.getByRole("button", { name: "要約を閉じる" }).click();
  const launch = live.getByRole("button", { name: "リアルタイム翻訳を開く" });
  expect((await launch.count()) === 0, "no launch button beside two open panes");
  const translation = live.getByRole("region", { name: "リアルタイム翻訳パネル" });
  await translation.getByRole("button", { name: "リアルタイム翻訳を閉じる" }).click();
  await launch.click();
  await translation.waitFor(WAIT);
});

test("in the managed mode the translation switch changes the recording's live translation and a refused one restores it", async ({ open, core }) => {
  const storage = {
    ...STORAGE,
    "vornai.vizez.transcription-processing.desired-mode.v1": JSON.stringify({ schema_version: 1, transcription_mode: "vornai_vizez_ai" }),
  };
  const { live } = await startRecordingOnRecordPage(open, storage);
  const meetingId = await live.getAttribute("data-meeting");
  const path = `/api/v1/recordings/${meetingId}/live-translation`;
  await live.getByRole("button", { name: "翻訳 オン" }).click();
  await live.getByRole("button", { name: "翻訳 オフ" }).waitFor(WAIT);
  let sent = (await core.control.requests()).filter((r) => r.method === "POST" && r.path === path);
  expect(sent.length === 1 && sent[0].status === 200, "the switch went to the recording", sent);

  await core.control.faults([{ method: "POST", path, kind: "answer", status: 409, body: { detail: { code: "recording_live_translation_generation_stale" } } }]);
  await live.getByRole("button", { name: "翻訳 オフ" }).click();
  await live.getByText("翻訳の接続を切り替えられませんでした。変更前の状態で録音を継続しています。").waitFor(WAIT);
  await live.getByRole("button", { name: "翻訳 オフ" }).waitFor(WAIT);
  sent = (await core.control.requests()).filter((r) => r.method === "POST" && r.path === path);
  expect(sent.length === 2 && sent[1].status === 409 && sent[1].body_keys.join() === "expected_generation,live_translation", "the refused switch", sent);
});

await run();
