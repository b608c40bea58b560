// Records the recording tests share: a completed FINAL receipt they vary, and the start request's keys.
import type { FinalProcessingReceipt } from "../recording";
import type { ApiAnswer, ApiTable } from "./fake-local-api";

export const RECEIPT: FinalProcessingReceipt = {
  schema_version: 1,
  job_id: "job-1",
  source_audio_sha256: "a".repeat(64),
  status: "completed",
  retryable: true,
  attempt_count: 1,
  recovery_count: 0,
  requested_at: "2026-12-14T06:00:00Z",
  updated_at: "2026-12-14T06:05:00Z",
  started_at: "2026-12-14T06:00:01Z",
  completed_at: "2026-12-14T06:05:00Z",
  recovered_at: null,
  failure_code: null,
  failure_stage: null,
  terminal_revision_id: "rev-2",
  baseline_final_count: 0,
};

// The keys every start request carries, in the order the local core reads them.
export const START_REQUEST_KEYS = [
  "device_id",
  "title",
  "project_ids",
  "capture_system_audio",
  "application_audio_source_id",
  "allow_device_wide_fallback",
  "end_reminder_enabled",
  "language_hints",
  "processing_mode",
  "realtime_transcription",
];

// The live view reads its assistant's status; an assistant not set up offers no live feature and asks nothing more.
export const idleAssistantApi = (): ApiTable => ({
  "GET /api/v1/meeting-assistant/status": { body: { state: "idle", translation: false, live_summary: false, question_answering: false } },
});

// A recording's status as the local core reports it, with one stable live segment.
export const recordingStatus = (meetingId: string, active: boolean, change: object = {}) => ({
  meeting_id: meetingId,
  active,
  state: active ? "recording" : "stopped",
  duration_us: 65_000_000,
  processing_mode: "local",
  failure: null,
  live: {
    segments: [{ segment_key: "s-1", state: "stable", revision_number: 1, start_us: 0, end_us: 1_000_000, text: "こんにちは", speaker_ids: ["spk-1"] }],
    segments_total: 1,
    available: true,
    last_error: null,
  },
  sources: { microphone: { state: "active", intentional_mute: false, level: { rms: 0.05 } } },
  application_audio_route_monitor: null,
  end_reminder: { state: "idle", reason: null, notification_sequence: 0 },
  ...change,
});

// The answer of the microphone's probe before a start.
export const probeAnswer = (status: string): ApiAnswer => ({
  body: { status, device_id: "mic-1", input_level_probe: { status: "measured", rms: 0.05 }, diagnostics: { rms_by_channel: [0.05] } },
});
