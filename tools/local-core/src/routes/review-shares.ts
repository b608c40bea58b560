// The rest of a note's review: proposals for one segment's text that an editor approves (a new revision through
// the revision engine, the linked comment resolved) or rejects; time-limited shares with their content preview,
// revocation and package file; and the inspection of a package file received from another computer.
import { createHash } from "node:crypto";
import { json, Reply, Request, RouteTable } from "../http.js";
import { currentRevision, type NoteRecord } from "../notes-model.js";
import { isReply, namedBody, noBody, refuse } from "../request-shape.js";
import { replaceSegmentText } from "../revisions.js";
import { readPackage, writePackage } from "../review-package.js";
import type { Store } from "../store.js";
import { newRecordId } from "../workspace-state.js";
import { LOCAL_USER_ID } from "./actions.js";
import { comments } from "./review.js";

const VERIFIED = "019a2b3c-4001-7a00-8b00-000000000001";
const REVISION = "019a2b3e-0001-7000-8000-000000000001";
const OLD_REVISION = "019a2b3e-0001-7000-8000-000000000000";
const CREATED = "2026-11-12T04:00:00Z";
const DECIDED = "2026-11-12T05:00:00Z";
const DAY_MS = 86_400_000;
const ACTIVE_SHARE_LIMIT = 20;

type Row = Record<string, unknown>;
type Proposal = Row & { proposal_id: string; meeting_id: string; status: string; record_version: number; base_revision_id: string; segment_id: string; comment_id: string | null; proposed_text: string };
type Share = Row & { share_id: string; meeting_id: string; expires_at: string; revoked_at: string | null; bound_revision_id: string; include_audio: boolean; role: string; scope: Scope };
type Scope = { kind: "meeting" } | { kind: "sections"; segment_ranges: Array<{ start_sequence: number; end_sequence: number }>; minutes_item_keys: string[] };

const sha = (value: unknown) => createHash("sha256").update(typeof value === "string" ? value : JSON.stringify(value)).digest("hex");
const recordId = (group: string, index: number) => `019a2b3c-${group}-7a00-8b00-${String(index).padStart(12, "0")}`;
const segmentOf = (index: number) => `019a2b3d-0001-7000-8${index.toString(16).padStart(3, "0")}-${String(index).padStart(12, "0")}`;

function proposal(index: number, sequence: number, status: string, extra: Row = {}): Proposal {
  const decided = status === "PROPOSED" || status === "SUPERSEDED" ? { decided_by: null, decided_at: null } : { decided_by: LOCAL_USER_ID, decided_at: DECIDED };
  return {
    proposal_id: recordId("c000", index),
    meeting_id: VERIFIED,
    comment_id: null,
    base_revision_id: REVISION,
    segment_id: segmentOf(sequence),
    segment_sequence: sequence,
    before_text_sha256: sha(`segment ${sequence}`),
    before_text: null,
    proposed_text: `修正後の本文（${sequence}）`,
    reason: "",
    status,
    author_actor_id: LOCAL_USER_ID,
    ...decided,
    applied_revision_id: status === "APPROVED" ? recordId("d000", index) : null,
    record_version: status === "PROPOSED" ? 1 : 2,
    created_at: `2026-11-12T04:00:${String(index).padStart(2, "0")}Z`,
    updated_at: CREATED,
    processing_route: "local",
    ...extra,
  };
}

// One proposal of each status; the open one answers the comment on segment 5, so approving it resolves that comment.
function demoProposals(): Proposal[] {
  return [
    proposal(1, 5, "PROPOSED", { comment_id: recordId("b000", 2), reason: "数値の誤認識", proposed_text: "見積もりの前提（税抜）を確認させてください。" }),
    proposal(2, 7, "APPROVED"),
    proposal(3, 8, "REJECTED", { reason: "原文どおり" }),
    proposal(4, 9, "WITHDRAWN"),
    proposal(5, 3, "SUPERSEDED", { base_revision_id: OLD_REVISION }),
  ];
}

function share(index: number, expiresAt: string, extra: Row = {}): Share {
  return {
    share_id: recordId("e000", index),
    meeting_id: VERIFIED,
    grantee_user_id: null,
    role: "viewer",
    scope: { kind: "meeting" },
    bound_revision_id: REVISION,
    include_audio: false,
    expires_at: expiresAt,
    revoked_at: null,
    created_by: LOCAL_USER_ID,
    created_at: `2026-11-1${index}T06:00:00Z`,
    processing_route: "local",
    ...extra,
  };
}

function demoShares(): Share[] {
  return [
    share(3, "2099-01-01T00:00:00Z", { role: "reviewer", include_audio: true, scope: { kind: "sections", segment_ranges: [{ start_sequence: 0, end_sequence: 9 }], minutes_item_keys: [] } }),
    share(2, "2026-11-20T00:00:00Z"),
    share(1, "2099-01-01T00:00:00Z", { revoked_at: "2026-11-13T00:00:00Z" }),
  ];
}

type ReviewState = { proposals: Proposal[]; shares: Share[]; packages: Map<string, { revision: string; file: Buffer }> };
const kept = new WeakMap<object, ReviewState>();
function reviewOf(store: Store): ReviewState {
  let state = kept.get(store.state);
  if (!state) kept.set(store.state, (state = { proposals: demoProposals(), shares: demoShares(), packages: new Map() }));
  return state;
}

// A share's state follows its clock: revoked stays revoked, an active one turns expired at its expiry.
const stateOf = (entry: Share, now = Date.now()) => (entry.revoked_at !== null ? "revoked" : Date.parse(entry.expires_at) <= now ? "expired" : "active");
const shown = (entry: Share) => ({ ...entry, state: stateOf(entry) });

const conflict = (code: string, extra: Row = {}) => json(409, { detail: { code, ...extra } });
const notFound = (code: string) => json(404, { detail: { code } });
const noteOf = (store: Store, request: Request): NoteRecord | null =>
  store.state.meetings.some((meeting) => meeting.meeting_id === request.params.meeting) ? (store.state.notes?.[request.params.meeting ?? ""] ?? null) : null;
const listOf = (items: unknown[]) => json(200, { items, next_cursor: null, processing_route: "local" });

function listProposals(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  if (!noteOf(store, request)) return notFound("meeting_not_found");
  return listOf(reviewOf(store).proposals.filter((entry) => entry.meeting_id === request.params.meeting));
}

function propose(store: Store, request: Request): Reply {
  const note = noteOf(store, request);
  if (!note) return notFound("meeting_not_found");
  const body = namedBody(store, request, ["base_revision_id", "segment_id", "proposed_text", "reason", "change_reason"]);
  if (isReply(body)) return body;
  const text = typeof body.proposed_text === "string" ? body.proposed_text : "";
  const reason = typeof body.reason === "string" ? body.reason : null;
  if (body.change_reason !== "レビュータブで修正案を提出" || text.trim() !== text || text === "" || text.length > 20_000 || reason === null || reason.trim() !== reason || reason.length > 500)
    return refuse(store, request, "a trimmed text of 1 to 20,000 characters and a trimmed reason of at most 500");
  const revision = currentRevision(note);
  if (body.base_revision_id !== revision.revision_id) return conflict("revision_conflict", { current_revision_id: revision.revision_id });
  const segment = revision.segments.find((entry) => entry.segment_id === body.segment_id);
  if (!segment) return notFound("segment_not_found");
  const now = new Date().toISOString();
  const created: Proposal = {
    ...proposal(0, segment.sequence, "PROPOSED"),
    proposal_id: newRecordId(),
    meeting_id: request.params.meeting ?? "",
    base_revision_id: revision.revision_id,
    segment_id: segment.segment_id,
    before_text_sha256: sha(segment.text),
    before_text: segment.text,
    proposed_text: text,
    reason,
    created_at: now,
    updated_at: now,
  };
  reviewOf(store).proposals.unshift(created);
  return json(201, created);
}

function proposalOf(store: Store, request: Request): Proposal | undefined {
  return reviewOf(store).proposals.find((entry) => entry.proposal_id === request.params.proposal && entry.meeting_id === request.params.meeting);
}

function decide(store: Store, request: Request): Reply {
  const note = noteOf(store, request);
  const entry = proposalOf(store, request);
  if (!note || !entry) return notFound("proposal_not_found");
  const body = namedBody(store, request, ["decision", "expected_version", "change_reason"]);
  if (isReply(body)) return body;
  const approve = body.decision === "approve";
  if (!approve && body.decision !== "reject") return refuse(store, request, "decision is approve or reject");
  if (body.change_reason !== (approve ? "レビュータブで修正案を反映" : "レビュータブで修正案を却下")) return refuse(store, request, "the change reason differs");
  if (body.expected_version !== entry.record_version) return conflict("version_conflict", { current_version: entry.record_version });
  if (entry.status !== "PROPOSED") return conflict("invalid_status_transition");
  const now = new Date().toISOString();
  const decided = { decided_by: LOCAL_USER_ID, decided_at: now, record_version: entry.record_version + 1, updated_at: now };
  if (entry.base_revision_id !== note.current) {
    Object.assign(entry, { status: "SUPERSEDED", record_version: entry.record_version + 1, updated_at: now });
    return conflict("proposal_superseded", { current_revision_id: note.current });
  }
  if (!approve) {
    Object.assign(entry, { status: "REJECTED", ...decided });
    return json(200, entry);
  }
  const applied = replaceSegmentText(note, entry.base_revision_id, entry.segment_id, entry.proposed_text, String(body.change_reason), now);
  if (!applied.ok) return json(applied.failure.status, { detail: applied.failure.detail });
  Object.assign(entry, { status: "APPROVED", applied_revision_id: applied.value.revision_id, ...decided });
  const linked = comments(store).find((item) => item.comment_id === entry.comment_id);
  if (linked && linked.status !== "RESOLVED")
    Object.assign(linked, { status: "RESOLVED", resolved_by: LOCAL_USER_ID, resolved_at: now, record_version: linked.record_version + 1, updated_at: now });
  // Proposals made for the replaced revision can no longer be applied as they stand.
  for (const other of reviewOf(store).proposals)
    if (other !== entry && other.meeting_id === entry.meeting_id && other.status === "PROPOSED" && other.base_revision_id === entry.base_revision_id)
      Object.assign(other, { status: "SUPERSEDED", record_version: other.record_version + 1, updated_at: now });
  store.changed();
  return json(200, entry);
}

function withdraw(store: Store, request: Request): Reply {
  const entry = proposalOf(store, request);
  if (!entry) return notFound("proposal_not_found");
  const body = namedBody(store, request, ["expected_version", "change_reason"]);
  if (isReply(body)) return body;
  if (body.change_reason !== "レビュータブで修正案を取り下げ") return refuse(store, request, "the change reason differs");
  if (body.expected_version !== entry.record_version) return conflict("version_conflict", { current_version: entry.record_version });
  if (entry.status !== "PROPOSED") return conflict("invalid_status_transition");
  const now = new Date().toISOString();
  Object.assign(entry, { status: "WITHDRAWN", decided_by: LOCAL_USER_ID, decided_at: now, record_version: entry.record_version + 1, updated_at: now });
  return json(200, entry);
}

const count = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

function scopeOf(value: unknown): Scope | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Row;
  const keys = Object.keys(record).sort().join(",");
  if (keys === "kind") return record.kind === "meeting" ? { kind: "meeting" } : null;
  if (keys !== "kind,minutes_item_keys,segment_ranges" || record.kind !== "sections") return null;
  const ranges = record.segment_ranges;
  const minutes = record.minutes_item_keys;
  if (!Array.isArray(ranges) || !Array.isArray(minutes) || ranges.length > 200 || minutes.length > 200 || ranges.length + minutes.length === 0) return null;
  if (!minutes.every((key) => typeof key === "string" && key.trim() !== "")) return null;
  const fits = ranges.every(
    (range) => typeof range === "object" && range !== null && Object.keys(range).sort().join(",") === "end_sequence,start_sequence" && count(range.start_sequence) && count(range.end_sequence) && range.end_sequence >= range.start_sequence,
  );
  return fits ? (value as Scope) : null;
}

// What a share of this scope would carry from the current revision; the digest binds the creation to it.
function contentOf(store: Store, note: NoteRecord, meetingId: string, scope: Scope, includeAudio: boolean) {
  const revision = currentRevision(note);
  const inScope = (sequence: number) => scope.kind === "meeting" || scope.segment_ranges.some((range) => sequence >= range.start_sequence && sequence <= range.end_sequence);
  const segments = revision.segments.filter((segment) => inScope(segment.sequence));
  const shownComments = comments(store).filter((entry) => entry.meeting_id === meetingId && entry.tombstoned_at === null);
  const proposals = reviewOf(store).proposals.filter((entry) => entry.meeting_id === meetingId);
  const included = ["meeting_metadata", "transcript_sections", ...(scope.kind === "meeting" ? ["minutes"] : []), "comments", "proposals"];
  const digest = sha([revision.revision_id, scope, includeAudio, segments.map((segment) => [segment.segment_id, segment.text]), shownComments.length, proposals.length]);
  return { revision, segments, comments: shownComments, proposals, included, digest };
}

function previewShare(store: Store, request: Request): Reply {
  const note = noteOf(store, request);
  if (!note) return notFound("meeting_not_found");
  const body = namedBody(store, request, ["scope", "include_audio"]);
  if (isReply(body)) return body;
  const scope = scopeOf(body.scope);
  if (!scope || typeof body.include_audio !== "boolean") return refuse(store, request, "a valid scope and a boolean include_audio");
  const content = contentOf(store, note, request.params.meeting ?? "", scope, body.include_audio);
  return json(200, {
    meeting_id: request.params.meeting,
    bound_revision_id: content.revision.revision_id,
    content_digest: content.digest,
    scope,
    include_audio: body.include_audio,
    segment_count: content.segments.length,
    comment_count: content.comments.length,
    proposal_count: content.proposals.length,
    included_information: content.included,
    processing_route: "local",
  });
}

function createShare(store: Store, request: Request): Reply {
  const note = noteOf(store, request);
  if (!note) return notFound("meeting_not_found");
  const body = namedBody(store, request, ["scope", "include_audio", "role", "expires_at", "content_digest", "change_reason"]);
  if (isReply(body)) return body;
  const scope = scopeOf(body.scope);
  const expires = typeof body.expires_at === "string" ? Date.parse(body.expires_at) : Number.NaN;
  if (!scope || typeof body.include_audio !== "boolean" || (body.role !== "viewer" && body.role !== "reviewer") || body.change_reason !== "共有ドロワーで期限付き共有を作成")
    return refuse(store, request, "a valid scope, include_audio, role and change reason");
  if (!(expires > Date.now()) || expires > Date.now() + 366 * DAY_MS) return refuse(store, request, "expires_at is a future date within a year");
  const meetingId = request.params.meeting ?? "";
  const content = contentOf(store, note, meetingId, scope, body.include_audio);
  if (body.content_digest !== content.digest) return conflict("digest_mismatch");
  const review = reviewOf(store);
  if (review.shares.filter((entry) => entry.meeting_id === meetingId && stateOf(entry) === "active").length >= ACTIVE_SHARE_LIMIT) return conflict("share_limit_reached");
  const now = new Date().toISOString();
  const created: Share = {
    ...share(0, new Date(expires).toISOString()),
    share_id: newRecordId(),
    meeting_id: meetingId,
    role: body.role,
    scope,
    bound_revision_id: content.revision.revision_id,
    include_audio: body.include_audio,
    created_at: now,
  };
  review.shares.unshift(created);
  return json(201, shown(created));
}

function listShares(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  if (!noteOf(store, request)) return notFound("meeting_not_found");
  return listOf(reviewOf(store).shares.filter((entry) => entry.meeting_id === request.params.meeting).map(shown));
}

const shareOf = (store: Store, request: Request) => reviewOf(store).shares.find((entry) => entry.share_id === request.params.share && entry.meeting_id === request.params.meeting);

function revokeShare(store: Store, request: Request): Reply {
  const entry = shareOf(store, request);
  if (!entry) return notFound("share_not_found");
  const body = namedBody(store, request, ["change_reason"]);
  if (isReply(body)) return body;
  if (body.change_reason !== "レビュータブで共有を取消") return refuse(store, request, "the change reason differs");
  if (entry.revoked_at !== null) return conflict("invalid_status_transition");
  entry.revoked_at = new Date().toISOString();
  return json(200, shown(entry));
}

// The package file of a share as it stands now; a share of any state, for the tests' received files too.
function packageFile(store: Store, note: NoteRecord, entry: Share): Buffer {
  const content = contentOf(store, note, entry.meeting_id, entry.scope, entry.include_audio);
  const files: Record<string, Buffer> = {
    "transcript.json": Buffer.from(JSON.stringify(content.segments.map((segment) => ({ sequence: segment.sequence, speaker: segment.speaker_label, text: segment.text })))),
    "comments.json": Buffer.from(JSON.stringify(content.comments.map((item) => ({ anchor_type: item.anchor_type, body: item.body, status: item.status })))),
    "proposals.json": Buffer.from(JSON.stringify(content.proposals.map((item) => ({ segment_sequence: item.segment_sequence, proposed_text: item.proposed_text, status: item.status })))),
    ...(entry.include_audio ? { "audio.txt": Buffer.from("audio copy\n") } : {}),
  };
  return writePackage(
    {
      meeting_id: entry.meeting_id,
      share_id: entry.share_id,
      share_role: entry.role,
      share_expires_at: entry.expires_at,
      bound_revision_id: content.revision.revision_id,
      scope: entry.scope,
      audio_included: entry.include_audio,
      included_information: content.included,
    },
    files,
  );
}

function packageShare(store: Store, request: Request): Reply {
  const note = noteOf(store, request);
  const entry = shareOf(store, request);
  if (!note || !entry) return notFound("share_not_found");
  const body = namedBody(store, request, []);
  if (isReply(body)) return body;
  const state = stateOf(entry);
  if (state === "expired") return conflict("share_expired");
  if (state === "revoked") return conflict("invalid_status_transition");
  const review = reviewOf(store);
  const previous = review.packages.get(entry.share_id);
  const reused = previous?.revision === note.current;
  const file = reused && previous ? previous.file : packageFile(store, note, entry);
  review.packages.set(entry.share_id, { revision: note.current, file });
  return json(200, {
    share_id: entry.share_id,
    download_url: `/api/v1/meetings/${encodeURIComponent(entry.meeting_id)}/exports/review-package.zip?share_id=${entry.share_id}`,
    sha256: sha256Of(file),
    size_bytes: file.length,
    audio_included: entry.include_audio,
    reused_existing: reused,
    revision_id: note.current,
    processing_route: "local",
  });
}

const sha256Of = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

function downloadPackage(store: Store, request: Request): Reply | undefined {
  const shareId = request.query.get("share_id");
  if (shareId === null) return undefined;
  const refused = noBody(store, request);
  if (refused) return refused;
  if (request.params.name !== "review-package.zip" || [...request.query.keys()].length !== 1) return refuse(store, request, "a share package is review-package.zip with its share_id only");
  const entry = reviewOf(store).packages.get(shareId);
  if (!entry || !reviewOf(store).shares.some((item) => item.share_id === shareId && item.meeting_id === request.params.meeting)) return notFound("export_not_prepared");
  return {
    status: 200,
    contentType: "application/zip",
    body: entry.file,
    headers: { "Content-Disposition": `attachment; filename="vornai-review-package-${shareId}.zip"`, "X-Content-Type-Options": "nosniff" },
  };
}

function inspectPackage(store: Store, request: Request): Reply {
  const type = String(request.headers["content-type"] ?? "").split(";", 1)[0]?.trim().toLowerCase();
  if (type !== "application/octet-stream") return refuse(store, request, "the file goes as application/octet-stream");
  const read = request.body.length === 0 ? null : readPackage(request.body);
  if (!read) return json(422, { detail: { code: "review_package_invalid" } });
  const manifest = read.manifest;
  return json(200, {
    package_format: manifest.package_format,
    schema_version: manifest.schema_version,
    status: Date.parse(manifest.share_expires_at) > Date.now() ? "ok" : "expired",
    meeting_id: manifest.meeting_id,
    share_id: manifest.share_id,
    share_role: manifest.share_role,
    share_expires_at: manifest.share_expires_at,
    bound_revision_id: manifest.bound_revision_id,
    scope: manifest.scope,
    audio_included: manifest.audio_included,
    included_information: manifest.included_information,
    entry_count: manifest.entries.length + 1,
    total_size_bytes: read.totalSize,
    manifest_sha256: read.manifestSha256,
    processing_route: "local",
  });
}

const M = "/api/v1/meetings/:meeting";

export const REVIEW_SHARE_ROUTES: RouteTable = {
  [`GET ${M}/proposals`]: listProposals,
  [`POST ${M}/proposals`]: propose,
  [`POST ${M}/proposals/:proposal/decision`]: decide,
  [`POST ${M}/proposals/:proposal/withdraw`]: withdraw,
  [`GET ${M}/shares`]: listShares,
  [`POST ${M}/shares/preview`]: previewShare,
  [`POST ${M}/shares`]: createShare,
  [`POST ${M}/shares/:share/revoke`]: revokeShare,
  [`POST ${M}/shares/:share/package`]: packageShare,
  // A share package is fetched beside the exports; the exports' own route leaves a share_id query to this one.
  [`GET ${M}/exports/:name`]: downloadPackage,
  "POST /api/v1/review-packages/inspect": inspectPackage,
};

// A package file of any share, the expired one included, as a file received from another computer.
export const REVIEW_SHARE_CONTROL_ROUTES: RouteTable = {
  "GET /__control/review-package/:share": (store, request) => {
    const entry = reviewOf(store).shares.find((item) => item.share_id === request.params.share);
    const note = entry ? store.state.notes?.[entry.meeting_id] : undefined;
    if (!entry || !note) return json(404, { detail: "unknown share" });
    return { status: 200, contentType: "application/zip", body: packageFile(store, note, entry) };
  },
};
