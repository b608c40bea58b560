import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type ApiAnswer, type FakeLocalApi } from "../test-support/fake-local-api";
import { demoAccountStatus as DISCONNECTED } from "../test-support/workspace-fixtures";
import { ManagedCloudAccountCard } from "./managed-cloud-account-card";
import { loadWorkspaceAccount } from "./workspace-account";

const NOW = Date.parse("2026-12-16T14:00:00Z");
const pairing = (secondsLeft: number, retry = 0) => ({
  ...DISCONNECTED,
  state: "pairing",
  pairing: {
    browser_opened: false,
    expires_at: new Date(NOW + secondsLeft * 1_000).toISOString(),
    retry_after_seconds: retry,
    user_code: "ABCDE-FGHJK",
    verification_uri: "https://app.vornai.example/device",
    verification_uri_complete: "https://app.vornai.example/device?user_code=ABCDE-FGHJK",
  },
});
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

let api: FakeLocalApi | null = null;
async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
const completes = () => api!.paths().filter((path) => path === "POST /api/v1/cloud-account/pairing/complete").length;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  api?.uninstall();
  api = null;
  vi.useRealTimers();
});

describe("the account card", () => {
  it("waits 5, 10, 20, 30 and 30 s after failures in a row", async () => {
    api = installFakeLocalApi({
      "GET /api/v1/cloud-account/status": ok(pairing(600)),
      "POST /api/v1/cloud-account/pairing/complete": errorAnswer(503, { detail: { code: "cloud_account_remote_unavailable" } }),
    });
    render(<ManagedCloudAccountCard />);
    await flush();
    await flush(250);
    expect(completes()).toBe(1);
    for (const wait of [5_000, 10_000, 20_000, 30_000, 30_000]) {
      const before = completes();
      await flush(wait - 1);
      expect(completes()).toBe(before);
      await flush(1);
      expect(completes()).toBe(before + 1);
    }
    expect(screen.getByRole("alert").textContent).toBe("VornAI Daruv AIの接続先を確認できませんでした。ローカル処理は引き続き利用できます。");
  });

  it("drops the answer of a poll that an action overtook", async () => {
    let answerPoll!: (answer: ApiAnswer) => void;
    api = installFakeLocalApi({
      "GET /api/v1/cloud-account/status": ok(pairing(600)),
      "POST /api/v1/cloud-account/pairing/complete": () => new Promise<ApiAnswer>((resolve) => (answerPoll = resolve)),
      "POST /api/v1/cloud-account/disconnect": ok(DISCONNECTED),
    });
    const statuses: string[] = [];
    render(<ManagedCloudAccountCard onStatus={(status) => statuses.push(status.state)} />);
    await flush();
    await flush(250);
    expect(completes()).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "接続を中止" }));
    await flush();
    answerPoll(ok(CONNECTED));
    await flush();
    expect(statuses).toEqual(["pairing", "disconnected"]);
    expect(screen.getByText("未接続です。ローカル処理はそのまま利用できます。")).toBeTruthy();
  });

  it("shows the expiry and sends nothing for a pairing that has run out", async () => {
    api = installFakeLocalApi({ "GET /api/v1/cloud-account/status": ok(pairing(-1)) });
    render(<ManagedCloudAccountCard />);
    await flush(5_000);
    expect(screen.getByRole("alert").textContent).toBe("アカウント接続の有効時間が終了しました。もう一度接続してください。");
    expect(completes()).toBe(0);
  });

  it("polls after the time left when it is shorter than the wait asked for", async () => {
    api = installFakeLocalApi({ "GET /api/v1/cloud-account/status": ok(pairing(4, 5)), "POST /api/v1/cloud-account/pairing/complete": ok(pairing(4, 5)) });
    render(<ManagedCloudAccountCard />);
    await flush(3_999);
    expect(completes()).toBe(0);
    await flush(1);
    expect(completes()).toBe(1);
  });

  it("keeps the last status after an invalid answer, and shows the fallback for an empty table text", async () => {
    api = installFakeLocalApi({
      "GET /api/v1/cloud-account/status": ok(CONNECTED),
      "GET /api/v1/cloud-account/allowance": ok(CONNECTED),
    });
    render(<ManagedCloudAccountCard />);
    await flush();
    expect(screen.getByText("Plus · 残り 1時間30分")).toBeTruthy();
    api.route("GET /api/v1/cloud-account/allowance", ok({ ...CONNECTED, extra: true }));
    fireEvent.click(screen.getByRole("button", { name: "利用枠を更新" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("利用枠を確認できませんでした。");
    expect(screen.getByText("Plus · 残り 1時間30分")).toBeTruthy();
    api.route("GET /api/v1/cloud-account/allowance", errorAnswer(409, { detail: { code: "cloud_account_allowance_unavailable" } }));
    fireEvent.click(screen.getByRole("button", { name: "利用枠を更新" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("利用枠を確認できませんでした。");
  });

  it("offers the address and its copy when the browser cannot be opened outside the desktop program", async () => {
    api = installFakeLocalApi({ "GET /api/v1/cloud-account/status": ok(DISCONNECTED), "POST /api/v1/cloud-account/pairing/start": ok(pairing(600, 30)) });
    render(<ManagedCloudAccountCard />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "アカウントを接続" }));
    await flush();
    expect(screen.getByText("https://app.vornai.example/device")).toBeTruthy();
    expect(screen.getByRole("button", { name: "ログインURLをコピー" })).toBeTruthy();
    expect(screen.getByText("ブラウザを開けませんでした。ログインURLをコピーして接続してください。")).toBeTruthy();
  });
});

describe("the workspace's account load", () => {
  it("gives way to a summary a card reported meanwhile", async () => {
    let answer!: (value: ApiAnswer) => void;
    api = installFakeLocalApi({ "GET /api/v1/cloud-account/status": () => new Promise<ApiAnswer>((resolve) => (answer = resolve)) });
    const counter = { current: 0 };
    const load = loadWorkspaceAccount(counter);
    await flush();
    counter.current += 1;
    answer(ok(DISCONNECTED));
    expect(await load).toBeNull();
  });

  it.each([
    ["an invalid answer", ok({ ...DISCONNECTED, state: "connected" }), "unavailable"],
    ["a failure", errorAnswer(500, { detail: "x" }), "unavailable"],
    ["a signed-out account", ok(DISCONNECTED), "disconnected"],
  ])("reads %s", async (_name, reply, status) => {
    api = installFakeLocalApi({ "GET /api/v1/cloud-account/status": reply });
    expect((await loadWorkspaceAccount({ current: 0 }))?.status).toBe(status);
  });
});
