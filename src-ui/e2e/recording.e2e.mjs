// The recording road in chromium against the stand-in: device, start, the live view with its SSE waveform and
// scripted segments, the controls, the stop and the FINAL job to its receipt.
import { request } from "node:http";
import { createBrowserSuite, expect, liveAssistantStorage, startRecordingOnRecordPage } from "./support.mjs";

const { test, run } = createBrowserSuite();
const PREFERENCES = "vornai.vizez.product-preferences.v1";
const MIC_ONLY = { [PREFERENCES]: JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }) };
const WITH_SYSTEM_AUDIO = { [PREFERENCES]: JSON.stringify({ captureSystemAudio: true, systemAudioScope: "all", selectedDeviceId: "" }) };
const START_KEYS = [
  "device_id", "title", "project_ids", "capture_system_audio", "application_audio_source_id", "allow_device_wide_fallback",
  "end_reminder_enabled", "language_hints", "processing_mode", "realtime_transcription",
];
const OTHER_START = {
  device_id: "mic-default", title: "別の画面の会議", project_ids: [], capture_system_audio: false, application_audio_source_id: null,
  allow_device_wide_fallback: false, end_reminder_enabled: true, language_hints: ["ja"], processing_mode: "local", realtime_transcription: true,
};
// Generous: the machines are shared with compilers.
const WAIT = { timeout: 30_000 };

function post(path, body) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body);
    const sent = request({ host: "127.0.0.1", port: 8765, path, method: "POST", headers: { "content-type": "application/json" }, agent: false }, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode));
    });
    sent.on("error", reject);
    sent.end(data);
  });
}

const recordingStarts = (requests) => requests.filter((r) => r.method === "POST" && r.path === "/api/v1/recordings");
const shownMeeting = (page) => page.evaluate(() => document.querySelector(".pv-live-view")?.getAttribute("data-meeting"));
const raise = (meetingId, state) => post(`/__control/recordings/${meetingId}/raise`, state);

test("select a device, start, see the live waveform and segments, stop, and follow the FINAL job to its receipt", async ({ open, core }) => {
  const { page, live } = await startRecordingOnRecordPage(open, MIC_ONLY);
  await page.waitForSelector(".pv-live-waveform[data-live=true]", WAIT);
  await live.getByText("おはようございます。今日は新製品の価格について話し合います。").first().waitFor(WAIT);
  await live.getByText("よろしくお願いします。先週の見積もりを共有します。").first().waitFor(WAIT);
  const starts = recordingStarts(await core.control.requests());
  expect(starts.length === 1, "one start request", starts.length);
  expect(JSON.stringify(starts[0].body_keys) === JSON.stringify(START_KEYS), "the start's keys in order", starts[0].body_keys);
  const probes = (await core.control.requests()).filter((r) => r.path === "/api/v1/audio/devices/mic-usb/probe");
  expect(probes.length === 1, "the start probed the chosen device once", probes.length);

  await live.getByRole("button", { name: "停止", exact: true }).click();
  await page.waitForFunction(() => window.location.hash.startsWith("#page=note&meeting="), null, WAIT);
  await page.getByText("原音は保存済みです。FINAL文字起こしと議事録のローカル処理が完了しました。").waitFor({ timeout: 60_000 });
  const requests = await core.control.requests();
  const meetingId = decodeURIComponent((await page.evaluate(() => window.location.hash)).split("meeting=")[1].split("&")[0]);
  const processes = requests.filter((r) => r.method === "POST" && r.path === `/api/v1/meetings/${meetingId}/process`);
  expect(processes.length >= 1, "the FINAL job was requested", processes.length);
  const polls = requests.filter((r) => r.path === `/api/v1/meetings/${meetingId}/final-processing`);
  expect(polls.length >= 3, "the receipt was polled to its end", polls.length);
  const stops = requests.filter((r) => r.method === "POST" && r.path === `/api/v1/recordings/${meetingId}/stop`);
  expect(stops.length === 1 && JSON.stringify(stops[0].body_keys) === '["timeout_seconds"]', "one stop", stops);
  return [page];
});

test("a chosen microphone is still chosen after a reload; measure, start, the live view's summary cell, stop", async ({ open, core }) => {
  const page = await open("#page=record", { storage: liveAssistantStorage({ translation: false, summary: true, questions: false }) });
  const microphone = page.getByRole("combobox", { name: "入力デバイス" });
  await microphone.selectOption({ label: "USBマイク" });
  await page.waitForFunction((key) => JSON.parse(window.localStorage.getItem(key) ?? "{}").selectedDeviceId === "mic-usb", PREFERENCES, WAIT);
  const before = (await core.control.requests()).length;
  await page.reload();
  await page.waitForSelector("[data-surface=main][data-session-state=ready]", WAIT);
  const inputTest = page.locator("[data-card=input-test]");
  await inputTest.getByText("実測済み", { exact: true }).waitFor(WAIT);
  expect((await microphone.inputValue()) === "mic-usb", "the stored microphone is chosen again", await microphone.inputValue());
  const probesAfter = () => core.control.requests().then((all) => all.slice(before).filter((r) => r.path.endsWith("/probe")).map((r) => r.path));
  expect(JSON.stringify(await probesAfter()) === '["/api/v1/audio/devices/mic-usb/probe"]', "the page measured the chosen microphone alone", await probesAfter());

  await page.getByRole("button", { name: "入力を再確認" }).click();
  await page.getByText("入力レベルを計測しました。現在の画面に選択中マイクの実測値を表示しています。").waitFor(WAIT);
  expect((await probesAfter()).length === 2, "the recheck measured once more", await probesAfter());
  await page.waitForFunction(() => !document.querySelector(".pv-record-actions button.primary")?.disabled, null, WAIT);
  await page.getByRole("button", { name: "デバイス確認後に開始" }).click();
  const live = page.getByRole("region", { name: "録音中" });
  await live.waitFor(WAIT);
  const cell = live.locator(".pv-live-status [data-cell=summary]");
  await cell.waitFor(WAIT);
  const text = await cell.textContent();
  expect(/^要約 (更新済み 根拠付きで更新|(整理中|文脈収集中|発言待ち|準備中) 確定発言から生成)$/.test(text ?? ""), "the summary cell in the status line", text);
  const starts = recordingStarts(await core.control.requests());
  expect(starts.length === 1 && starts[0].status === 201, "one start", starts);
  expect((await probesAfter()).length === 2, "the start reused the measurement", await probesAfter());

  await live.getByRole("button", { name: "停止", exact: true }).click();
  await page.waitForFunction(() => window.location.hash.startsWith("#page=note&meeting="), null, WAIT);
  await live.waitFor({ state: "detached", ...WAIT });
  return [page];
});

test("a start committed but answered after 9 s is adopted as restored, still with one start", async ({ open, core }) => {
  await core.control.faults([{ method: "POST", path: "/api/v1/recordings", kind: "commit_then_delay", delay_ms: 9_000, times: 1 }]);
  const { live } = await startRecordingOnRecordPage(open, MIC_ONLY);
  await live.getByText("会議アシスタントをローカル保存状態から復元しました。停止操作を引き続き利用できます。").waitFor(WAIT);
  // The late answer is logged once it went out; wait for it, then be sure no second start follows.
  for (const deadline = Date.now() + 30_000; recordingStarts(await core.control.requests()).length === 0 && Date.now() < deadline; )
    await new Promise((resolve) => setTimeout(resolve, 200));
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  const starts = recordingStarts(await core.control.requests());
  expect(starts.length === 1, "one start request", starts.length);
});

test("mute reaches the microphone path and the end reminder snoozes for 600 s", async ({ open, core }) => {
  const { page, live } = await startRecordingOnRecordPage(open, MIC_ONLY);
  await live.getByRole("button", { name: "マイクをミュート" }).click();
  await live.getByRole("button", { name: "マイクを戻す" }).waitFor(WAIT);
  const meetingId = await page.evaluate(() => document.querySelector(".pv-live-view")?.getAttribute("data-meeting"));
  expect((await post(`/__control/recordings/${meetingId}/raise`, { kind: "end_reminder" })) === 200, "the reminder was raised");
  await live.getByRole("button", { name: "10分後に知らせる" }).click();
  await live.getByText("録音を続けます。10分後に同じ終了候補が続いていれば、もう一度知らせます。").waitFor(WAIT);
  const requests = await core.control.requests();
  const mute = requests.filter((r) => r.path === `/api/v1/recordings/${meetingId}/sources/microphone/mute`);
  const snooze = requests.filter((r) => r.path === `/api/v1/recordings/${meetingId}/end-reminder/snooze`);
  expect(mute.length === 1 && snooze.length === 1 && JSON.stringify(snooze[0].body_keys) === '["snooze_seconds"]', "mute and snooze", { mute, snooze });
});

test("a failed FINAL job shows its stage and engine texts, saying the original audio is kept", async ({ open }) => {
  const { page, live } = await startRecordingOnRecordPage(open, MIC_ONLY);
  const meetingId = await page.evaluate(() => document.querySelector(".pv-live-view")?.getAttribute("data-meeting"));
  expect((await post(`/__control/meetings/${meetingId}/fail-final`, { stage: "primary_transcription", engine_failure: "native_timeout", retryable: true })) === 200, "the failure was chosen");
  await live.getByRole("button", { name: "停止", exact: true }).click();
  await page
    .getByText("原音は保存済みで変更されていません。音声認識エンジンで処理が停止しました。ローカル音声認識が制限時間内に完了しませんでした。ほかの重い処理を終了して再試行してください。", { exact: false })
    .waitFor({ timeout: 60_000 });
});

test("markers survive a reload, which brings the live view back, and a failed microphone raises the capture loss", async ({ open }) => {
  const { page, live } = await startRecordingOnRecordPage(open, MIC_ONLY);
  await live.getByRole("button", { name: "マーカー" }).click();
  await page.getByRole("menuitem", { name: /決定事項/ }).click();
  await live.getByText("1件・この会議に保存").waitFor(WAIT);
  await page.reload();
  const again = page.getByRole("region", { name: "録音中" });
  await again.getByText("1件・この会議に保存").waitFor(WAIT);
  const meetingId = await page.evaluate(() => document.querySelector(".pv-live-view")?.getAttribute("data-meeting"));
  await post(`/__control/recordings/${meetingId}/raise`, { kind: "failed_source", source: "microphone", code: "device_gone" });
  await page.waitForSelector("[data-banner=capture-loss]", WAIT);
  return [page];
});

test("a start refused as a conflict adopts the recording another window started, sending its own start once", async ({ open, core }) => {
  const page = await open("#page=record", { storage: MIC_ONLY });
  await page.getByRole("combobox", { name: "入力デバイス" }).selectOption({ label: "USBマイク" });
  await page.waitForFunction(() => !document.querySelector(".pv-record-actions button.primary")?.disabled, null, WAIT);
  // Another window of the program starts a recording; this page has not read the list since.
  const other = await page.evaluate(async (body) => {
    const answer = await fetch("/api/v1/recordings", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    return (await answer.json()).meeting_id;
  }, OTHER_START);
  await page.getByRole("button", { name: "デバイス確認後に開始" }).click();
  const live = page.getByRole("region", { name: "録音中" });
  await live.getByText("会議アシスタントをローカル保存状態から復元しました。停止操作を引き続き利用できます。").waitFor(WAIT);
  expect((await shownMeeting(page)) === other, "the other window's recording is shown", await shownMeeting(page));
  const starts = recordingStarts(await core.control.requests());
  expect(starts.map((r) => r.status).join() === "201,409", "the other start, then this page's one refused start", starts);
});

test("a dismissed partial-failure banner comes back when a second source fails", async ({ open }) => {
  const { page } = await startRecordingOnRecordPage(open, WITH_SYSTEM_AUDIO);
  const meetingId = await shownMeeting(page);
  const banner = page.locator("[data-banner=partial-failure]");
  expect((await raise(meetingId, { kind: "failed_source", source: "system", code: "loopback_lost" })) === 200, "the computer audio failed");
  await banner.getByText("端末音声を取得できません。", { exact: false }).waitFor(WAIT);
  await banner.getByRole("button", { name: "警告を閉じる" }).click();
  await banner.waitFor({ state: "detached", ...WAIT });
  expect((await raise(meetingId, { kind: "source_recovered", source: "system" })) === 200, "the computer audio came back");
  expect((await raise(meetingId, { kind: "failed_source", source: "microphone", code: "device_gone" })) === 200, "the microphone failed");
  await banner.getByText("マイクを取得できません。", { exact: false }).waitFor(WAIT);
  return [page];
});

test("a stop that hangs 45 s while the local core stopped is confirmed by reading the status and finalized once", async ({ open, core, context }) => {
  await context.clock.install();
  const { page, live } = await startRecordingOnRecordPage(open, MIC_ONLY);
  const meetingId = await shownMeeting(page);
  await core.control.faults([{ method: "POST", path: `/api/v1/recordings/${meetingId}/stop`, kind: "commit_then_delay", delay_ms: 600_000, times: 1 }]);
  await live.getByRole("button", { name: "停止", exact: true }).click();
  await page.waitForFunction(() => window.location.hash.startsWith("#page=note&meeting="), null, WAIT);
  await page.getByText("録音停止と原音保存を進めています").waitFor(WAIT);
  const ended = async () => {
    const answer = await fetch("http://127.0.0.1:8765/__control/recordings");
    return (await answer.json()).recordings.some((r) => r.meeting_id === meetingId && !r.active);
  };
  for (const deadline = Date.now() + 30_000; !(await ended()); await new Promise((resolve) => setTimeout(resolve, 100)))
    expect(Date.now() < deadline, "the stop reached the local core");
  // The page's 45 s stop deadline passes at once; the confirmation reads follow on the running clock.
  await page.clock.fastForward(45_000);
  await page.getByText("原音は保存済みです。FINAL文字起こしと議事録のローカル処理が完了しました。").waitFor({ timeout: 60_000 });
  const requests = await core.control.requests();
  const processes = requests.filter((r) => r.method === "POST" && r.path === `/api/v1/meetings/${meetingId}/process`);
  expect(processes.length === 1, "one FINAL job", processes.length);
  return [page];
}, { ownContext: true });

test("the note of a paused recording, opened in a fresh page, brings its live view back", async ({ open }) => {
  const { page, live } = await startRecordingOnRecordPage(open, MIC_ONLY);
  const meetingId = await shownMeeting(page);
  await live.getByRole("button", { name: "一時停止" }).click();
  await live.getByRole("button", { name: "再開" }).waitFor(WAIT);
  const again = await open(`#page=note&meeting=${encodeURIComponent(meetingId)}`);
  const view = again.getByRole("region", { name: "録音中" });
  await view.getByRole("button", { name: "再開" }).waitFor(WAIT);
  expect((await shownMeeting(again)) === meetingId, "the paused recording is the one shown", await shownMeeting(again));
  return [page, again];
});

await run();
