import { characterCount, hasKey, isOneOf, isRecord, type JsonRecord } from "./checks";
import { readStoredJson, STORAGE_KEYS, writeStoredText } from "./local-storage";

export type ProductPreferences = {
  captureSystemAudio: boolean;
  systemAudioScope: "all" | "application";
  selectedApplicationAudioSourceId: string;
  allowDeviceWideFallback: boolean;
  transcriptionLanguage: "ja" | "en" | "zh" | "auto";
  selectedDeviceId: string;
  startupRoute: "home" | "notes" | "record";
  inAppNotifications: boolean;
  endReminderEnabled: boolean;
  localMeetingBotEnabled: boolean;
};

export const PREFERENCES_SAVE_FAILED = "録音設定を保存できませんでした。";
export const PROCESSING_SAVE_FAILED = "文字起こし設定を保存できませんでした。";

export function defaultProductPreferences(): ProductPreferences {
  return {
    captureSystemAudio: true,
    systemAudioScope: "all",
    selectedApplicationAudioSourceId: "",
    allowDeviceWideFallback: false,
    transcriptionLanguage: "ja",
    selectedDeviceId: "",
    startupRoute: "home",
    inAppNotifications: true,
    endReminderEnabled: false,
    localMeetingBotEnabled: false,
  };
}

type Check = (value: unknown) => boolean;
const isBoolean: Check = (value) => typeof value === "boolean";
const among =
  (...allowed: string[]): Check =>
  (value) =>
    isOneOf(value, allowed);

const OPTIONAL_PREFERENCE_CHECKS: Record<Exclude<keyof ProductPreferences, "captureSystemAudio" | "selectedDeviceId">, Check> = {
  systemAudioScope: among("all", "application"),
  selectedApplicationAudioSourceId: (value) => typeof value === "string" && characterCount(value) <= 64,
  allowDeviceWideFallback: isBoolean,
  transcriptionLanguage: among("ja", "en", "zh", "auto"),
  startupRoute: among("home", "notes", "record"),
  inAppNotifications: isBoolean,
  endReminderEnabled: isBoolean,
  localMeetingBotEnabled: isBoolean,
};

function present(record: JsonRecord, key: string): boolean {
  return hasKey(record, key) && record[key] !== undefined;
}

// Only the listed fields survive; one present field outside its values refuses the whole record.
export function normaliseProductPreferences(value: unknown): ProductPreferences | null {
  if (!isRecord(value) || typeof value.captureSystemAudio !== "boolean" || typeof value.selectedDeviceId !== "string") {
    return null;
  }
  const preferences = defaultProductPreferences();
  preferences.captureSystemAudio = value.captureSystemAudio;
  preferences.selectedDeviceId = value.selectedDeviceId;
  for (const [key, check] of Object.entries(OPTIONAL_PREFERENCE_CHECKS)) {
    if (!present(value, key)) continue;
    if (!check(value[key])) return null;
    (preferences as Record<string, unknown>)[key] = value[key];
  }
  return preferences;
}

export function readProductPreferences(): ProductPreferences {
  const stored = readStoredJson(STORAGE_KEYS.productPreferences);
  return (stored.kind === "value" ? normaliseProductPreferences(stored.value) : null) ?? defaultProductPreferences();
}

export function writeProductPreferences(preferences: ProductPreferences): ProductPreferences {
  const normalised = normaliseProductPreferences(preferences);
  if (!normalised) throw new Error(PREFERENCES_SAVE_FAILED);
  writeStoredText(STORAGE_KEYS.productPreferences, JSON.stringify(normalised), PREFERENCES_SAVE_FAILED);
  return normalised;
}

export type TranscriptionMode = "local" | "vornai_vizez_ai" | "personal_api";

export type TranscriptionProcessingSettings = {
  schema_version: 2;
  transcription_mode: TranscriptionMode;
  realtime_transcription: boolean;
  realtime_translation: boolean;
  realtime_summary: boolean;
  final_high_accuracy_transcription: true;
  minutes_summary: true;
  meeting_qa: boolean;
};

export function defaultTranscriptionProcessingSettings(): TranscriptionProcessingSettings {
  return {
    schema_version: 2,
    transcription_mode: "local",
    realtime_transcription: true,
    realtime_translation: false,
    realtime_summary: true,
    final_high_accuracy_transcription: true,
    minutes_summary: true,
    meeting_qa: true,
  };
}

const MODES_BY_VERSION: Record<number, readonly string[]> = {
  1: ["local", "vornai_cloud"],
  2: ["local", "vornai_vizez_ai", "personal_api"],
};
const PROCESSING_FLAGS = [
  "realtime_transcription",
  "realtime_translation",
  "realtime_summary",
  "final_high_accuracy_transcription",
  "minutes_summary",
  "meeting_qa",
] as const;

function isValidProcessingRecord(value: unknown): value is JsonRecord {
  if (!isRecord(value) || typeof value.schema_version !== "number") return false;
  const modes = MODES_BY_VERSION[value.schema_version];
  if (!modes || !isOneOf(value.transcription_mode, modes)) return false;
  if (!PROCESSING_FLAGS.every((flag) => typeof value[flag] === "boolean")) return false;
  return value.realtime_transcription === true || (value.realtime_translation === false && value.realtime_summary === false);
}

// The managed cloud mode is kept only while the caller vouches for an eligible account; a read never does, so the
// user's choice of it lives in the desired mode record.
export function normaliseTranscriptionProcessingSettings(
  value: unknown,
  managedCloudEligible = false,
): TranscriptionProcessingSettings | null {
  if (!isValidProcessingRecord(value)) return null;
  return {
    schema_version: 2,
    transcription_mode: value.transcription_mode === "vornai_vizez_ai" && managedCloudEligible ? "vornai_vizez_ai" : "local",
    realtime_transcription: value.realtime_transcription as boolean,
    realtime_translation: value.realtime_translation as boolean,
    realtime_summary: value.realtime_summary as boolean,
    final_high_accuracy_transcription: true,
    minutes_summary: true,
    meeting_qa: value.meeting_qa as boolean,
  };
}

function storedProcessingRecord(): unknown {
  const current = readStoredJson(STORAGE_KEYS.transcriptionProcessing);
  if (current.kind !== "absent") return current.kind === "value" ? current.value : null;
  const older = readStoredJson(STORAGE_KEYS.transcriptionProcessingV1);
  return older.kind === "value" ? older.value : null;
}

export function readTranscriptionProcessingSettings(): TranscriptionProcessingSettings {
  return normaliseTranscriptionProcessingSettings(storedProcessingRecord()) ?? defaultTranscriptionProcessingSettings();
}

export function writeTranscriptionProcessingSettings(
  settings: TranscriptionProcessingSettings,
  options: { managedCloudEligible?: boolean } = {},
): TranscriptionProcessingSettings {
  const normalised = normaliseTranscriptionProcessingSettings(settings, options.managedCloudEligible === true);
  if (!normalised) throw new Error(PROCESSING_SAVE_FAILED);
  writeStoredText(STORAGE_KEYS.transcriptionProcessing, JSON.stringify(normalised), PROCESSING_SAVE_FAILED);
  return normalised;
}

export type DesiredTranscriptionMode = "local" | "vornai_vizez_ai";

export function readDesiredTranscriptionMode(): DesiredTranscriptionMode {
  const stored = readStoredJson(STORAGE_KEYS.desiredTranscriptionMode);
  if (stored.kind !== "absent") {
    const record = stored.kind === "value" ? stored.value : null;
    const exact =
      isRecord(record) &&
      Object.keys(record).length === 2 &&
      record.schema_version === 1 &&
      isOneOf(record.transcription_mode, ["local", "vornai_vizez_ai"] as const);
    return exact ? (record.transcription_mode as DesiredTranscriptionMode) : "local";
  }
  // Before the choice had a record of its own it stood in the processing record.
  const processing = readStoredJson(STORAGE_KEYS.transcriptionProcessing);
  const record = processing.kind === "value" ? processing.value : null;
  return isValidProcessingRecord(record) && record.schema_version === 2 && record.transcription_mode === "vornai_vizez_ai"
    ? "vornai_vizez_ai"
    : "local";
}

export function writeDesiredTranscriptionMode(mode: DesiredTranscriptionMode): void {
  if (!isOneOf(mode, ["local", "vornai_vizez_ai"] as const)) throw new Error(PROCESSING_SAVE_FAILED);
  writeStoredText(
    STORAGE_KEYS.desiredTranscriptionMode,
    JSON.stringify({ schema_version: 1, transcription_mode: mode }),
    PROCESSING_SAVE_FAILED,
  );
}
