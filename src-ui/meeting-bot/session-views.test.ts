// @vitest-environment node
import { describe, expect, it } from "vitest";
import { displayedCode, readSessionSnapshot, readSessionStartView } from "./session-views";
import { checkRememberedSession } from "./remembered-session";
import { currentStep, mediaLabel } from "./session-texts";

const ID = "018bcfe5-687b-79ef-b7aa-12542c21d8af";
const START = {
  schemaVersion: 2,
  sessionId: ID,
  service: "zoom",
  state: "LAUNCHING",
  profileScope: "dedicated_local",
  botDisplayName: "VornAI Daruv Bot",
  microphonePolicy: "blocked_by_default",
  cameraPolicy: "off",
  recordingPolicy: "manual",
  applicationSourceId: null,
  warningCodes: [],
};
const SNAPSHOT = {
  ...START,
  captureState: "NOT_STARTED",
  liveAsrState: "OFF",
  sonioxState: "DISABLED",
  speechState: "DISABLED",
  audioRouteState: "UNKNOWN",
  failureCode: null,
  sequence: 1,
};
const without = (record: Record<string, unknown>, key: string) => Object.fromEntries(Object.entries(record).filter(([name]) => name !== key));

describe("the start view", () => {
  it.each([
    ["the host's example", START, "zoom", true],
    ["a twelfth key", { ...START, sequence: 1 }, "zoom", false],
    ["a missing key", without(START, "cameraPolicy"), "zoom", false],
    ["another service than asked", START, "teams", false],
    ["a list", [START], "zoom", false],
    ["schema version 3", { ...START, schemaVersion: 3 }, "zoom", false],
    ["an upper-case session id", { ...START, sessionId: ID.toUpperCase() }, "zoom", false],
    ["an unknown state", { ...START, state: "PAUSED" }, "zoom", false],
    ["an empty bot name", { ...START, botDisplayName: "" }, "zoom", false],
    ["a bot name of 81 characters", { ...START, botDisplayName: "B".repeat(81) }, "zoom", false],
    ["a source of process 0", { ...START, applicationSourceId: "process:0:ab" }, "zoom", false],
    ["a source beyond 32 bits", { ...START, applicationSourceId: "process:4294967296:ab" }, "zoom", false],
    ["the largest process id", { ...START, applicationSourceId: "process:4294967295:ab" }, "zoom", true],
    ["17 warning codes", { ...START, warningCodes: Array(17).fill("leave_failed") }, "zoom", false],
    ["a warning code in upper case", { ...START, warningCodes: ["Leave_failed"] }, "zoom", false],
  ])("%s", (_name, value, service, valid) => {
    expect(readSessionStartView(value, service as "zoom") !== null).toBe(valid);
  });
});

describe("the snapshot", () => {
  it.each([
    ["a fresh session", SNAPSHOT, true],
    ["no sequence", without(SNAPSHOT, "sequence"), false],
    ["a nineteenth key", { ...SNAPSHOT, generation: 1 }, false],
    ["a negative sequence", { ...SNAPSHOT, sequence: -1 }, false],
    ["a fractional sequence", { ...SNAPSHOT, sequence: 1.5 }, false],
    ["an unknown capture state", { ...SNAPSHOT, captureState: "MUTED" }, false],
    ["an unknown route state", { ...SNAPSHOT, audioRouteState: "OFF" }, false],
    ["a failure code", { ...SNAPSHOT, state: "FAILED", failureCode: "join_rejected" }, true],
    ["a failure code with a dash", { ...SNAPSHOT, failureCode: "join-rejected" }, false],
    ["another session", { ...SNAPSHOT, sessionId: "018bcfe5-687b-79ef-b7aa-12542c21d8b0" }, false],
  ])("%s", (_name, value, valid) => {
    expect(readSessionSnapshot(value, ID) !== null).toBe(valid);
  });

  it("keeps each warning code once, in first-seen order", () => {
    const view = readSessionSnapshot({ ...SNAPSHOT, warningCodes: ["leave_failed", "browser_cleanup_failed", "leave_failed"] }, ID);
    expect(view?.warningCodes).toEqual(["leave_failed", "browser_cleanup_failed"]);
  });
});

describe("codes shown to support", () => {
  it.each([
    ["soniox_link_failed", "external_transcription_link_failed"],
    ["SONIOX", "external_transcription"],
    ["a_SoNiOx_b_soniox", "a_external_transcription_b_external_transcription"],
    ["leave_failed", "leave_failed"],
  ])("%s reads %s", (code, shown) => expect(displayedCode(code)).toBe(shown));
});

describe("the remembered session", () => {
  it.each([
    ["the three keys", { schemaVersion: 1, sessionId: ID, service: "teams" }, true],
    ["an extra key", { schemaVersion: 1, sessionId: ID, service: "teams", meetingUrl: "https://x" }, false],
    ["version 2", { schemaVersion: 2, sessionId: ID, service: "teams" }, false],
    ["an unknown service", { schemaVersion: 1, sessionId: ID, service: "webex" }, false],
  ])("%s", (_name, value, valid) => expect(checkRememberedSession(value) !== null).toBe(valid));
});

describe("steps and labels", () => {
  it.each([
    ["IDLE", false, 0],
    ["JOINING", false, 1],
    ["WAITING_ROOM", false, 2],
    ["JOINED", false, 3],
    ["JOINED", true, 4],
    ["LEAVING", false, 5],
    ["FAILED", false, 6],
  ] as const)("%s (processing %s) stands at step %i", (state, processing, step) => expect(currentStep(state, processing)).toBe(step));

  it("names an unknown media value for what it is", () => {
    expect(mediaLabel("VERIFIED")).toBe("確認済み");
    expect(mediaLabel("constructor")).toBe("要確認");
  });
});
