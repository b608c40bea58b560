// The local core's view of one recording, as the recording pages read it, and the checks before it is kept.
import { isOneOf, isRecord, type JsonRecord } from "../foundation";

export type LiveSegment = {
  segment_key: string;
  state: "interim" | "stable";
  revision_number?: number;
  start_us: number;
  end_us?: number;
  text: string;
  speaker_ids?: string[];
  languages?: string[];
  endpoint_detected?: boolean;
  translations?: Record<string, string>;
};

export type RecordingSource = {
  state?: string;
  intentional_mute?: boolean;
  level?: { rms?: number };
  failure_code?: string | null;
  user_status?: { retryable?: boolean; audio_saved?: boolean };
};

export type ApplicationAudioRouteMonitor = {
  schema_version: 1;
  status: "active" | "lost" | "stopped" | "not_run";
  reason: string | null;
  checked_at: string | null;
  checks: number;
};

export type RecordingStatus = {
  meeting_id: string;
  active: boolean;
  state?: string;
  duration_us?: number;
  processing_mode?: string;
  failure?: { code?: string; detail?: string; recoverable?: boolean } | null;
  original_audio_sha256?: string;
  live?: {
    segments?: LiveSegment[];
    segments_total?: number;
    available?: boolean;
    engine_id?: string;
    last_error?: string | null;
    stable_speaker_order?: string[];
    engine_diagnostics?: {
      status?: string;
      decoded_windows_total?: number;
      silent_windows_total?: number;
      failed_windows_total?: number;
      decode_duration_ms_p95?: number;
      window_seconds?: number;
    };
  };
  sources?: Record<string, RecordingSource>;
  audio_quality?: { consecutive_very_low_input_us?: number; silence_chunks?: number };
  device_wide_fallback?: { status?: string } | null;
  application_audio_route_monitor?: ApplicationAudioRouteMonitor | null;
  end_reminder?: { state?: string; reason?: string; notification_sequence?: number } | null;
} & JsonRecord;

export const RECORDING_STATUS_INVALID = "録音状態の応答形式を確認できませんでした。";

export const ROUTE_MONITOR_REASONS: Readonly<Record<string, string>> = {
  source_ended: "選択したアプリの音声セッションが終了しました。",
  source_replaced: "選択したアプリの音声ソースが置き換わりました。",
  no_session: "選択したアプリの音声セッションを確認できません。",
  no_endpoint: "選択したアプリの出力経路を確認できません。",
  multiple_endpoints: "選択したアプリに複数の出力経路が検出されました。",
  speaker_endpoint: "選択したアプリがスピーカー出力へ向いています。",
  endpoint_changed: "選択したアプリの出力経路が変更されました。",
  inspection_failed: "選択したアプリの音声経路を検査できませんでした。",
  recording_stopped: "録音停止に伴い経路監視を停止しました。",
  no_preflight: "アプリ音声経路の事前確認は実行されていません。",
};

function validCheckedAt(value: unknown): boolean {
  return (
    typeof value === "string" &&
    value.length >= 1 &&
    value.length <= 128 &&
    /(?:Z|[+-]\d{2}:\d{2})$/.test(value) &&
    !Number.isNaN(Date.parse(value))
  );
}

const MONITOR_KEYS = ["checked_at", "checks", "reason", "schema_version", "status"];

export function validateRouteMonitor(value: unknown): ApplicationAudioRouteMonitor | null {
  if (!isRecord(value) || Object.keys(value).sort().join() !== MONITOR_KEYS.join()) return null;
  const { schema_version, status, reason, checked_at, checks } = value;
  if (schema_version !== 1 || !isOneOf(status, ["active", "lost", "stopped", "not_run"])) return null;
  if (!Number.isSafeInteger(checks) || (checks as number) < 0) return null;
  if (reason !== null && !(typeof reason === "string" && reason in ROUTE_MONITOR_REASONS)) return null;
  const ok =
    status === "active"
      ? reason === null && (checks === 0 ? checked_at === null : validCheckedAt(checked_at))
      : status === "lost"
        ? reason !== null && reason !== "recording_stopped" && reason !== "no_preflight" && validCheckedAt(checked_at)
        : status === "stopped"
          ? reason === "recording_stopped" && validCheckedAt(checked_at)
          : reason === "no_preflight" && checked_at === null && checks === 0;
  return ok ? (value as ApplicationAudioRouteMonitor) : null;
}

// A status is kept only with its meeting and active flag; the route monitor is kept in its validated form.
export function checkRecordingStatus(value: unknown): RecordingStatus | null {
  if (!isRecord(value) || typeof value.meeting_id !== "string" || value.meeting_id === "" || typeof value.active !== "boolean") return null;
  if (value.live !== undefined && value.live !== null) {
    if (!isRecord(value.live)) return null;
    const segments = value.live.segments;
    if (segments !== undefined && !(Array.isArray(segments) && segments.every(isLiveSegment))) return null;
  }
  return { ...value, application_audio_route_monitor: validateRouteMonitor(value.application_audio_route_monitor) } as RecordingStatus;
}

export function isLiveSegment(value: unknown): value is LiveSegment {
  return (
    isRecord(value) &&
    typeof value.segment_key === "string" &&
    value.segment_key !== "" &&
    isOneOf(value.state, ["interim", "stable"]) &&
    typeof value.start_us === "number" &&
    Number.isFinite(value.start_us) &&
    typeof value.text === "string"
  );
}

export function isPaused(status: RecordingStatus | null): boolean {
  return /pause/i.test(status?.state ?? "");
}
