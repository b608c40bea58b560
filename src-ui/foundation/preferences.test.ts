import { afterEach, describe, expect, it, vi } from "vitest";
import {
  defaultProductPreferences,
  defaultTranscriptionProcessingSettings,
  readDesiredTranscriptionMode,
  readProductPreferences,
  readTranscriptionProcessingSettings,
  writeDesiredTranscriptionMode,
  writeProductPreferences,
  writeTranscriptionProcessingSettings,
  type ProductPreferences,
  type TranscriptionProcessingSettings,
} from "./preferences";

const PREFERENCES_KEY = "vornai.vizez.product-preferences.v1";
const PROCESSING_KEY = "vornai.vizez.transcription-processing.v2";
const PROCESSING_V1_KEY = "vornai.vizez.transcription-processing.v1";
const DESIRED_KEY = "vornai.vizez.transcription-processing.desired-mode.v1";

const put = (key: string, value: unknown) =>
  window.localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("product preferences", () => {
  const required = { captureSystemAudio: false, selectedDeviceId: "mic-2" };
  const cases: Array<[string, unknown, Partial<ProductPreferences> | "defaults"]> = [
    ["only the required fields", required, { ...required, startupRoute: "home", transcriptionLanguage: "ja" }],
    ["every field", { ...required, startupRoute: "record", systemAudioScope: "application", selectedApplicationAudioSourceId: "x".repeat(64) },
      { startupRoute: "record", systemAudioScope: "application" }],
    ["without selectedDeviceId", { captureSystemAudio: true }, "defaults"],
    ["captureSystemAudio as a text", { ...required, captureSystemAudio: "true" }, "defaults"],
    ["an application source id of 65 characters", { ...required, selectedApplicationAudioSourceId: "x".repeat(65) }, "defaults"],
    ["an unknown startup route", { ...required, startupRoute: "settings" }, "defaults"],
    ["a notification switch as a number", { ...required, inAppNotifications: 1 }, "defaults"],
    ["broken JSON", "{", "defaults"],
    ["a list", [required], "defaults"],
  ];
  it.each(cases)("reads a record with %s", (_name, stored, expected) => {
    put(PREFERENCES_KEY, stored);
    const preferences = readProductPreferences();
    if (expected === "defaults") expect(preferences).toEqual(defaultProductPreferences());
    else expect(preferences).toMatchObject(expected);
  });

  it("writes only the listed fields and refuses an invalid record", () => {
    const written = writeProductPreferences({ ...defaultProductPreferences(), extra: "x" } as ProductPreferences);
    expect(JSON.parse(window.localStorage.getItem(PREFERENCES_KEY)!)).toEqual(defaultProductPreferences());
    expect(written).toEqual(defaultProductPreferences());
    expect(() => writeProductPreferences({ ...defaultProductPreferences(), startupRoute: "x" as never })).toThrow(
      "録音設定を保存できませんでした。",
    );
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writeProductPreferences(defaultProductPreferences())).toThrow("録音設定を保存できませんでした。");
  });
});

describe("transcription processing settings", () => {
  const v2 = { ...defaultTranscriptionProcessingSettings(), realtime_translation: true, meeting_qa: false };
  const v1 = { ...v2, schema_version: 1, transcription_mode: "vornai_cloud" };
  const cases: Array<[string, Record<string, unknown>, TranscriptionProcessingSettings | "defaults"]> = [
    ["a v2 record", { [PROCESSING_KEY]: v2 }, v2],
    ["the managed cloud mode, which reads as local", { [PROCESSING_KEY]: { ...v2, transcription_mode: "vornai_vizez_ai" } }, v2],
    ["a v1 record when v2 is absent", { [PROCESSING_V1_KEY]: v1 }, v2],
    ["an invalid v2 record beside a valid v1 one", { [PROCESSING_KEY]: "{", [PROCESSING_V1_KEY]: v1 }, "defaults"],
    ["a v1 mode under v2", { [PROCESSING_KEY]: { ...v2, transcription_mode: "vornai_cloud" } }, "defaults"],
    ["a v2 mode under v1", { [PROCESSING_V1_KEY]: { ...v1, transcription_mode: "personal_api" } }, "defaults"],
    ["realtime summary without realtime transcription", { [PROCESSING_KEY]: { ...v2, realtime_transcription: false, realtime_translation: false } }, "defaults"],
    ["a missing switch", { [PROCESSING_KEY]: { ...v2, meeting_qa: undefined } }, "defaults"],
    ["schema version 3", { [PROCESSING_KEY]: { ...v2, schema_version: 3 } }, "defaults"],
    ["final switches stored off", { [PROCESSING_KEY]: { ...v2, minutes_summary: false, final_high_accuracy_transcription: false } }, v2],
  ];
  it.each(cases)("reads %s", (_name, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) put(key, value);
    expect(readTranscriptionProcessingSettings()).toEqual(expected === "defaults" ? defaultTranscriptionProcessingSettings() : expected);
  });

  it("keeps the managed cloud mode on write only for an eligible account", () => {
    const managed = { ...defaultTranscriptionProcessingSettings(), transcription_mode: "vornai_vizez_ai" as const };
    expect(writeTranscriptionProcessingSettings(managed, { managedCloudEligible: true }).transcription_mode).toBe("vornai_vizez_ai");
    expect(JSON.parse(window.localStorage.getItem(PROCESSING_KEY)!).transcription_mode).toBe("vornai_vizez_ai");
    expect(writeTranscriptionProcessingSettings(managed).transcription_mode).toBe("local");
    expect(JSON.parse(window.localStorage.getItem(PROCESSING_KEY)!).transcription_mode).toBe("local");
  });

  it("refuses an invalid record without writing", () => {
    const invalid = { ...defaultTranscriptionProcessingSettings(), realtime_transcription: false };
    expect(() => writeTranscriptionProcessingSettings(invalid)).toThrow("文字起こし設定を保存できませんでした。");
    expect(window.localStorage.getItem(PROCESSING_KEY)).toBeNull();
  });
});

describe("desired transcription mode", () => {
  const managedV2 = { ...defaultTranscriptionProcessingSettings(), transcription_mode: "vornai_vizez_ai" };
  const cases: Array<[string, Record<string, unknown>, string]> = [
    ["nothing stored", {}, "local"],
    ["its own record", { [DESIRED_KEY]: { schema_version: 1, transcription_mode: "vornai_vizez_ai" } }, "vornai_vizez_ai"],
    ["its own record beside a managed v2 record", { [DESIRED_KEY]: { schema_version: 1, transcription_mode: "local" }, [PROCESSING_KEY]: managedV2 }, "local"],
    ["a record with a third key", { [DESIRED_KEY]: { schema_version: 1, transcription_mode: "vornai_vizez_ai", x: 1 } }, "local"],
    ["a record of another version", { [DESIRED_KEY]: { schema_version: 2, transcription_mode: "vornai_vizez_ai" } }, "local"],
    ["a broken record beside a managed v2 record", { [DESIRED_KEY]: "{", [PROCESSING_KEY]: managedV2 }, "local"],
    ["no record, a managed v2 processing record", { [PROCESSING_KEY]: managedV2 }, "vornai_vizez_ai"],
    ["no record, a v1 cloud processing record", { [PROCESSING_V1_KEY]: { ...managedV2, schema_version: 1, transcription_mode: "vornai_cloud" } }, "local"],
    ["no record, an invalid managed v2 record", { [PROCESSING_KEY]: { ...managedV2, meeting_qa: "yes" } }, "local"],
  ];
  it.each(cases)("reads %s", (_name, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) put(key, value);
    expect(readDesiredTranscriptionMode()).toBe(expected);
  });

  it("writes exactly its two keys", () => {
    writeDesiredTranscriptionMode("vornai_vizez_ai");
    expect(JSON.parse(window.localStorage.getItem(DESIRED_KEY)!)).toEqual({ schema_version: 1, transcription_mode: "vornai_vizez_ai" });
    expect(readDesiredTranscriptionMode()).toBe("vornai_vizez_ai");
    expect(() => writeDesiredTranscriptionMode("personal_api" as never)).toThrow("文字起こし設定を保存できませんでした。");
  });
});
