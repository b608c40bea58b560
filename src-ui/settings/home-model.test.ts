// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  accountName,
  homeDuration,
  inputGuidance,
  inputProbeOf,
  inputStateOf,
  insightFigures,
  meetingStatusLabels,
  outputDeviceText,
  systemAudioText,
  transcriptionMethodText,
  upcomingCandidate,
  type InputProbe,
} from "./home-model";
import type { AccountSummary } from "./managed-cloud-status";

describe("meeting status labels", () => {
  it.each([
    ["recording", "録音中", "録音中", "active"],
    [" Recording_Paused ", "録音中", "録音中", "active"],
    ["captured", "録音済み", "文字起こし待ち", "waiting"],
    ["imported", "録音済み", "保存済み", "done"],
    ["processing_final", "処理中", "処理中", "active"],
    ["review_required", "確認待ち", "確認待ち", "waiting"],
    ["verified", "完了", "完了", "done"],
    ["completed", "完了", "保存済み", "done"],
    ["failed", "要確認", "要確認", "warning"],
    ["failed_final", "要確認", "保存済み", "done"],
    ["draft", "保存済み", "保存済み", "done"],
    ["processing", "保存済み", "保存済み", "done"],
  ])("%j → %s / %s (%s)", (status, recent, processing, tone) => {
    expect(meetingStatusLabels(status)).toEqual({ recent, processing, tone });
  });
});

describe("home durations", () => {
  it.each([
    [0, "0:00"],
    [-5_000_000, "0:00"],
    [59_999_999, "0:59"],
    [61_000_000, "1:01"],
    [3_600_000_000, "1:00:00"],
    [3_725_000_000, "1:02:05"],
    [null, "0:00"],
    [Number.NaN, "0:00"],
  ])("%s µs → %s", (us, text) => {
    expect(homeDuration(us)).toBe(text);
  });
});

const account = (change: Partial<AccountSummary>): AccountSummary => ({ status: "connected", authenticated: true, displayName: null, email: null, plan: null, ...change });

describe("the account's name", () => {
  it.each([
    ["display name, trimmed", account({ displayName: "  佐藤 花子 ", email: "h@example.com" }), "佐藤 花子"],
    ["e-mail when the name is blank", account({ displayName: "  ", email: "h@example.com" }), "h@example.com"],
    ["neither", account({}), "VornAI Daruvユーザー"],
    ["not signed in", account({ authenticated: false, status: "disconnected", displayName: "x" }), null],
  ])("%s", (_case, summary, name) => {
    expect(accountName(summary)).toBe(name);
  });
});

const probe = (status: string | null, rms: number | null, signal_state: string | null = null): InputProbe => ({ status, rms, signal_state });

describe("the input state", () => {
  it.each([
    ["no selected device", false, 0.1, probe("measured", 0.1), "unselected"],
    ["silence with a little signal", true, null, probe("silence", 0.0001), "very_low"],
    ["silence with none", true, null, probe("silence", 0), "silence"],
    ["a very low signal state", true, null, probe("measured", 0.001, "very_low"), "very_low"],
    ["a silent signal state", true, null, probe("measured", 0.2, "silence"), "silence"],
    ["no permission", true, 0.2, probe("permission", 0), "permission"],
    ["unavailable", true, 0.2, probe("unavailable", 0), "unavailable"],
    ["measured with a level", true, null, probe("measured", 0.05), "present"],
    ["measured at zero, an older level ignored", true, 0.3, probe("measured", 0), "unmeasured"],
    ["no probe, a last level", true, 0.05, null, "present"],
    ["no probe, no level", true, null, null, "unmeasured"],
    ["a probe of no known status falls to the last level", true, 0.05, probe("passed", null), "present"],
  ])("%s", (_case, selected, last, given, state) => {
    expect(inputStateOf(selected, last, given)).toBe(state);
  });

  it("names the microphone in the guidance, or falls back", () => {
    expect(inputGuidance("silence", "USBマイク").body).toContain("選択中のマイク（USBマイク）");
    expect(inputGuidance("unavailable", null).body).toContain("選択中のマイク（現在のマイク）");
    expect(inputGuidance("very_low", "").tone).toBe("warning");
    expect(inputGuidance("present", "x")).toEqual({ tone: "success", title: "入力信号を確認しました", body: "表示値は今回の選択中マイクの実測値です。録音を開始できます。" });
  });

  it.each([
    [null, null],
    [{}, null],
    [{ input_level_probe: "silence" }, null],
    [{ input_level_probe: { status: "silence", rms: 0.0001 } }, { status: "silence", rms: 0.0001, signal_state: null }],
    [{ input_level_probe: { status: 3, rms: "0.1", signal_state: "very_low" } }, { status: null, rms: null, signal_state: "very_low" }],
  ])("reads the probe %j", (result, expected) => {
    expect(inputProbeOf(result as { input_level_probe?: unknown } | null)).toEqual(expected);
  });
});

describe("the recording environment", () => {
  it.each([
    ["ja", "local", "日本語・端末内AI"],
    ["auto", "vornai_vizez_ai", "自動判定・VornAI Daruv AI"],
    ["zh", "personal_api", "中文・個人利用のAPI"],
  ] as const)("%s and %s", (language, mode, text) => {
    expect(transcriptionMethodText(language, mode)).toBe(text);
  });

  const apps = [{ source_id: "process:1:a", application_name: "Zoom" }];
  it.each([
    ["off", { captureSystemAudio: false, systemAudioScope: "all", selectedApplicationAudioSourceId: "" }, { display_name: "スピーカー" }, "録音しない"],
    ["chosen application", { captureSystemAudio: true, systemAudioScope: "application", selectedApplicationAudioSourceId: "process:1:a" }, null, "Zoom"],
    ["application gone", { captureSystemAudio: true, systemAudioScope: "application", selectedApplicationAudioSourceId: "process:2:b" }, null, "対象アプリの音声"],
    ["whole device", { captureSystemAudio: true, systemAudioScope: "all", selectedApplicationAudioSourceId: "" }, { display_name: "スピーカー" }, "スピーカー"],
    ["whole device, no output", { captureSystemAudio: true, systemAudioScope: "all", selectedApplicationAudioSourceId: "" }, null, "既定の出力を確認できません"],
  ] as const)("system audio: %s", (_case, preferences, output, text) => {
    expect(systemAudioText(preferences, apps, output)).toBe(text);
  });

  it.each([
    [{ display_name: "スピーカー", is_default: true }, "not_run", "スピーカー（既定）"],
    [{ display_name: "HDMI", is_default: false }, "failed", "HDMI"],
    [null, "failed", "出力デバイスを取得できません"],
    [null, "not_run", "既定の出力を確認できません"],
  ])("output %j with status %s", (output, status, text) => {
    expect(outputDeviceText(output, status)).toBe(text);
  });
});

describe("the upcoming and insights panels", () => {
  it("takes the first pending candidate only", () => {
    const list = [
      { state: "snoozed", title: "a" },
      { state: "pending", title: "b" },
      { state: "pending", title: "c" },
    ];
    expect(upcomingCandidate(list)?.title).toBe("b");
    expect(upcomingCandidate([{ state: "ignored" }])).toBeNull();
  });

  it("counts meetings, their whole duration and those with audio", () => {
    expect(
      insightFigures([
        { duration_us: 1_800_000_000, audio_available: true },
        { duration_us: 1_860_000_000, audio_available: false },
        { duration_us: "long", audio_available: "yes" },
      ]),
    ).toEqual({ count: 3, duration: "1:01:00", withAudio: 1 });
  });
});
