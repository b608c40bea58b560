// The transcripts the notes pages read and edit: per meeting an append-only list of revisions, the current one, and
// the per-segment drafts typed against it. A revision is never changed once it exists; every edit adds one.
import { createHash } from "node:crypto";

export interface Segment {
  segment_id: string;
  sequence: number;
  start_us: number;
  end_us: number;
  text: string;
  speaker_label: string;
  speaker_ids: string[];
  speaker_basis: string | null;
  confidence: number;
  review_required: boolean;
  overlap: boolean;
  flags: string[];
  uncertainty_reasons: string[];
}

export interface Revision {
  revision_id: string;
  kind: "live" | "final" | "verified" | "human";
  change_reason: string;
  created_at: string;
  content_sha256: string;
  segments: Segment[];
}

export interface Draft {
  text: string;
  saved_at: string;
}

export interface TemplateSection {
  canonical_key: string;
  display_name: string;
  // Sequences of the current revision's segments each minute item cites, kept as ids so that edits can follow them.
  items: Array<{ text: string; evidence_segment_ids: string[] }>;
}

export interface NoteTemplate {
  template_id: string;
  template_version: number;
  template_sha256: string;
  name: string;
  assigned_at: string;
  sections: TemplateSection[];
}

export interface NoteRecord {
  revisions: Revision[];
  current: string;
  drafts: Record<string, Draft>;
  // The edit version of each segment of the current revision; a new revision starts every segment at 0.
  edit_versions: Record<string, number>;
  template: NoteTemplate | null;
  // What the recording left beside the transcript: the minutes' language state, the stored live translations and
  // the file an import started from. Absent members read as the defaults of the detail.
  minutes_localization?: { status: string; language: string };
  live?: Record<string, unknown>;
  uploaded_source?: { source_name: string; container: string; size_bytes: number; sha256: string };
}

export type NotesState = Record<string, NoteRecord>;

export function contentSha256(segments: readonly Segment[]): string {
  return createHash("sha256").update(JSON.stringify(segments)).digest("hex");
}

export function makeRevision(revision_id: string, kind: Revision["kind"], change_reason: string, created_at: string, segments: Segment[]): Revision {
  // Sequences run 0, 1, 2 ... in every revision, so "the next segment" is always sequence + 1.
  const numbered = segments.map((segment, index) => ({ ...segment, sequence: index }));
  return { revision_id, kind, change_reason, created_at, content_sha256: contentSha256(numbered), segments: numbered };
}

export function currentRevision(note: NoteRecord): Revision {
  const found = note.revisions.find((revision) => revision.revision_id === note.current);
  if (!found) throw new Error("a note without its current revision");
  return found;
}
