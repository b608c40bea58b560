// @vitest-environment node
import { describe, expect, it } from "vitest";
import { defaultDisplaySettings, defaultProductPreferences, defaultTranscriptionProcessingSettings } from "../foundation";
import { settingsFileText } from "./settings-file";
import { settingsFragmentRewrite, settingsSectionOf } from "./settings-sections";
import { readSonioxProviderStatus } from "./soniox-provider";
import { switchProcessingFeature } from "./transcription-settings";
import { benchmarkText, profileSizeText } from "./quality-profiles";

describe("the section of a fragment", () => {
  it.each([
    [null, "basic"],
    ["ai", "transcription"],
    ["integrations", "api"],
    ["meeting_bot", "meeting_bot"],
    ["privacy", "privacy"],
    ["nonsense", "basic"],
    ["", "basic"],
  ])("%j opens %s", (given, section) => expect(settingsSectionOf(given)).toBe(section));

  it.each([
    ["#page=settings&section=ai", "#page=settings&section=transcription"],
    ["#page=settings&section=integrations", "#page=settings&section=api"],
    ["#page=settings&section=transcription", null],
    ["#page=help&section=ai", null],
  ])("%s is rewritten to %s", (hash, rewrite) => expect(settingsFragmentRewrite(hash)).toBe(rewrite));
});

describe("switching a processing feature", () => {
  const settings = { ...defaultTranscriptionProcessingSettings(), realtime_translation: true, realtime_summary: true };
  it("turns translation and summary off with live transcription, and leaves them off when it comes back", () => {
    const off = switchProcessingFeature(settings, "realtime_transcription", false);
    expect(off).toMatchObject({ realtime_transcription: false, realtime_translation: false, realtime_summary: false });
    expect(switchProcessingFeature(off, "realtime_transcription", true)).toMatchObject({ realtime_transcription: true, realtime_translation: false, realtime_summary: false });
  });
  it.each([
    ["an always-on feature", settings, "minutes_summary", false],
    ["translation while live transcription is off", { ...settings, realtime_transcription: false, realtime_translation: false }, "realtime_translation", true],
  ] as const)("leaves %s as it is", (_name, given, key, on) => expect(switchProcessingFeature(given, key, on)).toBe(given));
});

describe("the settings file", () => {
  it("carries the same fixed profile block whoever is signed in, and the time in UTC", () => {
    const text = settingsFileText({
      preferences: defaultProductPreferences(),
      customization: defaultDisplaySettings(),
      workspaceName: "Team",
      now: new Date(Date.UTC(2026, 11, 16, 5, 6, 7)),
    });
    const file = JSON.parse(text);
    expect(Object.keys(file)).toEqual(["schema_version", "exported_at", "settings", "customization", "workspace"]);
    expect(file.exported_at).toBe("2026-12-16T05:06:07.000Z");
    expect(file.workspace).toEqual({ name: "Team", profile: { display_name: "ZQさん", kind: "ローカルテストユーザー", account: "アカウント未接続" } });
    expect(text).toContain('\n  "schema_version": 1');
  });
});

describe("the earlier provider's status", () => {
  const STATUS = {
    schema_version: 1,
    provider: "soniox",
    configured: true,
    enabled: true,
    models: { live: "stt-rt", final: "stt-async" },
    settings: {
      live_transcription: true,
      live_translation: false,
      final_transcription: true,
      final_translation: false,
      monthly_budget_usd: null,
      estimated_monthly_hours: 10,
      meetings_per_month: 20,
      context_tokens_per_meeting: 0,
    },
    estimate: { monthly_usd: 1, per_hour_usd: 0.1, context_monthly_usd: 0 },
    external_audio: true,
    text_to_speech: false,
    region: "provider_default",
    pricing_version: "2025-01",
  };
  it.each([
    ["an enabled provider", STATUS, true],
    ["final translation on", { ...STATUS, settings: { ...STATUS.settings, final_translation: true } }, false],
    ["another region", { ...STATUS, region: "eu" }, false],
    ["translation without transcription", { ...STATUS, settings: { ...STATUS.settings, live_transcription: false, live_translation: true } }, false],
    ["a negative budget", { ...STATUS, settings: { ...STATUS.settings, monthly_budget_usd: -1 } }, false],
    ["speech output on", { ...STATUS, text_to_speech: true }, false],
    ["a status text", { ...STATUS, configuration_status: "ok" }, true],
    ["a restart flag that is no boolean", { ...STATUS, restart_required_after_change: "yes" }, false],
  ])("%s", (_name, value, ok) => expect(readSonioxProviderStatus(value) !== null).toBe(ok));
});

describe("the quality profiles' texts", () => {
  const profile = { profile_id: "lite", availability: "ready", selected: true, installed: true, verified: true, live_model_bytes: 40_400_000, final_model_bytes: 80_000_000, recording_fallback: "continue_recording" } as const;
  it("sums both model sizes in millions of bytes", () => {
    expect(profileSizeText(profile)).toBe("この構成のモデル容量 約120 MB");
    expect(profileSizeText({ ...profile, final_model_bytes: null })).toBe("必要容量は未確定");
  });
  it.each([
    ["PASS", "PASS", "完了"],
    ["PASS", "NOT_RUN", "測定済み・推奨は未確定です"],
    ["PASS", "FAIL", "比較を完了できませんでした・品質順位は未確定です"],
    ["NOT_RUN", "NOT_RUN", "未実行・品質順位はまだ確定していません"],
  ] as const)("benchmark %s / %s", (status, recommendation_status, text) =>
    expect(benchmarkText({ selected_profile: null, selection_basis: "no_verified_profile", benchmark: { status, recommendation_status }, profiles: [] })).toBe(text),
  );
});
