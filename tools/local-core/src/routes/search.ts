// The workspace-wide search over the store (each meeting's current transcript revision with its segment positions,
// the projects and the participants) and the user's saved questions, whose every change is checked against the
// record's version.
import { json, Reply, Request, RouteTable } from "../http.js";
import { currentRevision } from "../notes-model.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import { newRecordId, type SavedQuestionState } from "../workspace-state.js";

const SEARCH_LIMIT = 100;
const TITLE_LIMIT = 120;
const QUESTION_LIMIT = 2_000;
// How much of a segment's text a hit quotes.
const SNIPPET = 120;

const characters = (text: string) => Array.from(text).length;
const lower = (text: string) => text.toLocaleLowerCase("ja");

type Hit = Record<string, unknown>;

function searchHits(store: Store, query: string): Hit[] {
  const needle = lower(query);
  const has = (text: string) => lower(text).includes(needle);
  const hits: Hit[] = [];
  for (const meeting of store.state.meetings) {
    const note = store.state.notes?.[meeting.meeting_id];
    if (has(meeting.title)) hits.push({ kind: "note", id: meeting.meeting_id, title: meeting.title, subtitle: "会議名", meeting_id: meeting.meeting_id });
    if (!note) continue;
    const revision = currentRevision(note);
    for (const segment of revision.segments)
      if (has(segment.text))
        hits.push({
          kind: "note",
          id: `${meeting.meeting_id}:${segment.segment_id}`,
          title: meeting.title,
          subtitle: Array.from(segment.text).slice(0, SNIPPET).join(""),
          meeting_id: meeting.meeting_id,
          revision_id: revision.revision_id,
          segment_id: segment.segment_id,
          sequence: segment.sequence,
          start_us: segment.start_us,
          end_us: segment.end_us,
        });
  }
  for (const project of store.state.projects)
    if (has(project.name) || has(project.description))
      hits.push({ kind: "project", id: project.project_id, title: project.name, ...(project.description ? { subtitle: project.description } : {}) });
  for (const participant of store.state.participants)
    if (has(participant.display_name)) hits.push({ kind: "participant", id: participant.participant_id, title: participant.display_name });
  return hits;
}

function search(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { query: "nonempty", limit: "integer" });
  if (!body.ok) return body.reply;
  const query = body.value.query as string;
  const limit = body.value.limit as number;
  if (query !== query.trim() || characters(query) > 500) return refuse(store, request, "query must be trimmed text of at most 500 characters");
  if (limit < 1 || limit > SEARCH_LIMIT) return refuse(store, request, `limit must be 1 to ${SEARCH_LIMIT}`);
  const hits = searchHits(store, query);
  return json(200, { processing_route: "local", truncated: hits.length > limit, items: hits.slice(0, limit) });
}

function savedQuestions(store: Store): SavedQuestionState[] {
  return (store.state.saved_questions ??= []);
}

const ordered = (store: Store) => [...savedQuestions(store)].sort((a, b) => a.position - b.position);
const shown = (question: SavedQuestionState) => ({ ...question, processing_route: "local" });
const listAnswer = (store: Store) => {
  const items = ordered(store).map(shown);
  return json(200, { items, total: items.length, processing_route: "local" });
};
const notFound = () => json(404, { detail: { code: "saved_question_not_found", message: "保存した質問が見つかりません。" } });
const conflict = () => json(409, { detail: { code: "saved_question_version_conflict", message: "保存した質問が更新されています。一覧を再読込してください。" } });

// Title and question as the page sends them: trimmed, non-blank, within their limits.
function textProblem(title: unknown, question: unknown): string | null {
  if (typeof title !== "string" || title.trim() === "" || title !== title.trim() || characters(title) > TITLE_LIMIT) return `title must be trimmed text of 1 to ${TITLE_LIMIT} characters`;
  if (typeof question !== "string" || question.trim() === "" || question !== question.trim() || characters(question) > QUESTION_LIMIT)
    return `question_text must be trimmed text of 1 to ${QUESTION_LIMIT} characters`;
  return null;
}

function reasonIs(store: Store, request: Request, value: unknown, expected: string): Reply | null {
  return value === expected ? null : refuse(store, request, `change_reason must be "${expected}"`);
}

function create(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { title: "string", question_text: "string", change_reason: "string" });
  if (!body.ok) return body.reply;
  const problem = textProblem(body.value.title, body.value.question_text);
  if (problem) return refuse(store, request, problem);
  const wrongReason = reasonIs(store, request, body.value.change_reason, "入力中の質問を保存");
  if (wrongReason) return wrongReason;
  const list = savedQuestions(store);
  const now = new Date().toISOString();
  const question: SavedQuestionState = {
    saved_question_id: newRecordId(),
    title: body.value.title as string,
    question_text: body.value.question_text as string,
    position: list.reduce((highest, entry) => Math.max(highest, entry.position + 1), 0),
    record_version: 1,
    created_at: now,
    updated_at: now,
  };
  list.push(question);
  store.changed();
  return json(201, shown(question));
}

function edit(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { expected_version: "integer", title: "string", question_text: "string", change_reason: "string" });
  if (!body.ok) return body.reply;
  const problem = textProblem(body.value.title, body.value.question_text);
  if (problem) return refuse(store, request, problem);
  const wrongReason = reasonIs(store, request, body.value.change_reason, "保存質問を編集");
  if (wrongReason) return wrongReason;
  const question = savedQuestions(store).find((entry) => entry.saved_question_id === request.params.id);
  if (!question) return notFound();
  if (question.record_version !== body.value.expected_version) return conflict();
  question.title = body.value.title as string;
  question.question_text = body.value.question_text as string;
  question.record_version += 1;
  question.updated_at = new Date().toISOString();
  store.changed();
  return json(200, shown(question));
}

function remove(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { expected_version: "integer", change_reason: "string" });
  if (!body.ok) return body.reply;
  const wrongReason = reasonIs(store, request, body.value.change_reason, "保存質問を削除");
  if (wrongReason) return wrongReason;
  const list = savedQuestions(store);
  const at = list.findIndex((entry) => entry.saved_question_id === request.params.id);
  if (at === -1) return notFound();
  if (list[at]?.record_version !== body.value.expected_version) return conflict();
  list.splice(at, 1);
  store.changed();
  return json(200, { deleted: true, processing_route: "local" });
}

// The whole new order at once: every saved question exactly once, each at the version the page last saw.
function reorder(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { items: "array", change_reason: "string" });
  if (!body.ok) return body.reply;
  const wrongReason = reasonIs(store, request, body.value.change_reason, "保存質問を並べ替え");
  if (wrongReason) return wrongReason;
  const items = body.value.items as unknown[];
  const wellFormed = items.every(
    (item) =>
      typeof item === "object" && item !== null && Object.keys(item).sort().join() === "expected_version,saved_question_id" &&
      typeof (item as Record<string, unknown>).saved_question_id === "string" && Number.isSafeInteger((item as Record<string, unknown>).expected_version),
  );
  if (!wellFormed) return refuse(store, request, "items must be {saved_question_id, expected_version} entries");
  const entries = items as Array<{ saved_question_id: string; expected_version: number }>;
  const list = savedQuestions(store);
  const byId = new Map(list.map((entry) => [entry.saved_question_id, entry]));
  const ids = new Set(entries.map((entry) => entry.saved_question_id));
  if (ids.size !== entries.length || entries.length !== list.length || !entries.every((entry) => byId.has(entry.saved_question_id))) return conflict();
  if (!entries.every((entry) => byId.get(entry.saved_question_id)?.record_version === entry.expected_version)) return conflict();
  const now = new Date().toISOString();
  entries.forEach((entry, position) => {
    const question = byId.get(entry.saved_question_id) as SavedQuestionState;
    if (question.position === position) return;
    question.position = position;
    question.record_version += 1;
    question.updated_at = now;
  });
  store.changed();
  return listAnswer(store);
}

export const SEARCH_ROUTES: RouteTable = {
  "POST /api/v1/global-search": search,
  "GET /api/v1/saved-questions": (store, request) => noBody(store, request) ?? listAnswer(store),
  "POST /api/v1/saved-questions": create,
  "PUT /api/v1/saved-questions/reorder": reorder,
  "PATCH /api/v1/saved-questions/:id": edit,
  "DELETE /api/v1/saved-questions/:id": remove,
};
