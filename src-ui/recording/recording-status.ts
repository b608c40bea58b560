// The local core's view of one recording, as the recording pages read it, and the checks before it is kept.
import { isOneOf, isRecord, validateRouteMonitor, type ApplicationAudioRouteMonitor, type JsonRecord } from "../foundation";

export { ROUTE_MONITOR_REASONS, validateRouteMonitor } from "../foundation";
export type { ApplicationAudioRouteMonitor } from "../foundation";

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
