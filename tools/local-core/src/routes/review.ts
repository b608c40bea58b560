// The review of a note: the session's capabilities and the comments anchored to the meeting, a segment, a minutes
// item or a to-do, paged by cursor, added as meeting comments and resolved or reopened by record version.
import { createHash } from "node:crypto";
import { json, Reply, Request, RouteTable } from "../http.js";
import { isReply, namedBody, noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import { newRecordId } from "../workspace-state.js";
import { LOCAL_USER_ID } from "./actions.js";

const PERMISSIONS = ["add_comment", "propose_edit", "resolve_review", "edit_transcript", "manage_shares", "export", "play_audio"];
const VERIFIED = "019a2b3c-4001-7a00-8b00-000000000001";
const REVISION = "019a2b3e-0001-7000-8000-000000000001";
const CREATED = "2026-11-12T03:00:00Z";

export type Comment = Record<string, unknown> & { comment_id: string; meeting_id: string; status: string; record_version: number };

const digest = (text: string) => createHash("sha256").update(text).digest("hex");

function comment(index: number, anchor: Record<string, unknown>, body: string, extra: Record<string, unknown> = {}): Comment {
  return {
    comment_id: `019a2b3c-b000-7a00-8b00-${String(index).padStart(12, "0")}`,
    meeting_id: VERIFIED,
    anchor_type: "meeting",
    anchor_id: null,
    anchored_revision_id: REVISION,
    anchor_sequence: null,
    anchor_text_sha256: null,
    minutes_section_key: null,
    body,
    status: "OPEN",
    author_actor_id: LOCAL_USER_ID,
    resolved_by: null,
    resolved_at: null,
    record_version: 1,
    created_at: `2026-11-12T03:00:${String(index).padStart(2, "0")}Z`,
    updated_at: CREATED,
    tombstoned_at: null,
    anchor_state: "current",
    processing_route: "local",
    ...anchor,
    ...extra,
  };
}

// Comments on all four anchors; the two on segment 5 disagree on their anchor's state, so their group is stale.
function demoComments(): Comment[] {
  const segment = { anchor_type: "transcript_segment", anchor_id: "019a2b3d-0001-7000-8005-000000000005", anchor_sequence: 5, anchor_text_sha256: digest("segment 5") };
  return [
    comment(1, {}, "全体の結論を冒頭にまとめてください。"),
    comment(2, segment, "この発言の数値を確認してください。"),
    comment(3, segment, "元の発言が変わっています。", { anchor_state: "orphaned" }),
    comment(4, { anchor_type: "minutes_item", anchor_text_sha256: digest("decision"), minutes_section_key: "decisions" }, "決定事項の表現を揃えましょう。"),
    comment(5, { anchor_type: "action", anchor_id: "019a2b3c-9000-7a00-8b00-000000000002", anchor_text_sha256: digest("action") }, "期限を決めてください。", { status: "RESOLVED", resolved_by: LOCAL_USER_ID, resolved_at: CREATED }),
  ];
}

const kept = new WeakMap<object, Comment[]>();
export function comments(store: Store): Comment[] {
  let list = kept.get(store.state);
  if (!list) kept.set(store.state, (list = demoComments()));
  return list;
}

const meetingKnown = (store: Store, request: Request) => store.state.meetings.some((meeting) => meeting.meeting_id === request.params.meeting);
const PAGE = 25;

function list(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  if (!meetingKnown(store, request)) return json(404, { detail: { code: "meeting_not_found" } });
  const names = [...request.query.keys()];
  const cursor = request.query.get("cursor");
  if (request.query.get("page_size") !== String(PAGE) || names.some((name) => name !== "page_size" && name !== "cursor") || (cursor !== null && !/^\d+$/.test(cursor)))
    return refuse(store, request, "the comments take page_size 25 and an optional cursor");
  const mine = comments(store).filter((entry) => entry.meeting_id === request.params.meeting);
  const from = cursor === null ? 0 : Number(cursor);
  const page = mine.slice(from, from + PAGE);
  return json(200, { items: page, next_cursor: from + PAGE < mine.length ? String(from + PAGE) : null, processing_route: "local" });
}

function add(store: Store, request: Request): Reply {
  if (!meetingKnown(store, request)) return json(404, { detail: { code: "meeting_not_found" } });
  const body = namedBody(store, request, ["anchored_revision_id", "anchor_type", "body", "change_reason"]);
  if (isReply(body)) return body;
  const text = typeof body.body === "string" ? body.body.trim() : "";
  if (body.anchor_type !== "meeting" || body.change_reason !== "レビュータブでコメントを追加" || text === "" || text.length > 4000) return refuse(store, request, "a meeting comment of 1 to 4,000 characters");
  const current = store.state.notes?.[request.params.meeting ?? ""]?.current;
  if (body.anchored_revision_id !== current) return json(409, { detail: { code: "revision_conflict", current_revision_id: current ?? null } });
  const now = new Date().toISOString();
  const created = { ...comment(0, {}, text), comment_id: newRecordId(), meeting_id: request.params.meeting ?? "", anchored_revision_id: current, created_at: now, updated_at: now };
  comments(store).unshift(created);
  return json(201, created);
}

function status(store: Store, request: Request): Reply {
  const entry = comments(store).find((item) => item.comment_id === request.params.comment && item.meeting_id === request.params.meeting);
  if (!entry) return json(404, { detail: { code: "comment_not_found" } });
  const body = namedBody(store, request, ["action", "expected_version", "change_reason"]);
  if (isReply(body)) return body;
  const resolve = body.action === "resolve";
  if (!resolve && body.action !== "reopen") return refuse(store, request, "action is resolve or reopen");
  if (body.change_reason !== (resolve ? "レビュータブでコメントを解決" : "レビュータブでコメントを再オープン")) return refuse(store, request, "the change reason differs");
  if (body.expected_version !== entry.record_version) return json(409, { detail: { code: "version_conflict", current_version: entry.record_version } });
  if (resolve === (entry.status === "RESOLVED")) return json(409, { detail: { code: "invalid_status_transition" } });
  const now = new Date().toISOString();
  Object.assign(entry, resolve ? { status: "RESOLVED", resolved_by: LOCAL_USER_ID, resolved_at: now } : { status: "REOPENED", resolved_by: null, resolved_at: null }, { record_version: entry.record_version + 1, updated_at: now });
  return json(200, entry);
}

const M = "/api/v1/meetings/:meeting";

export const REVIEW_ROUTES: RouteTable = {
  "GET /api/v1/session/capabilities": (store, request) =>
    noBody(store, request) ?? json(200, { workspace_kind: "personal", role: "owner", permissions: PERMISSIONS, processing_route: "local" }),
  [`GET ${M}/comments`]: list,
  [`POST ${M}/comments`]: add,
  [`POST ${M}/comments/:comment/status`]: status,
};
