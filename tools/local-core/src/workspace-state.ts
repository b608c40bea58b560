// The typed collections the workspace's routes answer from: one record per set, replaced whole by a reset and
// written back after every change when the persist knob asks for it.
import { randomBytes } from "node:crypto";
import type { NotesState } from "./notes-model.js";
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";

export interface Workspace {
  workspace_id: string;
  name: string;
  kind: "personal";
  record_version: number;
}
export interface Project {
  project_id: string;
  workspace_id: string;
  name: string;
  description: string;
  archived_at: string | null;
  record_version: number;
}
export interface Participant {
  participant_id: string;
  workspace_id: string;
  display_name: string;
}
export interface Term {
  glossary_term_id: string;
  canonical: string;
  reading: string;
  category: "person" | "organization" | "product_service" | "domain_term" | "other";
  priority: number;
  approved: boolean;
  aliases: string[];
  misrecognitions: string[];
  updated_at: string;
  version: number;
}
export interface Meeting {
  meeting_id: string;
  title: string;
  status: string;
  record_version: number;
  started_at: string;
  created_at: string;
  duration_us: number;
  participant_ids: string[];
  project_ids: string[];
  review_required_count: number;
  audio_available: boolean;
  final_processing?: Record<string, unknown> | null;
}
// A to-do item as stored; what follows from the note and the date (stale, overdue, owner unassigned) is worked out
// when it is answered.
export interface ActionRecord {
  action_id: string;
  meeting_id: string;
  project_id: string | null;
  title: string;
  description: string;
  owner_participant_id: string | null;
  due_date: string | null;
  status: string;
  priority: string;
  source_kind: "AI_EXTRACTED" | "HUMAN";
  suggested_owner_text: string | null;
  suggested_due_text: string | null;
  evidence: Array<{ meeting_id: string; revision_id: string; segment_id: string; sequence: number; start_us: number; end_us: number; text_snapshot: string; evidence_sha256: string; audio_url: string }>;
  record_version: number;
  created_by: string;
  confirmed_by: string | null;
  created_at: string;
  updated_at: string;
  events: Array<{ action_event_id: string; from_version: number; to_version: number; event_type: "CREATED" | "UPDATED"; actor_id: string; change_reason: string; occurred_at: string }>;
}
export interface CloudConnection {
  account_label: string | null;
  connection_id: string;
  desktop_supported: boolean;
  display_name: string;
  provider: "GOOGLE_DRIVE" | "PCLOUD";
  root_folder_name: string;
  root_web_url: string;
  status: "ACTIVE";
  unsupported_reason: "native_v1_reserved" | null;
}
export interface CloudStorage {
  preference: { auto_save: boolean; connection_id: string | null; provider: "GOOGLE_DRIVE" | null; state_version: number };
  google_drive_configured: boolean;
  pcloud_configured_for_web: boolean;
  connections: CloudConnection[];
  jobs: { queued: number; retry_wait: number };
  enqueued: string[];
}
export interface Disk {
  total_bytes: number;
  free_bytes: number;
}

// A FINAL job and the note detail it left, kept with the workspace so a restart keeps the receipt.
export interface FinalJobState {
  receipt: Record<string, unknown>;
  reads: number;
  failure: { stage: string; engine_failure: string | null; engine_failure_reason: string | null; retryable: boolean; code: string } | null;
}
export interface MeetingDetailState {
  revision_id: string | null;
  revision_kind: string | null;
  segments: unknown[];
  minutes: unknown;
}

// An unfinished recording as the recovery list reports it.
export interface RecoveryCandidate {
  schema_version: 1;
  meeting_id: string;
  status: string;
  detected_at: string;
  committed_chunks: number;
  recoverable_frames: number;
  duration_us: number;
  manifest_records_sha256: string | null;
  recovery_version: string | null;
  can_finalize: boolean;
  requires_user_confirmation: boolean;
  manifest_repaired: boolean;
  repaired_issue: string | null;
  quarantine_path: string | null;
  raw_chunks_modified: boolean;
  registered_meeting: boolean;
  recover_via_application: boolean;
  recommended_action: string;
  issues: Array<{ code: string; message: string; sequence: number | null }>;
  ignored_partial_files: string[];
  orphan_chunk_files: string[];
  unexpected_entries: string[];
}

export interface CalendarSourceState {
  source_id: string;
  source_kind: "local_ics";
  display_name: string;
  permission_state: "active" | "revoked";
  allowed_fields: string[];
  last_synced_at: string;
  record_version: number;
}
export interface CalendarCandidateState {
  candidate_id: string;
  source_id: string;
  title: string;
  starts_at: string;
  ends_at: string;
  detection_reason: "calendar_event" | "meeting_link_detected";
  state: "pending" | "snoozed" | "ignored";
  snoozed_until: string | null;
  record_version: number;
}

export interface TopicTrackerRecord {
  topic_tracker_id: string;
  name: string;
  keywords: string[];
  aliases: string[];
  project_id: string | null;
  started_at_from: string | null;
  started_at_to: string | null;
  record_version: number;
  created_at: string;
  updated_at: string;
}

export interface ImportReceiptState {
  meeting_id: string;
  import_operation_id: string;
  file_name: string;
  size_bytes: number;
  sha256: string;
  imported_at: string;
}

// A question the user keeps for the meeting assistant; its position orders the list.
export interface SavedQuestionState {
  saved_question_id: string;
  title: string;
  question_text: string;
  position: number;
  record_version: number;
  created_at: string;
  updated_at: string;
}

export interface WorkspaceState {
  workspace: Workspace;
  projects: Project[];
  participants: Participant[];
  terms: Term[];
  meetings: Meeting[];
  disk: Disk;
  cloud: CloudStorage;
  final_jobs?: Record<string, FinalJobState>;
  meeting_details?: Record<string, MeetingDetailState>;
  // Transcripts by meeting id; a meeting without an entry has none yet.
  notes?: NotesState;
  recoveries?: RecoveryCandidate[];
  // Import receipts by operation id.
  import_receipts?: Record<string, ImportReceiptState>;
  calendar?: { sources: CalendarSourceState[]; candidates: CalendarCandidateState[] };
  actions?: ActionRecord[];
  saved_questions?: SavedQuestionState[];
  topic_trackers?: TopicTrackerRecord[];
}

export const STATE_FILE = "local-core-state.json";

// Lower-case UUID version 7 ids for records the stand-in makes.
export function newRecordId(now: number = Date.now()): string {
  const bytes = randomBytes(16);
  for (let i = 0; i < 6; i++) bytes[i] = Math.floor(now / 2 ** (8 * (5 - i))) & 0xff;
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x70;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = bytes.toString("hex");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Complete from the moment it exists: a temporary file in the same folder, flushed, then renamed over the old one.
export function writeStateFile(path: string, state: WorkspaceState): void {
  const temporary = `${path}.${process.pid}.tmp`;
  const fd = openSync(temporary, "w", 0o600);
  try {
    writeSync(fd, JSON.stringify(state, null, 2) + "\n");
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, path);
}

export function readStateFile(path: string): WorkspaceState | null {
  let text: string;
  try {
    text = readFileSync(path, "utf8");
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw error;
  }
  const parsed = JSON.parse(text) as WorkspaceState;
  if (typeof parsed !== "object" || parsed === null || typeof parsed.workspace?.workspace_id !== "string")
    throw new Error("the kept state is not a workspace state");
  return parsed;
}
