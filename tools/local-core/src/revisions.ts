// The revision engine: what a detail, a page, a draft and each structural edit make of a note. Every change
// appends a revision and moves "current"; drafts belong to the current revision and go with it.
import { createHash } from "node:crypto";
import { currentRevision, makeRevision, type NoteRecord, type Revision, type Segment } from "./notes-model.js";
import type { Meeting } from "./workspace-state.js";
import { newRecordId } from "./workspace-state.js";

export type Failure = { status: number; detail: Record<string, unknown> };
export type Outcome<T> = { ok: true; value: T } | { ok: false; failure: Failure };

const fail = <T>(status: number, detail: Record<string, unknown>): Outcome<T> => ({ ok: false, failure: { status, detail } });
const ok = <T>(value: T): Outcome<T> => ({ ok: true, value });

const mediaBase = (meetingId: string) => `/api/v1/meetings/${encodeURIComponent(meetingId)}`;

export function audioUrl(meetingId: string): string {
  return `${mediaBase(meetingId)}/audio`;
}

// The microphone track was kept; the system input never delivered a frame; no playback track was made.
function recordingArtifacts(meetingId: string): Record<string, unknown> {
  return {
    source_tracks: {
      microphone: { status: "ready", size_bytes: 160_044, url: `${mediaBase(meetingId)}/tracks/microphone` },
      system: { status: "unavailable", reason: "source_failed_before_first_committed_frame" },
    },
    derived_opus: { status: "unavailable" },
  };
}

function editable(revision: Revision): boolean {
  return revision.kind === "verified" || revision.kind === "human";
}

// A segment as the current revision shows it: its draft text and edit version laid over the stored text.
export function shownSegment(note: NoteRecord | null, segment: Segment, current: boolean): Record<string, unknown> {
  const draft = current && note ? note.drafts[segment.segment_id] : undefined;
  return {
    ...segment,
    effective_text: draft ? draft.text : segment.text,
    edit_version: current && note ? (note.edit_versions[segment.segment_id] ?? 0) : 0,
    draft: draft !== undefined,
    draft_saved_at: draft?.saved_at ?? null,
  };
}

export function draftCount(note: NoteRecord): number {
  return Object.keys(note.drafts).length;
}

function templateOf(meeting: Meeting, note: NoteRecord, revision: Revision, workspaceId: string) {
  const template = note.template;
  if (!template) return {};
  const assignment = {
    schema_version: 1,
    meeting_id: meeting.meeting_id,
    workspace_id: workspaceId,
    template_id: template.template_id,
    template_version: template.template_version,
    template_sha256: template.template_sha256,
    assigned_by: "system",
    assigned_at: template.assigned_at,
  };
  const sections = template.sections.map((section, order) => ({ canonical_key: section.canonical_key, display_name: section.display_name, order }));
  const ready = editable(revision);
  const byId = new Map(revision.segments.map((segment) => [segment.segment_id, segment]));
  // Evidence follows the current revision: an item keeps the cited segments that still exist, with their times.
  const minutes = ready
    ? template.sections.map((section, order) => ({
        canonical_key: section.canonical_key,
        display_name: section.display_name,
        order,
        items: section.items.flatMap((item) => {
          const cited = item.evidence_segment_ids.map((id) => byId.get(id)).filter((segment): segment is Segment => segment !== undefined);
          if (cited.length === 0) return [];
          const evidence = cited.map((segment) => ({ segment_id: segment.segment_id, start_us: segment.start_us, end_us: segment.end_us, audio_url: audioUrl(meeting.meeting_id) }));
          return [{ text: item.text, verification_state: "verified", evidence_segment_ids: cited.map((segment) => segment.segment_id), evidence, start_us: cited[0]!.start_us, end_us: cited[0]!.end_us }];
        }),
      }))
    : [];
  return {
    note_template_assignment: { ...assignment, snapshot: { ...assignment, template_sha256: undefined, name: template.name, sections } },
    template_projection_status: ready ? "ready" : revision.kind === "live" ? "live_unclassified" : "awaiting_verified_minutes",
    structured_minutes: minutes,
  };
}

// The full detail of a meeting with its current revision.
export function meetingDetail(meeting: Meeting, note: NoteRecord | null, workspaceId: string): Record<string, unknown> {
  const base = { meeting, audio_url: audioUrl(meeting.meeting_id), available_exports: ["minutes", "md", "srt", "vtt", "csv", "json", "txt"], minutes: {} };
  if (!note) return { ...base, segments: [], structured_minutes: [], draft_status: "materialized", draft_pending_count: 0 };
  const revision = currentRevision(note);
  const pending = draftCount(note);
  return {
    ...base,
    revision_id: revision.revision_id,
    revision_kind: revision.kind,
    revision_change_reason: revision.change_reason,
    revision_created_at: revision.created_at,
    revision_content_sha256: revision.content_sha256,
    // Every segment and no window members: the page cuts its own window at whatever start it shows, and the
    // evidence of the minutes can always be checked against the segments it cites.
    segments: revision.segments.map((segment) => shownSegment(note, segment, true)),
    draft_status: pending > 0 ? "pending" : "materialized",
    draft_pending_count: pending,
    asr_processing: { status: "completed", evidence_scope: "complete_immutable_original", recording_independent: revision.kind !== "live", quality_profile_id: "standard" },
    speaker_processing: revision.kind === "live" ? { status: "pending" } : { status: "completed", speaker_count: 3 },
    minutes_localization: note.minutes_localization ?? { status: "not_required", language: "ja" },
    ...(note.uploaded_source ? { uploaded_source: { ...note.uploaded_source, url: `${mediaBase(meeting.meeting_id)}/uploaded-source` } } : {}),
    ...(meeting.audio_available ? { recording_artifacts: recordingArtifacts(meeting.meeting_id) } : {}),
    ...(note.template ? templateOf(meeting, note, revision, workspaceId) : { structured_minutes: [] }),
  };
}

export function findRevision(note: NoteRecord, revisionId: string): Revision | undefined {
  return note.revisions.find((revision) => revision.revision_id === revisionId);
}

export function revisionPage(note: NoteRecord, meetingId: string, revision: Revision, after: number, limit: number) {
  const current = revision.revision_id === note.current;
  const rest = revision.segments.filter((segment) => segment.sequence > after);
  const page = rest.slice(0, limit);
  const pending = current ? draftCount(note) : 0;
  return {
    meeting_id: meetingId,
    revision_id: revision.revision_id,
    kind: revision.kind,
    change_reason: revision.change_reason,
    draft_status: pending > 0 ? "pending" : "materialized",
    draft_pending_count: pending,
    segments: page.map((segment) => shownSegment(note, segment, current)),
    next_after_sequence: rest.length > page.length ? (page.at(-1)?.sequence ?? null) : null,
  };
}

// The gate every change passes: the revision it was made for is still current.
function gate(note: NoteRecord, expected: string, allowDrafts = false): Outcome<Revision> {
  const revision = currentRevision(note);
  if (expected !== revision.revision_id) return fail(409, { code: "revision_conflict", current_revision_id: revision.revision_id });
  if (!editable(revision)) return fail(409, { code: "revision_not_editable", current_revision_id: revision.revision_id });
  if (!allowDrafts && draftCount(note) > 0) return fail(409, { code: "draft_pending", pending_draft_count: draftCount(note) });
  return ok(revision);
}

function append(note: NoteRecord, kind: Revision["kind"], reason: string, segments: Segment[], now: string): void {
  const revision = makeRevision(newRecordId(), kind, reason, now, segments);
  note.revisions.push(revision);
  note.current = revision.revision_id;
  note.drafts = {};
  note.edit_versions = {};
}

const withFlag = (segment: Segment, flag: string): Segment => ({ ...segment, flags: segment.flags.includes(flag) ? segment.flags : [...segment.flags, flag] });

export function saveDraft(note: NoteRecord, meetingId: string, segmentId: string, body: { expected_revision_id: string; expected_edit_version: number; after_text: string }, now: string): Outcome<Record<string, unknown>> {
  const revision = currentRevision(note);
  const segment = revision.segments.find((entry) => entry.segment_id === segmentId);
  const version = note.edit_versions[segmentId] ?? 0;
  const effective = segment ? (note.drafts[segmentId]?.text ?? segment.text) : null;
  if (body.expected_revision_id !== revision.revision_id || !segment || body.expected_edit_version !== version)
    return fail(409, { code: "draft_conflict", current_revision_id: revision.revision_id, current_edit_version: version, effective_text: effective });
  if (!editable(revision)) return fail(409, { code: "revision_not_editable", current_revision_id: revision.revision_id });
  const text = body.after_text.trim();
  if (text === "") return fail(422, { code: "invalid_request", message: "after_text is blank" });
  note.drafts[segmentId] = { text, saved_at: now };
  note.edit_versions[segmentId] = version + 1;
  return ok({ meeting_id: meetingId, base_revision_id: revision.revision_id, segment_id: segmentId, edit_version: version + 1, effective_text: text, draft: true, saved_at: now });
}

export function materialize(note: NoteRecord, expected: string, reason: string, now: string): Outcome<null> {
  const checked = gate(note, expected, true);
  if (!checked.ok) return checked;
  if (draftCount(note) === 0) return fail(409, { code: "no_pending_drafts" });
  const segments = checked.value.segments.map((segment) => {
    const draft = note.drafts[segment.segment_id];
    return draft ? withFlag({ ...segment, text: draft.text }, "human_draft_materialized") : segment;
  });
  append(note, "human", reason, segments, now);
  return ok(null);
}

function sha(parts: readonly unknown[]): string {
  return createHash("sha256").update(JSON.stringify(parts)).digest("hex");
}

export type SpeakerRequest = { expected_revision_id: string; anchor_segment_id: string; scope: string; selected_segment_ids: string[]; speaker_ids: string[] };

function speakerTargets(revision: Revision, request: SpeakerRequest): Outcome<Segment[]> {
  const anchor = revision.segments.find((segment) => segment.segment_id === request.anchor_segment_id);
  if (!anchor) return fail(404, { code: "segment_not_found" });
  if (request.scope === "segment") return ok([anchor]);
  if (request.scope === "same_cluster") return ok(revision.segments.filter((segment) => segment.speaker_label === anchor.speaker_label));
  if (request.scope !== "selected") return fail(422, { code: "invalid_request", message: "unknown scope" });
  const chosen = revision.segments.filter((segment) => request.selected_segment_ids.includes(segment.segment_id));
  if (chosen.length === 0 || chosen.length !== new Set(request.selected_segment_ids).size) return fail(422, { code: "invalid_request", message: "selected segments unknown" });
  return ok(chosen);
}

function speakerFingerprint(revision: Revision, request: SpeakerRequest, targets: readonly Segment[]): string {
  return sha([revision.revision_id, request.scope, targets.map((segment) => segment.segment_id), request.speaker_ids]);
}

export function previewSpeakers(note: NoteRecord, request: SpeakerRequest): Outcome<Record<string, unknown>> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const targets = speakerTargets(checked.value, request);
  if (!targets.ok) return targets;
  const confidences = targets.value.map((segment) => segment.confidence);
  return ok({
    revision_id: checked.value.revision_id,
    scope: request.scope,
    speaker_ids: request.speaker_ids,
    preview_fingerprint: speakerFingerprint(checked.value, request, targets.value),
    target_count: targets.value.length,
    start_us: Math.min(...targets.value.map((segment) => segment.start_us)),
    end_us: Math.max(...targets.value.map((segment) => segment.end_us)),
    confidence_min: Math.min(...confidences),
    confidence_max: Math.max(...confidences),
  });
}

export function applySpeakers(note: NoteRecord, request: SpeakerRequest & { preview_fingerprint: string; change_reason: string }, now: string): Outcome<null> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const targets = speakerTargets(checked.value, request);
  if (!targets.ok) return targets;
  if (speakerFingerprint(checked.value, request, targets.value) !== request.preview_fingerprint) return fail(409, { code: "preview_fingerprint_mismatch" });
  const ids = new Set(targets.value.map((segment) => segment.segment_id));
  const label = request.speaker_ids.length ? request.speaker_ids.join(" + ") : "話者不明";
  append(note, "human", request.change_reason, checked.value.segments.map((segment) => (ids.has(segment.segment_id) ? withFlag({ ...segment, speaker_ids: request.speaker_ids, speaker_label: label, speaker_basis: "human" }, "human_speaker_edited") : segment)), now);
  return ok(null);
}

export function split(note: NoteRecord, segmentId: string, request: { expected_revision_id: string; split_at_us: number; left_text: string; right_text: string; change_reason: string }, now: string): Outcome<null> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const index = checked.value.segments.findIndex((segment) => segment.segment_id === segmentId);
  const segment = checked.value.segments[index];
  if (!segment) return fail(404, { code: "segment_not_found" });
  if (!(request.split_at_us > segment.start_us && request.split_at_us < segment.end_us)) return fail(422, { code: "invalid_request", message: "split_at_us is outside the segment" });
  if (request.left_text.trim() === "" || request.right_text.trim() === "") return fail(422, { code: "invalid_request", message: "both halves need text" });
  const left = withFlag({ ...segment, end_us: request.split_at_us, text: request.left_text.trim() }, "human_segment_split");
  const right = withFlag({ ...segment, segment_id: newRecordId(), start_us: request.split_at_us, text: request.right_text.trim() }, "human_segment_split");
  const segments = [...checked.value.segments];
  segments.splice(index, 1, left, right);
  append(note, "human", request.change_reason, segments, now);
  return ok(null);
}

export function merge(note: NoteRecord, request: { expected_revision_id: string; segment_ids: string[]; merged_text: string; change_reason: string }, now: string): Outcome<null> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const [firstId, secondId] = request.segment_ids;
  const index = checked.value.segments.findIndex((segment) => segment.segment_id === firstId);
  const first = checked.value.segments[index];
  const second = checked.value.segments[index + 1];
  if (request.segment_ids.length !== 2 || !first || !second || second.segment_id !== secondId) return fail(422, { code: "invalid_request", message: "segment_ids must name two consecutive segments" });
  if (request.merged_text.trim() === "") return fail(422, { code: "invalid_request", message: "merged_text is blank" });
  const merged = withFlag({ ...first, end_us: second.end_us, text: request.merged_text.trim(), overlap: first.overlap || second.overlap }, "human_segments_merged");
  const segments = [...checked.value.segments];
  segments.splice(index, 2, merged);
  append(note, "human", request.change_reason, segments, now);
  return ok(null);
}

export function timing(note: NoteRecord, segmentId: string, request: { expected_revision_id: string; start_us: number; end_us: number; change_reason: string }, now: string): Outcome<null> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const index = checked.value.segments.findIndex((segment) => segment.segment_id === segmentId);
  const segment = checked.value.segments[index];
  if (!segment) return fail(404, { code: "segment_not_found" });
  if (!(request.start_us >= 0 && request.end_us > request.start_us)) return fail(422, { code: "invalid_request", message: "the bounds must satisfy 0 <= start < end" });
  const segments = [...checked.value.segments];
  segments[index] = withFlag({ ...segment, start_us: request.start_us, end_us: request.end_us }, "human_timing_edited");
  append(note, "human", request.change_reason, segments, now);
  return ok(null);
}

export type ReplaceRequest = { expected_revision_id: string; query: string; replacement: string; case_sensitive: boolean };

function replaced(revision: Revision, request: ReplaceRequest) {
  const escaped = request.query.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const pattern = new RegExp(escaped, request.case_sensitive ? "g" : "gi");
  let matches = 0;
  const changes: Array<{ segment_id: string; before: string; after: string }> = [];
  for (const segment of revision.segments) {
    const found = segment.text.match(pattern)?.length ?? 0;
    if (found === 0) continue;
    matches += found;
    changes.push({ segment_id: segment.segment_id, before: segment.text, after: segment.text.replace(pattern, () => request.replacement) });
  }
  return { matches, changes, fingerprint: sha([revision.revision_id, request.query, request.replacement, request.case_sensitive, changes]) };
}

export function previewReplace(note: NoteRecord, request: ReplaceRequest): Outcome<Record<string, unknown>> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const result = replaced(checked.value, request);
  return ok({
    revision_id: checked.value.revision_id,
    target_count: result.changes.length,
    match_count: result.matches,
    previews: result.changes.slice(0, 50),
    preview_truncated: result.changes.length > 50,
    preview_fingerprint: result.fingerprint,
  });
}

export function applyReplace(note: NoteRecord, request: ReplaceRequest & { preview_fingerprint: string; change_reason: string }, now: string): Outcome<null> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const result = replaced(checked.value, request);
  if (result.fingerprint !== request.preview_fingerprint) return fail(409, { code: "preview_fingerprint_mismatch" });
  if (result.changes.length === 0) return fail(422, { code: "invalid_request", message: "nothing matches" });
  const after = new Map(result.changes.map((change) => [change.segment_id, change.after]));
  append(note, "human", request.change_reason, checked.value.segments.map((segment) => (after.has(segment.segment_id) ? withFlag({ ...segment, text: after.get(segment.segment_id) ?? segment.text }, "human_search_replace") : segment)), now);
  return ok(null);
}

// A reviewed proposal's text in place of one segment's, as a new human revision of the revision it was made for.
export function replaceSegmentText(note: NoteRecord, expected: string, segmentId: string, text: string, reason: string, now: string): Outcome<Revision> {
  const checked = gate(note, expected);
  if (!checked.ok) return checked;
  if (!checked.value.segments.some((segment) => segment.segment_id === segmentId)) return fail(404, { code: "segment_not_found" });
  append(note, "human", reason, checked.value.segments.map((segment) => (segment.segment_id === segmentId ? withFlag({ ...segment, text }, "review_proposal_applied") : segment)), now);
  return ok(currentRevision(note));
}

export function restore(note: NoteRecord, revisionId: string, request: { expected_revision_id: string; change_reason: string }, now: string): Outcome<null> {
  const checked = gate(note, request.expected_revision_id);
  if (!checked.ok) return checked;
  const source = findRevision(note, revisionId);
  if (!source) return fail(404, { code: "revision_not_found" });
  if (source.revision_id === note.current) return fail(409, { code: "revision_is_current" });
  append(note, "human", request.change_reason, source.segments.map((segment) => withFlag(segment, "restored_revision")), now);
  return ok(null);
}

export function revisionList(note: NoteRecord, limit: number, cursor: number) {
  const newestFirst = [...note.revisions].reverse();
  const items = newestFirst.slice(cursor, cursor + limit).map((revision) => ({
    revision_id: revision.revision_id,
    kind: revision.kind,
    active: revision.revision_id === note.current,
    change_reason: revision.change_reason,
    created_at: revision.created_at,
    segment_count: revision.segments.length,
    content_sha256: revision.content_sha256,
  }));
  return { items, next_cursor: cursor + limit < newestFirst.length ? String(cursor + limit) : null };
}

// Changes by sequence position: what differs between the segment at one position in each revision.
export function revisionDiff(from: Revision, to: Revision, limit: number, offset: number) {
  const changes: Array<Record<string, unknown>> = [];
  const length = Math.max(from.segments.length, to.segments.length);
  for (let sequence = 0; sequence < length; sequence++) {
    const before = from.segments[sequence];
    const after = to.segments[sequence];
    const fields = (["text", "speaker_label", "start_us", "end_us"] as const).filter((field) => before?.[field] !== after?.[field]);
    if (fields.length === 0) continue;
    changes.push({ sequence, changed_fields: fields, before: before ? { text: before.text } : null, after: after ? { text: after.text } : null });
  }
  return {
    from_revision_id: from.revision_id,
    to_revision_id: to.revision_id,
    total_changes: changes.length,
    changes: changes.slice(offset, offset + limit),
    next_offset: offset + limit < changes.length ? offset + limit : null,
  };
}
