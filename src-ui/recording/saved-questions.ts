// The user's saved questions for the meeting assistant, kept by the local core on this computer: the answer checks,
// the title of a question saved from the input, and the requests, each carrying the version it was based on.
import { characterCount, isRecord, readLocalJson } from "../foundation";

export const SAVED_QUESTION_INVALID = "saved_question_response_invalid";
const REQUEST_FAILED = "saved_question_request_failed";
export const SAVED_QUESTION_TITLE_LIMIT = 120;
export const SAVED_QUESTION_TEXT_LIMIT = 2_000;
const DERIVED_TITLE_LIMIT = 36;

export type SavedQuestion = {
  saved_question_id: string;
  title: string;
  question_text: string;
  position: number;
  record_version: number;
  created_at: string;
  updated_at: string;
  processing_route: "local";
};

const atLeast = (value: unknown, least: number) => Number.isSafeInteger(value) && (value as number) >= least;

export function checkSavedQuestion(value: unknown): SavedQuestion {
  if (
    !isRecord(value) ||
    typeof value.saved_question_id !== "string" ||
    typeof value.title !== "string" ||
    typeof value.question_text !== "string" ||
    !atLeast(value.position, 0) ||
    !atLeast(value.record_version, 1) ||
    typeof value.created_at !== "string" ||
    typeof value.updated_at !== "string" ||
    value.processing_route !== "local"
  )
    throw new Error(SAVED_QUESTION_INVALID);
  const { saved_question_id, title, question_text, position, record_version, created_at, updated_at } = value as SavedQuestion;
  return { saved_question_id, title, question_text, position, record_version, created_at, updated_at, processing_route: "local" };
}

export const byPosition = (items: readonly SavedQuestion[]) => [...items].sort((a, b) => a.position - b.position);

// A list whose total disagrees with its items, or which names one question twice, is refused whole.
export function checkSavedQuestionList(value: unknown): SavedQuestion[] {
  if (!isRecord(value) || !Array.isArray(value.items) || value.total !== value.items.length || value.processing_route !== "local")
    throw new Error(SAVED_QUESTION_INVALID);
  const items = value.items.map(checkSavedQuestion);
  if (new Set(items.map((item) => item.saved_question_id)).size !== items.length) throw new Error(SAVED_QUESTION_INVALID);
  return byPosition(items);
}

export function savedQuestionTitle(question: string): string {
  const flat = question.replace(/\s+/g, " ").trim();
  return characterCount(flat) > DERIVED_TITLE_LIMIT ? Array.from(flat).slice(0, DERIVED_TITLE_LIMIT - 1).join("") + "…" : flat;
}

const ROOT = "/api/v1/saved-questions";
const itemPath = (id: string) => `${ROOT}/${encodeURIComponent(id)}`;

// Same-origin credentials always; the JSON content type only with a body.
async function send(path: string, method: string, body?: unknown): Promise<Response> {
  const init: RequestInit = { method, credentials: "same-origin", cache: "no-store" };
  if (body !== undefined) {
    init.headers = { "content-type": "application/json" };
    init.body = JSON.stringify(body);
  }
  return fetch(path, init);
}

const read = async (path: string, method: string, body?: unknown) => readLocalJson(await send(path, method, body), REQUEST_FAILED);

export const savedQuestionRequests = {
  list: async () => checkSavedQuestionList(await read(ROOT, "GET")),
  create: async (question: string) =>
    checkSavedQuestion(await read(ROOT, "POST", { title: savedQuestionTitle(question), question_text: question.trim(), change_reason: "入力中の質問を保存" })),
  edit: async (item: SavedQuestion, title: string, question: string) =>
    checkSavedQuestion(
      await read(itemPath(item.saved_question_id), "PATCH", {
        expected_version: item.record_version,
        title: title.trim(),
        question_text: question.trim(),
        change_reason: "保存質問を編集",
      }),
    ),
  // The answer of a delete is not read; only its status counts.
  remove: async (item: SavedQuestion) => {
    const response = await send(itemPath(item.saved_question_id), "DELETE", { expected_version: item.record_version, change_reason: "保存質問を削除" });
    if (response.status < 200 || response.status > 299) await readLocalJson(response, REQUEST_FAILED);
  },
  reorder: async (items: readonly SavedQuestion[]) =>
    checkSavedQuestionList(
      await read(`${ROOT}/reorder`, "PUT", {
        items: items.map((item) => ({ saved_question_id: item.saved_question_id, expected_version: item.record_version })),
        change_reason: "保存質問を並べ替え",
      }),
    ),
};
