// A completed FINAL receipt the recording tests vary.
import type { FinalProcessingReceipt } from "../recording";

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
