// A recording started through the bot's confirmed audio route, in chromium against the stand-in on a platform that
// offers application audio, with a fake desktop host whose bot session the tests move: a joined session starts
// with the route's preflight id, a session that began to leave starts nothing.
import { createBrowserSuite, expect } from "./support.mjs";

const { test, run } = createBrowserSuite();
const REMEMBERED = "vornai.vizez.local-meeting-bot-active-session.v1";
const PREFERENCES = "vornai.vizez.product-preferences.v1";
const ID = "018bcfe5-687b-79ef-b7aa-12542c21d8af";
const SOURCE = "process:4242:1a2b";
const WAIT = { timeout: 30_000 };

function joinedBot() {
  const session = { state: "JOINED", sequence: 2 };
  const snapshot = () => ({
    schemaVersion: 2, sessionId: ID, service: "google_meet", profileScope: "dedicated_local", botDisplayName: "VornAI Daruv Bot",
    microphonePolicy: "blocked_by_default", cameraPolicy: "off", recordingPolicy: "manual", applicationSourceId: SOURCE, warningCodes: [],
    captureState: "NOT_STARTED", liveAsrState: "OFF", sonioxState: "DISABLED", speechState: "DISABLED", audioRouteState: "UNKNOWN", failureCode: null,
    state: session.state, sequence: session.sequence,
  });
  const table = {
    "plugin:event|listen": 1,
    get_storage_location: { active_root: "/srv/vornai", default_root: "/srv/vornai", previous_root: null, rollback_available: false },
    get_meeting_bot_handoff: { schemaVersion: 1, enabled: false, expiresAtMs: null, pending: false, accepted: false },
    get_local_meeting_bot_session: () => snapshot(),
    detect_meeting_tools: [],
    show_recording_control: null,
  };
  return { table, session };
}

// The bot settings with the joined session, its route confirmed, then the record page the confirmation opens.
async function confirmedRecordPage(open) {
  const page = await open("#page=settings&section=meeting_bot", {
    storage: {
      [PREFERENCES]: JSON.stringify({ captureSystemAudio: true, selectedDeviceId: "", localMeetingBotEnabled: true }),
      [REMEMBERED]: JSON.stringify({ schemaVersion: 1, sessionId: ID, service: "google_meet" }),
    },
  });
  await page.locator("[data-state-label]", { hasText: "参加中" }).waitFor(WAIT);
  await page.getByRole("button", { name: "音声経路を確認" }).click();
  await page.getByRole("button", { name: "録音画面へ進む" }).click();
  await page.waitForFunction(() => window.location.hash.startsWith("#page=record"), null, WAIT);
  await page.getByText("BOT経路/PCM確認済み").waitFor(WAIT);
  await page.waitForFunction(() => !document.querySelector(".pv-record-actions button.primary")?.disabled, null, WAIT);
  return page;
}

const starts = async (core) => (await core.control.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/recordings");
const sessionChecks = (hostCalls) => hostCalls.filter((call) => call.command === "get_local_meeting_bot_session" && call.args?.request?.sessionId === ID).length;

test("a gate of a joined bot session starts the recording with the route's preflight id", async ({ desktopHost, open, core, hostCalls }) => {
  const { table } = joinedBot();
  await desktopHost(table);
  const page = await confirmedRecordPage(open);
  const before = sessionChecks(hostCalls);
  await page.getByRole("button", { name: "デバイス確認後に開始" }).click();
  await page.getByRole("region", { name: "録音中" }).waitFor(WAIT);
  expect(sessionChecks(hostCalls) > before, "the session was checked again at the start");
  const sent = await starts(core);
  expect(sent.length === 1 && sent[0].body_keys.at(-1) === "application_audio_preflight_id", "one start naming the preflight", sent);
  return [page];
});

test("a gate whose bot session began to leave is dropped at the start, and nothing starts", async ({ desktopHost, open, core, hostCalls }) => {
  const { table, session } = joinedBot();
  await desktopHost(table);
  const page = await confirmedRecordPage(open);
  // The leave is seen only by the start's own check: no session event drops the gate before it.
  Object.assign(session, { state: "LEAVING", sequence: 3 });
  const before = sessionChecks(hostCalls);
  await page.getByRole("button", { name: "デバイス確認後に開始" }).click();
  await page.getByText("BOT経路の再確認が必要").waitFor(WAIT);
  expect(sessionChecks(hostCalls) > before, "the session was checked at the start");
  await page.waitForTimeout(2_000);
  expect((await starts(core)).length === 0, "no start request", await starts(core));
  expect((await page.getByRole("region", { name: "録音中" }).count()) === 0, "no live view");
  return [page];
});

await run({ knobs: { audio_platform: "windows" } });
