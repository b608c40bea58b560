// The records the notes pages read from the local core, as far as they read them.
import type { JsonRecord } from "../foundation";

export type CriticalEntity = { critical_entity_id: string; type: unknown; surface: unknown; verification_state: unknown; candidate_values: unknown[] };

export type TranscriptSegment = {
  segment_id: string;
  sequence: number;
  start_us: number;
  end_us: number;
  text: string;
  speaker_label: string;
  speaker_ids: unknown[];
  speaker_basis: string | null;
  speaker_confidence: number | null;
  effective_text: string;
  edit_version: number;
  draft: boolean;
  draft_saved_at: string | null;
  confidence: number;
  review_required: boolean;
  overlap: boolean;
  flags: unknown[];
  uncertainty_reasons: unknown[];
  candidates: unknown[];
  critical_entities: CriticalEntity[];
} & JsonRecord;

export type MeetingRecord = {
  meeting_id: string;
  title: string;
  status: string;
  record_version: number;
  started_at?: string;
  created_at?: string;
  duration_us?: number;
  participant_ids?: unknown[];
  audio_available?: boolean;
  project_ids?: unknown[];
  project_id?: unknown;
} & JsonRecord;

// Members this page does not read pass through unchanged.
export type MeetingDetail = {
  meeting: MeetingRecord;
  revision_id?: string;
  revision_kind?: string;
  revision_change_reason?: string;
  revision_created_at?: string;
  revision_content_sha256?: string;
  segments: TranscriptSegment[];
  transcript_page_after_sequence?: number;
  transcript_next_after_sequence?: number | null;
  draft_status?: string;
  draft_pending_count?: number;
  structured_minutes?: unknown[];
  note_template_assignment?: unknown;
  template_projection_status?: unknown;
  asr_processing?: JsonRecord;
  speaker_processing?: JsonRecord;
  minutes_localization?: JsonRecord;
  audio_url?: string;
} & JsonRecord;

