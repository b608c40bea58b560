// The recording road in chromium against the stand-in: device, start, the live view with its SSE waveform and
// scripted segments, the controls, the stop and the FINAL job to its receipt.
import { request } from "node:http";
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const PREFERENCES = "vornai.vizez.product-preferences.v1";
const MIC_ONLY = { [PREFERENCES]: JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }) };
const START_KEYS = [
  "device_id", "title", "project_ids", "capture_system_audio", "application_audio_source_id", "allow_device_wide_fallback",
  "end_reminder_enabled", "language_hints", "processing_mode", "realtime_transcription",
];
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

async function startFromRecordPage(open, deviceLabel = "USBマイク") {
  const page = await open("#page=record", { storage: MIC_ONLY });
  await page.getByRole("combobox", { name: "入力デバイス" }).selectOption({ label: deviceLabel });
  const start = page.getByRole("button", { name: "デバイス確認後に開始" });
  await start.waitFor(WAIT);
  await page.waitForFunction(() => !document.querySelector(".pv-record-actions button.primary")?.disabled, null, WAIT);
  await start.click();
  const live = page.getByRole("region", { name: "録音中" });
  await live.waitFor(WAIT);
  return { page, live };
}

const recordingStarts = (requests) => requests.filter((r) => r.method === "POST" && r.path === "/api/v1/recordings");

test("select a device, start, see the live waveform and segments, stop, and follow the FINAL job to its receipt", async ({ open, core }) => {
  const { page, live } = await startFromRecordPage(open);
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

test("a start committed but answered after 9 s is adopted as restored, still with one start", async ({ open, core }) => {
  await core.control.faults([{ method: "POST", path: "/api/v1/recordings", kind: "commit_then_delay", delay_ms: 9_000, times: 1 }]);
  const { live } = await startFromRecordPage(open);
  await live.getByText("会議アシスタントをローカル保存状態から復元しました。停止操作を引き続き利用できます。").waitFor(WAIT);
  // The late answer is logged once it went out; wait for it, then be sure no second start follows.
  for (const deadline = Date.now() + 30_000; recordingStarts(await core.control.requests()).length === 0 && Date.now() < deadline; )
    await new Promise((resolve) => setTimeout(resolve, 200));
  await new Promise((resolve) => setTimeout(resolve, 1_000));
  const starts = recordingStarts(await core.control.requests());
  expect(starts.length === 1, "one start request", starts.length);
});

test("mute reaches the microphone path and the end reminder snoozes for 600 s", async ({ open, core }) => {
  const { page, live } = await startFromRecordPage(open);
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
  const { page, live } = await startFromRecordPage(open);
  const meetingId = await page.evaluate(() => document.querySelector(".pv-live-view")?.getAttribute("data-meeting"));
  expect((await post(`/__control/meetings/${meetingId}/fail-final`, { stage: "primary_transcription", engine_failure: "native_timeout", retryable: true })) === 200, "the failure was chosen");
  await live.getByRole("button", { name: "停止", exact: true }).click();
  await page
    .getByText("原音は保存済みで変更されていません。音声認識エンジンで処理が停止しました。ローカル音声認識が制限時間内に完了しませんでした。ほかの重い処理を終了して再試行してください。", { exact: false })
    .waitFor({ timeout: 60_000 });
});

test("markers survive a reload, which brings the live view back, and a failed microphone raises the capture loss", async ({ open }) => {
  const { page, live } = await startFromRecordPage(open);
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

await run();
