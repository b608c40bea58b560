// The audio inputs and application sources the record page offers, and the one-second input probe, each checked
// before use.
import { isOneOf, isRecord } from "../foundation";

export type AudioInputDevice = {
  device_id: string;
  display_name: string;
  is_default: boolean;
  warnings: unknown[];
  connection: string;
  selected_format: { sample_rate_hz: number; channels: number } | null;
};
export type Capability = "available" | "unsupported_os" | "unavailable";
export type CaptureCapabilities = {
  schema_version: 1;
  platform: "windows" | "macos" | "linux" | "other";
  system_audio: { capability: Capability };
  application_audio: { capability: Capability };
};
export type DeviceList = {
  devices: AudioInputDevice[];
  capabilities: CaptureCapabilities;
  defaultOutput: { display_name: string; is_default: boolean } | null;
  outputStatus: "passed" | "partial" | "failed" | "not_run";
};
export type ApplicationAudioSource = { source_id: string; application_name: string; window_title: string; includes_child_processes: true };
export type ApplicationAudioSourceList = { capability: Capability; sources: ApplicationAudioSource[] };
export type InputProbeResult = {
  status: string;
  device_id: string;
  input_level_probe?: { status?: string; rms?: number; signal_state?: string };
  diagnostics?: { rms_by_channel?: number[] };
};

const CAPABILITIES: readonly Capability[] = ["available", "unsupported_os", "unavailable"];
export const DEVICE_LIST_INVALID = "録音デバイスの一覧を確認できませんでした。";
export const APPLICATIONS_NOT_OBJECT = "録音対象アプリの一覧を確認できませんでした。";
export const APPLICATIONS_INVALID = "録音対象アプリの一覧を安全に確認できませんでした。";
export const PROBE_INVALID = "入力デバイスの診断結果を確認できませんでした。";

export function unavailableCapabilities(): CaptureCapabilities {
  return { schema_version: 1, platform: "other", system_audio: { capability: "unavailable" }, application_audio: { capability: "unavailable" } };
}

export function checkCaptureCapabilities(value: unknown): CaptureCapabilities {
  if (
    isRecord(value) &&
    value.schema_version === 1 &&
    isOneOf(value.platform, ["windows", "macos", "linux", "other"]) &&
    isRecord(value.system_audio) &&
    isOneOf(value.system_audio.capability, CAPABILITIES) &&
    isRecord(value.application_audio) &&
    isOneOf(value.application_audio.capability, CAPABILITIES)
  )
    return value as CaptureCapabilities;
  return unavailableCapabilities();
}

function isDevice(value: unknown): value is AudioInputDevice {
  if (!isRecord(value)) return false;
  const format = value.selected_format;
  return (
    typeof value.device_id === "string" &&
    value.device_id !== "" &&
    typeof value.display_name === "string" &&
    typeof value.is_default === "boolean" &&
    Array.isArray(value.warnings) &&
    typeof value.connection === "string" &&
    (format === null || (isRecord(format) && typeof format.sample_rate_hz === "number" && typeof format.channels === "number"))
  );
}

export function checkDeviceList(value: unknown): DeviceList | null {
  if (!isRecord(value) || !Array.isArray(value.devices) || !value.devices.every(isDevice)) return null;
  const output = value.default_output_device;
  if (!(output === null || output === undefined || (isRecord(output) && typeof output.display_name === "string" && typeof output.is_default === "boolean")))
    return null;
  const status = value.output_status ?? "not_run";
  if (!isOneOf(status, ["passed", "partial", "failed", "not_run"])) return null;
  return {
    devices: value.devices,
    capabilities: checkCaptureCapabilities(value.capture_capabilities),
    defaultOutput: (output ?? null) as DeviceList["defaultOutput"],
    outputStatus: status,
  };
}

const SOURCE_ID = /^process:[1-9][0-9]{0,9}:[0-9a-f]{1,16}$/;
const within = (value: unknown, most: number) => typeof value === "string" && Array.from(value).length >= 1 && Array.from(value).length <= most;

// Throws the page's text for a refused answer.
export function checkApplicationSources(value: unknown): ApplicationAudioSourceList {
  if (!isRecord(value)) throw new Error(APPLICATIONS_NOT_OBJECT);
  const sources = value.sources;
  const ok =
    isOneOf(value.capability, CAPABILITIES) &&
    Array.isArray(sources) &&
    sources.length <= 2000 &&
    sources.every(
      (source) =>
        isRecord(source) &&
        typeof source.source_id === "string" &&
        SOURCE_ID.test(source.source_id) &&
        within(source.application_name, 260) &&
        within(source.window_title, 500) &&
        source.includes_child_processes === true,
    );
  if (!ok) throw new Error(APPLICATIONS_INVALID);
  return value as ApplicationAudioSourceList;
}

export function checkProbeResult(value: unknown): InputProbeResult | null {
  if (!isRecord(value) || typeof value.status !== "string" || typeof value.device_id !== "string") return null;
  if (value.input_level_probe !== undefined && !isRecord(value.input_level_probe)) return null;
  if (value.diagnostics !== undefined && !isRecord(value.diagnostics)) return null;
  return value as InputProbeResult;
}

export const probeUsable = (probe: InputProbeResult | null) => probe?.status === "passed" || probe?.status === "partial";

export function probeInputLevel(probe: InputProbeResult | null): number | null {
  const levels = probe?.diagnostics?.rms_by_channel;
  if (!Array.isArray(levels)) return null;
  const usable = levels.filter((level) => typeof level === "number" && Number.isFinite(level) && level >= 0);
  return usable.length ? Math.max(...usable) : null;
}

export function probeSignalState(probe: InputProbeResult | null): string | null {
  const level = probe?.input_level_probe;
  if (!level) return null;
  if (typeof level.signal_state === "string") return level.signal_state;
  if (level.status === "silence") return (level.rms ?? 0) > 0 ? "very_low" : "silence";
  return level.status === "measured" ? "measured" : null;
}

export function probeNotice(probe: InputProbeResult): string {
  const level = probe.input_level_probe;
  const signal = probeSignalState(probe);
  if (signal === "very_low")
    return "入力信号はありますが、レベルが非常に小さい状態です。長時間録音の前に、別のマイクとの比較またはWindows入力音量の確認後、再測定してください。原音は加工しません。";
  if (level?.status === "measured") return "入力レベルを計測しました。現在の画面に選択中マイクの実測値を表示しています。";
  if (level?.status === "silence")
    return "入力レベルは無音でした。現在の画面に、ミュート・選択中マイク・Windows入力音量の確認項目と再測定を表示しています。無音だけで録音を止めることはありません。";
  if (level?.status === "permission") return "マイクの利用許可を確認できませんでした。現在の画面でWindowsのマイク許可を確認し、再測定してください。";
  if (level?.status === "unavailable") return "入力レベルを計測できませんでした。現在の画面に、マイクの再選択・再接続と再測定の手順を表示しています。";
  if (probe.status === "passed") return "入力デバイスの診断が完了しました。録音を開始できます。";
  return "入力デバイスの診断が完了しました。現在の画面で結果と次の操作を確認できます。";
}

// The meter's reading: dBFS and the number of the 24 bars lit over -60..0 dBFS.
export function inputLevelReading(rms: number | null): { db: number | null; bars: number } {
  if (rms === null || !(rms > 0) || !Number.isFinite(rms)) return { db: null, bars: 0 };
  const db = Math.min(0, 20 * Math.log10(rms));
  return { db, bars: Math.max(1, Math.min(24, Math.round(((Math.max(-60, db) + 60) / 60) * 24))) };
}
