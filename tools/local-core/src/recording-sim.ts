// The recording simulator: the one active recording with its growing duration, a scripted two-speaker
// conversation whose stable segments arrive every 1.5 s, its controls and the states the tests raise on it, and
// the FINAL jobs that turn a stopped recording into a final revision.
import { createHash } from "node:crypto";
import { newRecordId } from "./workspace-state.js";

export const SEGMENT_INTERVAL_MS = 1_500;
const CONVERSATION: ReadonlyArray<readonly [string, string]> = [
  ["spk-1", "おはようございます。今日は新製品の価格について話し合います。"],
  ["spk-2", "よろしくお願いします。先週の見積もりを共有します。"],
  ["spk-1", "ありがとうございます。原価の前提はどうなっていますか。"],
  ["spk-2", "部材費が五パーセント上がっています。"],
  ["spk-1", "では価格は据え置きで、利益率を確認しましょう。"],
  ["spk-2", "承知しました。次回までに試算をまとめます。"],
];

export interface LiveSegmentRecord {
  segment_key: string;
  state: "stable";
  revision_number: number;
  start_us: number;
  end_us: number;
  text: string;
  speaker_ids: string[];
  languages: string[];
  endpoint_detected: boolean;
  translations: Record<string, string>;
}

export interface SourceRecord {
  state: string;
  intentional_mute: boolean;
  level: { rms: number };
  failure_code: string | null;
  user_status: { retryable: boolean; audio_saved: boolean };
}

export interface SimulatedRecording {
  meeting_id: string;
  request: Record<string, unknown>;
  started_at_ms: number;
  paused_ms: number;
  paused_since: number | null;
  active: boolean;
  stop_requested: boolean;
  reads_after_stop: number;
  ended_at_ms: number | null;
  sources: Record<string, SourceRecord>;
  end_reminder: { state: string; reason: string | null; notification_sequence: number };
  route_monitor: Record<string, unknown> | null;
  last_error: string | null;
  failure: { code: string; detail: string; recoverable: boolean } | null;
  sequence: number;
  capture_lost: boolean;
  // Raised by every accepted live translation change; absent until the first.
  translation_generation?: number;
  live_translation?: { type: "one_way"; target_language: string } | null;
  listeners: Set<(event: string, data: unknown) => void>;
}

export function elapsedMs(recording: SimulatedRecording, now: number): number {
  const end = recording.ended_at_ms ?? now;
  const paused = recording.paused_ms + (recording.paused_since !== null ? end - recording.paused_since : 0);
  return Math.max(0, end - recording.started_at_ms - paused);
}

export function segmentsOf(recording: SimulatedRecording, now: number): LiveSegmentRecord[] {
  const count = Math.floor(elapsedMs(recording, now) / SEGMENT_INTERVAL_MS);
  return Array.from({ length: count }, (_, index) => {
    const [speaker, text] = CONVERSATION[index % CONVERSATION.length] as readonly [string, string];
    return {
      segment_key: `seg-${String(index).padStart(5, "0")}`,
      state: "stable" as const,
      revision_number: 1,
      start_us: index * SEGMENT_INTERVAL_MS * 1000,
      end_us: (index + 1) * SEGMENT_INTERVAL_MS * 1000 - 100_000,
      text,
      speaker_ids: [speaker],
      languages: ["ja"],
      endpoint_detected: true,
      translations: {},
    };
  });
}

const RECENT = 20;

export function statusOf(recording: SimulatedRecording, now: number, segments: "recent" | "full" | "none"): Record<string, unknown> {
  const all = segmentsOf(recording, now);
  const chosen = segments === "none" ? [] : segments === "full" ? all.slice(-10_000) : all.slice(-RECENT);
  const paused = recording.paused_since !== null;
  return {
    meeting_id: recording.meeting_id,
    active: recording.active,
    state: !recording.active ? "stopped" : paused ? "paused" : "recording",
    duration_us: elapsedMs(recording, now) * 1000,
    processing_mode: recording.request.processing_mode ?? "local",
    failure: recording.failure,
    original_audio_sha256: audioHash(recording.meeting_id),
    live: {
      segments: chosen,
      segments_total: all.length,
      available: true,
      engine_id: "stand-in-live",
      last_error: recording.last_error,
      stable_speaker_order: [...new Set(all.map((segment) => segment.speaker_ids[0]))],
      engine_diagnostics: { status: "ready", decoded_windows_total: all.length, silent_windows_total: 0, failed_windows_total: 0, decode_duration_ms_p95: 120, window_seconds: 1.5 },
      translation_control: { generation: recording.translation_generation ?? 0 },
    },
    sources: recording.sources,
    audio_quality: { consecutive_very_low_input_us: 0, silence_chunks: 0 },
    device_wide_fallback: { status: "not_requested" },
    application_audio_route_monitor: recording.route_monitor,
    end_reminder: recording.end_reminder,
  };
}

export function audioHash(meetingId: string): string {
  return createHash("sha256").update("original-audio:" + meetingId).digest("hex");
}

export function newRecording(meetingId: string, request: Record<string, unknown>, now: number): SimulatedRecording {
  const sources: Record<string, SourceRecord> = {
    microphone: { state: "active", intentional_mute: false, level: { rms: 0.05 }, failure_code: null, user_status: { retryable: true, audio_saved: true } },
  };
  if (request.capture_system_audio === true)
    sources[request.application_audio_source_id ? "application" : "system"] = {
      state: "active",
      intentional_mute: false,
      level: { rms: 0.03 },
      failure_code: null,
      user_status: { retryable: true, audio_saved: true },
    };
  return {
    meeting_id: meetingId,
    request,
    started_at_ms: now,
    paused_ms: 0,
    paused_since: null,
    active: true,
    stop_requested: false,
    reads_after_stop: 0,
    ended_at_ms: null,
    sources,
    end_reminder: { state: "idle", reason: null, notification_sequence: 0 },
    route_monitor: request.application_audio_preflight_id
      ? { schema_version: 1, status: "active", reason: null, checked_at: null, checks: 0 }
      : { schema_version: 1, status: "not_run", reason: "no_preflight", checked_at: null, checks: 0 },
    last_error: null,
    failure: null,
    sequence: 0,
    capture_lost: false,
    listeners: new Set(),
  };
}

export function emit(recording: SimulatedRecording, type: string, data: Record<string, unknown>): void {
  recording.sequence += 1;
  const envelope = { version: 1, recording_id: recording.meeting_id, type, sequence: recording.sequence, timestamp_ms: Date.now(), data };
  for (const listener of recording.listeners) listener(type, envelope);
}

export function newReceipt(meetingId: string, attempt: number, baselineFinal: number): Record<string, unknown> {
  const now = new Date().toISOString();
  return {
    schema_version: 1,
    job_id: newRecordId(),
    source_audio_sha256: audioHash(meetingId),
    status: "queued",
    retryable: true,
    attempt_count: attempt,
    recovery_count: 0,
    requested_at: now,
    updated_at: now,
    started_at: null,
    completed_at: null,
    recovered_at: null,
    failure_code: null,
    failure_stage: null,
    engine_failure: null,
    engine_failure_reason: null,
    native_result_sha256: null,
    native_result_size_bytes: null,
    terminal_revision_id: null,
    baseline_final_count: baselineFinal,
  };
}

// The final revision a completed job leaves: UUIDv7 segment ids, the conversation's text and structured minutes.
export function finalRevision(meetingId: string, durationUs: number): { revision_id: string; segments: unknown[]; minutes: unknown } {
  const count = Math.max(1, Math.min(CONVERSATION.length, Math.floor(durationUs / (SEGMENT_INTERVAL_MS * 1000)) || 1));
  const segments = Array.from({ length: count }, (_, index) => {
    const [speaker, text] = CONVERSATION[index] as readonly [string, string];
    return { segment_id: newRecordId(), start_us: index * SEGMENT_INTERVAL_MS * 1000, end_us: (index + 1) * SEGMENT_INTERVAL_MS * 1000, speaker_id: speaker, text };
  });
  return {
    revision_id: newRecordId(),
    segments,
    minutes: {
      meeting_id: meetingId,
      sections: [
        { key: "summary", items: ["新製品の価格を据え置くことを決定した。利益率を確認する。"] },
        { key: "decisions", items: ["価格は据え置き"] },
        { key: "action_items", items: ["次回までに試算をまとめる"] },
      ],
    },
  };
}
