// @vitest-environment node
import { describe, expect, it } from "vitest";
import { demoAccountStatus as DISCONNECTED } from "../test-support/workspace-fixtures";
import { completionDelay } from "./managed-cloud-requests";
import { accountSummaryOf, readManagedCloudAccountStatus, remainingTimeText, type ManagedCloudAccountStatus } from "./managed-cloud-status";

const PAIRING_RECORD = {
  browser_opened: false,
  expires_at: "2026-12-16T14:10:00Z",
  retry_after_seconds: 5,
  user_code: "ABCDE-FGHJK",
  verification_uri: "https://app.vornai.example/device",
  verification_uri_complete: "https://app.vornai.example/device?code=ABCDE-FGHJK",
};
const PAIRING = { ...DISCONNECTED, state: "pairing", pairing: PAIRING_RECORD };
const CONNECTED = {
  ...DISCONNECTED,
  state: "connected",
  authenticated: true,
  eligible: true,
  eligibility_status: "verified",
  account_email: "zq@example.com",
  account_display_name: "ZQ",
  plan: "PLUS",
  allowance_seconds: 36_000,
  remaining_seconds: 5_400,
  period_start: "2026-12-01T00:00:00Z",
  period_end: "2027-01-01T00:00:00Z",
};
const pairingWith = (change: Record<string, unknown>) => ({ ...PAIRING, pairing: { ...PAIRING_RECORD, ...change } });
const without = (record: Record<string, unknown>, key: string) => Object.fromEntries(Object.entries(record).filter(([name]) => name !== key));

describe("the account status", () => {
  it.each([
    ["disconnected", DISCONNECTED, true],
    ["pairing", PAIRING, true],
    ["connected on Plus", CONNECTED, true],
    ["ZQ without limits", { ...CONNECTED, plan: "ZQ", allowance_seconds: null, remaining_seconds: null }, true],
    ["a fifteenth key", { ...DISCONNECTED, extra: null }, false],
    ["no credential protection", without(DISCONNECTED, "credential_protection"), false],
    ["retry after 31 s", pairingWith({ retry_after_seconds: 31 }), false],
    ["a code with 0", pairingWith({ user_code: "ABCD0-FGHJK" }), false],
    ["a code with 1", pairingWith({ user_code: "ABCD1-FGHJK" }), false],
    ["a code with I", pairingWith({ user_code: "ABCDI-FGHJK" }), false],
    ["a code with O", pairingWith({ user_code: "ABCDO-FGHJK" }), false],
    ["a lower-case code", pairingWith({ user_code: "abcde-fghjk" }), false],
    ["pages of two origins", pairingWith({ verification_uri_complete: "https://other.vornai.example/device?code=1" }), false],
    ["an http page", pairingWith({ verification_uri: "http://app.vornai.example/device", verification_uri_complete: "http://app.vornai.example/d" }), false],
    ["a page with a user name", pairingWith({ verification_uri: "https://me@app.vornai.example/device" }), false],
    ["a page with a fragment", pairingWith({ verification_uri_complete: "https://app.vornai.example/device#code" }), false],
    ["pairing state without a pairing", { ...DISCONNECTED, state: "pairing" }, false],
    ["connected without authentication", { ...DISCONNECTED, state: "connected" }, false],
    ["disconnected but authenticated", { ...CONNECTED, state: "disconnected" }, false],
    ["eligible without a plan", { ...CONNECTED, plan: null, allowance_seconds: null, remaining_seconds: null, period_start: null, period_end: null }, false],
    ["an e-mail while signed out", { ...DISCONNECTED, account_email: "a@b" }, false],
    ["a period without a plan", { ...DISCONNECTED, period_start: "2026-12-01T00:00:00Z" }, false],
    ["ZQ with 0 remaining", { ...CONNECTED, plan: "ZQ", allowance_seconds: null, remaining_seconds: 0 }, false],
    ["PRO without an allowance", { ...CONNECTED, plan: "PRO", allowance_seconds: null }, false],
    ["a date that is no date", { ...CONNECTED, period_end: "next month" }, false],
  ])("%s", (_name, value, ok) => expect(readManagedCloudAccountStatus(value) !== null).toBe(ok));
});

describe("the workspace's summary", () => {
  it.each([
    ["disconnected", DISCONNECTED, { status: "disconnected", authenticated: false, displayName: null, email: null, plan: null }],
    ["pairing", PAIRING, { status: "pairing", authenticated: false, displayName: null, email: null, plan: null }],
    ["unavailable", { ...DISCONNECTED, state: "unavailable" }, { status: "unavailable", authenticated: false, displayName: null, email: null, plan: null }],
    ["Plus", CONNECTED, { status: "connected", authenticated: true, displayName: "ZQ", email: "zq@example.com", plan: "PLUS", role: "member" }],
    [
      "ZQ",
      { ...CONNECTED, plan: "ZQ", allowance_seconds: null, remaining_seconds: null },
      { status: "connected", authenticated: true, displayName: "ZQ", email: "zq@example.com", plan: "ZQ", role: "admin" },
    ],
    [
      "signed in, not verified",
      { ...CONNECTED, eligible: false, eligibility_status: "unavailable" },
      { status: "connected", authenticated: true, displayName: "ZQ", email: "zq@example.com", plan: null },
    ],
  ])("%s", (_name, value, summary) => expect(accountSummaryOf(readManagedCloudAccountStatus(value) as ManagedCloudAccountStatus)).toEqual(summary));
});

describe("the remaining time", () => {
  it.each([
    [5_400, "1時間30分"],
    [3_600, "1時間"],
    [59, "0分"],
    [-5, "0分"],
    [null, "無制限"],
  ])("%s s reads %s", (seconds, text) => expect(remainingTimeText(seconds)).toBe(text));
});

describe("when the next completion poll goes out", () => {
  const now = 1_000_000;
  it.each([
    ["retry 5 s with 4 s left", 4_000, 5, 0, 4_000],
    ["retry 0 without failures", 60_000, 0, 0, 250],
    ["after one failure", 60_000, 0, 1, 5_000],
    ["after two failures", 60_000, 0, 2, 10_000],
    ["after three failures", 60_000, 0, 3, 20_000],
    ["after three failures, 7 s left", 7_000, 0, 3, 7_000],
    ["after four failures", 60_000, 0, 4, 30_000],
    ["retry 30 s beats the back-off", 60_000, 30, 1, 30_000],
  ])("%s", (_name, left, retry, failures, delay) => expect(completionDelay(now + left, now, retry, failures)).toBe(delay));

  it("arms nothing once the pairing expired", () => {
    expect(completionDelay(now, now, 0, 0)).toBeNull();
    expect(completionDelay(now - 1, now, 0, 0)).toBeNull();
  });
});
