// The settings page in chromium against the stand-in: the section names, the earlier provider's switch-off, the
// settings file, the account pairing, and the meeting bot card and status line against the fake host.
import { readFileSync } from "node:fs";
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const REMEMBERED = "vornai.vizez.local-meeting-bot-active-session.v1";
const PREFERENCES = "vornai.vizez.product-preferences.v1";
const ID = "018bcfe5-687b-79ef-b7aa-12542c21d8af";

const paths = async (core, path) => (await core.control.requests()).filter((entry) => entry.path === path);

test("section=ai opens the transcription section and the fragment names it so", async ({ open }) => {
  const page = await open("#page=settings&section=ai");
  await page.waitForFunction(() => window.location.hash === "#page=settings&section=transcription");
  await page.getByRole("tab", { name: "文字起こし・AI", selected: true }).waitFor();
  await page.getByRole("heading", { name: "AIの処理場所" }).waitFor();
});

test("the enabled earlier provider is switched off with its notice", async ({ core, open }) => {
  await core.control.settingsVariants({ soniox_enabled: true });
  const page = await open("#page=settings&section=transcription");
  await page.getByText("以前の個人利用API設定を無効にし、ローカル処理へ戻しました。").waitFor();
  const disables = await paths(core, "/api/v1/soniox-provider/disable");
  expect(disables.length === 1 && disables[0].status === 200, "one switch-off", disables);
  const locked = await page.locator("fieldset.pv-settings-choices").evaluate((fieldset) => fieldset.disabled);
  expect(locked === false, "the lock is released", locked);
});

test("the settings file holds its schema with the time in UTC", async ({ open }) => {
  const page = await open("#page=settings&section=basic");
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "設定をエクスポート" }).click()]);
  expect(download.suggestedFilename() === "vornai-voice-local-settings.json", "the file name", download.suggestedFilename());
  const file = JSON.parse(readFileSync(await download.path(), "utf8"));
  expect(file.schema_version === 1 && /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/.test(file.exported_at), "schema and UTC time", file);
  expect(file.workspace.profile.account === "アカウント未接続", "the fixed profile block", file.workspace);
});

test("a pairing completes after three polls and shows the plan and the time left", async ({ core, context, open }) => {
  await core.control.settingsVariants({ cloud_account_polls: 3, retry_after_seconds: 5 });
  await context.clock.install();
  const page = await open("#page=settings&section=transcription");
  await page.getByRole("button", { name: "アカウントを接続" }).click();
  await page.getByText("確認コード").waitFor();
  for (let poll = 1; poll <= 3; poll++) {
    await page.clock.fastForward(5_000);
    for (const deadline = Date.now() + 15_000; (await paths(core, "/api/v1/cloud-account/pairing/complete")).length < poll; ) {
      expect(Date.now() < deadline, `poll ${poll} went out`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  await page.getByText("Plus · 残り 1時間30分").waitFor();
  await page.getByRole("radio", { name: /VornAI Daruv AI/ }).waitFor();
  const enabled = await page.getByRole("radio", { name: /VornAI Daruv AI/ }).isEnabled();
  expect(enabled, "the managed cloud mode can be chosen");
}, { ownContext: true });

test("in a plain browser the start shows the page's address and copies the full one", async ({ context, open }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: "http://127.0.0.1:8765" });
  const page = await open("#page=settings&section=transcription");
  await page.getByRole("button", { name: "アカウントを接続" }).click();
  await page.getByText("https://app.vornai.example/device", { exact: true }).waitFor();
  await page.getByRole("button", { name: "ログインURLをコピー" }).click();
  await page.getByRole("button", { name: "コピー済み" }).waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(/^https:\/\/app\.vornai\.example\/device\?user_code=[2-9A-HJ-NP-Z]{5}-[2-9A-HJ-NP-Z]{5}$/.test(copied), "the full address", copied);
});

test("an expired pairing shows its text and sends no poll", async ({ core, open }) => {
  await core.control.settingsVariants({ pairing_seconds: 0 });
  const page = await open("#page=settings&section=transcription");
  await page.getByRole("button", { name: "アカウントを接続" }).click();
  await page.getByText("アカウント接続の有効時間が終了しました。もう一度接続してください。").waitFor();
  await page.waitForTimeout(1_000);
  const polls = await paths(core, "/api/v1/cloud-account/pairing/complete");
  expect(polls.length === 0, "no poll", polls);
});

function botHost() {
  const base = {
    schemaVersion: 2,
    sessionId: ID,
    service: "google_meet",
    profileScope: "dedicated_local",
    botDisplayName: "VornAI Daruv Bot",
    microphonePolicy: "blocked_by_default",
    cameraPolicy: "off",
    recordingPolicy: "manual",
    applicationSourceId: null,
    warningCodes: [],
  };
  const media = { captureState: "NOT_STARTED", liveAsrState: "OFF", sonioxState: "DISABLED", speechState: "DISABLED", audioRouteState: "UNKNOWN", failureCode: null };
  const session = { state: "LAUNCHING", sequence: 1, leaves: 0 };
  const snapshot = () => ({ ...base, state: session.state, ...media, sequence: session.sequence });
  const table = {
    "plugin:event|listen": 1,
    get_storage_location: { active_root: "/srv/vornai", default_root: "/srv/vornai", previous_root: null, rollback_available: false },
    get_meeting_bot_handoff: { schemaVersion: 1, enabled: false, expiresAtMs: null, pending: false, accepted: false },
    start_local_meeting_bot_session: () => ({ ...base, state: "LAUNCHING" }),
    get_local_meeting_bot_session: () => {
      // The host joins on the second look and ends on the first look after the leave.
      if (session.state === "LAUNCHING") Object.assign(session, { state: "JOINED", sequence: 2 });
      else if (session.state === "LEAVING") Object.assign(session, { state: "STOPPED", sequence: 4 });
      return snapshot();
    },
    leave_local_meeting_bot_session: () => {
      session.leaves += 1;
      Object.assign(session, { state: "LEAVING", sequence: 3 });
      return snapshot();
    },
  };
  return { table, session };
}

test("the bot card walks from the start to the end and forgets the session", async ({ desktopHost, open, hostCalls }) => {
  const { table } = botHost();
  await desktopHost(table);
  const page = await open("#page=settings&section=meeting_bot", {
    storage: { [PREFERENCES]: JSON.stringify({ captureSystemAudio: true, selectedDeviceId: "", localMeetingBotEnabled: true }) },
  });
  await page.getByRole("combobox", { name: "会議サービス" }).selectOption("google_meet");
  await page.getByRole("textbox", { name: "会議URL" }).fill("https://meet.google.com/abc-defg-hij");
  await page.getByRole("checkbox", { name: "この会議へのBot参加が許可され、参加者への案内を確認しました" }).check();
  await page.getByRole("button", { name: "VornAI Daruv Botを参加させる" }).click();
  await page.locator("[data-state-label]", { hasText: "参加中" }).waitFor();
  const stored = await page.evaluate((key) => window.localStorage.getItem(key), REMEMBERED);
  expect(JSON.parse(stored ?? "null")?.sessionId === ID, "the followed session is remembered", stored);
  await page.getByRole("button", { name: "Botを停止・退出" }).click();
  await page.locator("[data-state-label]", { hasText: "終了" }).waitFor();
  const after = await page.evaluate((key) => window.localStorage.getItem(key), REMEMBERED);
  expect(after === null, "the remembered session is gone", after);
  const start = hostCalls.find((call) => call.command === "start_local_meeting_bot_session");
  expect(start.args.request.meetingUrl === "https://meet.google.com/abc-defg-hij" && start.args.request.noticeConfirmed === true, "the start request", start);
  const gets = () => hostCalls.filter((call) => call.command === "get_local_meeting_bot_session").length;
  const before = gets();
  await page.waitForTimeout(3_000);
  expect(gets() === before, "no look at the ended session", { before, after: gets() });
});

test("the status line shows the joined bot on another page", async ({ desktopHost, open }) => {
  const { table, session } = botHost();
  Object.assign(session, { state: "JOINED", sequence: 2 });
  await desktopHost(table);
  const page = await open("#page=notes", { storage: { [REMEMBERED]: JSON.stringify({ schemaVersion: 1, sessionId: ID, service: "google_meet" }) } });
  await page.getByText("Bot参加中").waitFor();
  await page.getByRole("button", { name: "Botを退出" }).click();
  for (const deadline = Date.now() + 15_000; session.leaves === 0; await page.waitForTimeout(50)) expect(Date.now() < deadline, "the leave went out");
});

test("the handoff notice opens the bot section", async ({ desktopHost, open }) => {
  await desktopHost({
    "plugin:event|listen": 1,
    get_meeting_bot_handoff: { schemaVersion: 1, enabled: true, expiresAtMs: Date.now() + 300_000, pending: true, accepted: false },
  });
  const page = await open("#page=notes");
  await page.getByText("Webから会議URLを受け取りました。").waitFor();
  await page.getByRole("button", { name: "会議Botの設定を開く" }).click();
  await page.waitForFunction(() => window.location.hash === "#page=settings&section=meeting_bot");
  await page.getByRole("tab", { name: "会議Bot", selected: true }).waitFor();
});

await run();
