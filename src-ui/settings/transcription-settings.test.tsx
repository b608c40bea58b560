import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { readTranscriptionProcessingSettings, STORAGE_KEYS } from "../foundation";
import { installFakeLocalApi, ok, type ApiAnswer, type FakeLocalApi } from "../test-support/fake-local-api";
import { demoSonioxStatus as SONIOX } from "../test-support/workspace-fixtures";
import { TRANSCRIPTION_TEXTS, TranscriptionSettingsPanel } from "./transcription-settings";

const CONNECTED = {
  schema_version: 1,
  state: "connected",
  authenticated: true,
  eligible: true,
  eligibility_status: "verified",
  credential_protection: "windows_dpapi_current_user",
  account_email: "zq@example.com",
  account_display_name: "ZQ",
  plan: "PRO",
  allowance_seconds: 108_000,
  remaining_seconds: 3_600,
  period_start: null,
  period_end: null,
  pairing: null,
};
const CONNECTED_WITH_PERIOD = { ...CONNECTED, period_start: "2026-12-01T00:00:00Z", period_end: "2027-01-01T00:00:00Z" };

let api: FakeLocalApi | null = null;
afterEach(() => {
  cleanup();
  api?.uninstall();
  api = null;
  window.localStorage.clear();
});

async function renderPanel(routes: Record<string, ApiAnswer>) {
  api = installFakeLocalApi({ "GET /api/v1/cloud-account/status": ok({ ...CONNECTED, state: "disconnected", authenticated: false, eligible: false, eligibility_status: "not_authenticated", account_email: null, account_display_name: null, plan: null, allowance_seconds: null, remaining_seconds: null }), ...routes });
  const onAccountSummary = vi.fn();
  render(<TranscriptionSettingsPanel onAccountSummary={onAccountSummary} />);
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return onAccountSummary;
}

describe("the transcription panel", () => {
  it.each([
    ["an enabled provider is switched off", { ...SONIOX, enabled: true }, TRANSCRIPTION_TEXTS.providerDisabled, 1],
    ["a status with final translation on", { ...SONIOX, settings: { ...SONIOX.settings, final_translation: true } }, TRANSCRIPTION_TEXTS.providerUnconfirmed, 0],
    ["a status of another region", { ...SONIOX, region: "eu" }, TRANSCRIPTION_TEXTS.providerUnconfirmed, 0],
  ])("%s", async (_name, status, text, disables) => {
    await renderPanel({ "GET /api/v1/soniox-provider/status": ok(status), "POST /api/v1/soniox-provider/disable": ok(SONIOX) });
    await screen.findByText(text);
    expect(api!.paths().filter((path) => path === "POST /api/v1/soniox-provider/disable")).toHaveLength(disables);
  });

  it("brings the desired managed mode back once the account is eligible, and reports the summary", async () => {
    window.localStorage.setItem(STORAGE_KEYS.desiredTranscriptionMode, JSON.stringify({ schema_version: 1, transcription_mode: "vornai_vizez_ai" }));
    const onSummary = await renderPanel({
      "GET /api/v1/soniox-provider/status": ok(SONIOX),
      "GET /api/v1/cloud-account/status": ok(CONNECTED_WITH_PERIOD),
      "GET /api/v1/cloud-account/allowance": ok(CONNECTED_WITH_PERIOD),
    });
    expect(onSummary).toHaveBeenLastCalledWith({ status: "connected", authenticated: true, displayName: "ZQ", email: "zq@example.com", plan: "PRO", role: "member" });
    const stored = JSON.parse(window.localStorage.getItem(STORAGE_KEYS.transcriptionProcessing) ?? "null");
    expect(stored.transcription_mode).toBe("vornai_vizez_ai");
    expect((screen.getByRole("radio", { name: /VornAI Daruv AI/ }) as HTMLInputElement).checked).toBe(true);
  });

  it("turns translation and summary off with live transcription in one write", async () => {
    await renderPanel({ "GET /api/v1/soniox-provider/status": ok(SONIOX) });
    const writes: string[] = [];
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      if (key === STORAGE_KEYS.transcriptionProcessing) writes.push(value);
      return setItem.call(this, key, value);
    };
    try {
      fireEvent.click(screen.getByRole("switch", { name: "リアルタイム文字起こし" }));
    } finally {
      Storage.prototype.setItem = setItem;
    }
    expect(writes).toHaveLength(1);
    expect(JSON.parse(writes[0]!)).toMatchObject({ realtime_transcription: false, realtime_translation: false, realtime_summary: false });
    expect(readTranscriptionProcessingSettings().realtime_summary).toBe(false);
    expect(screen.getAllByText(TRANSCRIPTION_TEXTS.needsRealtime)).toHaveLength(2);
  });
});
