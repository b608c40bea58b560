// The secondary windows' pages in chromium against the stand-in, beside a recording started on the record page:
// the recording control follows, pauses, stops and hides itself; the panels translate and summarize, and a summary
// item sends its evidence to the main window.
import { createBrowserSuite, expect, startRecordingOnRecordPage } from "./support.mjs";

const { test, run } = createBrowserSuite();
const PREFERENCES = "vornai.vizez.product-preferences.v1";
const MIC_ONLY = { [PREFERENCES]: JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }) };
// Generous: the machines are shared with compilers.
const WAIT = { timeout: 30_000 };
const UNAVAILABLE = { state: "unavailable", capture_excluded: false, best_effort: true, warning_code: "capture_protection_unavailable" };
const HOST = {
  get_live_panel_capture_protection: UNAVAILABLE,
  hide_live_panel: null,
  focus_main_window: null,
  nudge_live_panel_position: null,
  "plugin:event|emit": null,
  "plugin:window|start_dragging": null,
};

const startRecording = (open) => startRecordingOnRecordPage(open, MIC_ONLY);

test("the recording control follows the recording, pauses, resumes, stops and hides its window", async ({ open, desktopHost, hostCalls }) => {
  await desktopHost(HOST);
  await startRecording(open);
  const control = await open("#surface=recording-control", { ready: "[data-surface=recording-control][data-overlay-state=recording]" });
  const bar = control.getByRole("main", { name: "録音コントロール" });
  await bar.getByText("共有に表示").waitFor(WAIT);
  await control.getByRole("button", { name: "録音を一時停止" }).click();
  await control.waitForSelector("[data-overlay-state=paused]", WAIT);
  await control.getByRole("button", { name: "録音を再開" }).click();
  await control.waitForSelector("[data-overlay-state=recording]", WAIT);
  const grip = control.getByRole("button", { name: "録音コントロールをドラッグして移動" });
  await grip.focus();
  await control.keyboard.press("Enter");
  await control.keyboard.press("Shift+ArrowUp");
  await control.getByText("録音コントロールを上へ移動しました。").waitFor(WAIT);
  expect(hostCalls.some((c) => c.command === "nudge_live_panel_position" && c.args.offsetY === -64), "the grip moved the window", hostCalls);
  await control.getByRole("button", { name: "録音を停止して原音を保存" }).click();
  await control.waitForSelector("[data-overlay-state=idle]", WAIT);
  await control.waitForFunction(() => document.querySelector("main")?.textContent?.includes("待機中"), null, WAIT);
  const hides = hostCalls.filter((c) => c.command === "hide_live_panel");
  expect(hides.length === 1 && hides[0].args.panel === "control", "the window hid itself once", hides);
});

test("the summary panel shows its four lists and an item sends its evidence, then focuses the main window", async ({ open, desktopHost, hostCalls }) => {
  await desktopHost(HOST);
  await startRecording(open);
  const panel = await open("#surface=live-panel&panel=summary", { ready: "[data-surface=live-panel]" });
  await panel.getByRole("status", { name: "画面共有保護: 注意" }).waitFor(WAIT);
  await panel.getByText("外部窓の画面共有保護を確認できません。共有に映る可能性があります。録音は継続しています。").waitFor(WAIT);
  for (const heading of ["要点", "決定", "次のアクション", "注意・リスク"]) await panel.getByRole("heading", { name: heading }).waitFor(WAIT);
  const item = panel.getByRole("button", { name: /価格は据え置きの方向です/ });
  await item.waitFor({ timeout: 60_000 });
  await item.click();
  const deadline = Date.now() + 30_000;
  while (!hostCalls.some((c) => c.command === "focus_main_window") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  const emitAt = hostCalls.findIndex((c) => c.command === "plugin:event|emit" && c.args.event === "vornai-live-evidence");
  const focusAt = hostCalls.findIndex((c) => c.command === "focus_main_window");
  expect(emitAt !== -1 && focusAt > emitAt, "the evidence was emitted before the focus", hostCalls);
  const payload = hostCalls[emitAt].args.payload;
  expect(typeof payload.meetingId === "string" && /^seg-\d+$/.test(payload.segmentKey), "the evidence names the meeting and a segment", payload);
});

test("the translation panel translates the stable segments", async ({ open, desktopHost }) => {
  await desktopHost(HOST);
  await startRecording(open);
  const panel = await open("#surface=live-panel&panel=translation", { ready: "[data-surface=live-panel]" });
  await panel.getByText("[en] おはようございます。今日は新製品の価格について話し合います。").first().waitFor({ timeout: 60_000 });
  await panel.waitForSelector(".companion-translation[data-panel-state=content]", WAIT);
});

await run();
