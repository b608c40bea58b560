import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { checkSavedQuestionList, savedQuestionTitle } from "./saved-questions";
import { SAVED_QUESTIONS_FAILED, SavedQuestionsPanel } from "./saved-questions-panel";

const question = (id: string, position: number, changes: Record<string, unknown> = {}) => ({
  saved_question_id: id,
  title: `質問${id}`,
  question_text: `質問${id}の本文`,
  position,
  record_version: 1,
  created_at: "2026-12-16T10:00:00Z",
  updated_at: "2026-12-16T10:00:00Z",
  processing_route: "local",
  ...changes,
});
const list = (items: unknown[], changes: Record<string, unknown> = {}) => ({ items, total: items.length, processing_route: "local", ...changes });

describe("title of a question saved from the input", () => {
  it.each<[string, string, string]>([
    ["40 characters", "あ".repeat(40), "あ".repeat(35) + "…"],
    ["36 characters", "い".repeat(36), "い".repeat(36)],
    ["37 characters", "う".repeat(37), "う".repeat(35) + "…"],
    ["runs of white space and line breaks", "  予算は\n\n 　いくら\tですか？ ", "予算は いくら ですか？"],
    ["surrogate pairs counted as one", "𠮷".repeat(40), "𠮷".repeat(35) + "…"],
  ])("%s", (_name, text, title) => expect(savedQuestionTitle(text)).toBe(title));
});

describe("saved question list check", () => {
  it.each<[string, unknown, boolean]>([
    ["two questions", list([question("a", 1), question("b", 0)]), true],
    ["an empty list", list([]), true],
    ["a total that differs", list([question("a", 0)], { total: 2 }), false],
    ["one id twice", list([question("a", 0), question("a", 1)]), false],
    ["a negative position", list([question("a", -1)]), false],
    ["record version 0", list([question("a", 0, { record_version: 0 })]), false],
    ["a question that is no text", list([question("a", 0, { question_text: null })]), false],
    ["no update time", list([question("a", 0, { updated_at: undefined })]), false],
    ["another route on an item", list([question("a", 0, { processing_route: "cloud" })]), false],
    ["another route on the list", list([question("a", 0)], { processing_route: "cloud" }), false],
  ])("%s", (_name, value, accepted) => {
    let result: unknown = null;
    try {
      result = checkSavedQuestionList(value);
    } catch (error) {
      expect((error as Error).message).toBe("saved_question_response_invalid");
    }
    expect(result !== null).toBe(accepted);
  });

  it("sorts by position, lowest first", () => {
    expect(checkSavedQuestionList(list([question("b", 3), question("a", 1), question("c", 2)])).map((item) => item.saved_question_id)).toEqual(["a", "c", "b"]);
  });
});

describe("saved questions panel", () => {
  let api: FakeLocalApi;
  beforeEach(() => {
    api = installFakeLocalApi({ "GET /api/v1/saved-questions": ok(list([question("a", 0), question("b", 1, { record_version: 4 })])) });
  });
  afterEach(() => {
    cleanup();
    api.uninstall();
  });

  const show = (props: Partial<Parameters<typeof SavedQuestionsPanel>[0]> = {}) => {
    const handlers = { onInsert: vi.fn(), onSend: vi.fn() };
    render(<SavedQuestionsPanel question="" disabled={false} {...handlers} {...props} />);
    return handlers;
  };
  const summary = () => screen.getByText(/^保存した質問/, { selector: "summary" });
  const openList = async (count: number) => {
    fireEvent.click(summary());
    await waitFor(() => expect(summary().textContent).toBe(`保存した質問 ${count}`));
  };
  const item = (title: string) => screen.getByText(title, { selector: "strong" }).closest("li") as HTMLElement;
  const titles = () => Array.from(document.querySelectorAll(".pv-saved-question-list li strong")).map((node) => node.textContent);
  const order = () => Array.from(document.querySelectorAll("[data-saved-question]")).map((node) => node.getAttribute("data-saved-question"));
  const sent = (method: string) => api.requests.filter((request) => request.method === method);

  it("loads on the first opening only, and shows the empty text for no questions", async () => {
    api.route("GET /api/v1/saved-questions", ok(list([])));
    show();
    expect(api.requests).toHaveLength(0);
    await openList(0);
    expect(screen.getByText("保存した質問はまだありません。")).toBeTruthy();
    fireEvent.click(summary());
    fireEvent.click(summary());
    expect(sent("GET")).toHaveLength(1);
    const init = sent("GET")[0]?.init;
    expect(init?.credentials).toBe("same-origin");
    expect(new Headers(init?.headers).has("content-type")).toBe(false);
  });

  it("saves the typed question with its derived title and keeps the list in position order", async () => {
    const typed = "  " + "え".repeat(40) + "  ";
    api.route("POST /api/v1/saved-questions", ok(question("n", 1, { title: "え".repeat(35) + "…" })));
    show({ question: typed });
    await openList(2);
    fireEvent.click(screen.getByRole("button", { name: "この質問を保存" }));
    await waitFor(() => expect(titles()).toHaveLength(3));
    expect(sent("POST")[0]?.body).toEqual({ title: "え".repeat(35) + "…", question_text: "え".repeat(40), change_reason: "入力中の質問を保存" });
    expect(new Headers(sent("POST")[0]?.init.headers).get("content-type")).toBe("application/json");
  });

  it.each<[string, Partial<Parameters<typeof SavedQuestionsPanel>[0]>]>([
    ["a blank input", { question: "  " }],
    ["an answer being fetched", { question: "予算は？", disabled: true }],
  ])("offers no save for %s, and with the answer pending no insert or send", async (_name, props) => {
    show(props);
    await openList(2);
    expect((screen.getByRole("button", { name: "この質問を保存" }) as HTMLButtonElement).disabled).toBe(true);
    const disabled = props.disabled === true;
    expect((within(item("質問a")).getByRole("button", { name: "入力欄へ" }) as HTMLButtonElement).disabled).toBe(disabled);
    expect((within(item("質問a")).getByRole("button", { name: "この質問を送信" }) as HTMLButtonElement).disabled).toBe(disabled);
  });

  it("hands a question to the input or sends it", async () => {
    const { onInsert, onSend } = show();
    await openList(2);
    fireEvent.click(within(item("質問b")).getByRole("button", { name: "入力欄へ" }));
    fireEvent.click(within(item("質問a")).getByRole("button", { name: "この質問を送信" }));
    expect(onInsert).toHaveBeenCalledWith("質問bの本文");
    expect(onSend).toHaveBeenCalledWith("質問aの本文");
  });

  it("edits a question with its version and both texts trimmed", async () => {
    api.route("PATCH /api/v1/saved-questions/b", ok(question("b", 1, { title: "予算", question_text: "予算は？", record_version: 5 })));
    show();
    await openList(2);
    fireEvent.click(screen.getByRole("button", { name: "質問bを編集" }));
    const name = screen.getByRole("textbox", { name: "表示名" });
    const text = screen.getByRole("textbox", { name: "質問" });
    const save = screen.getByRole("button", { name: "保存" }) as HTMLButtonElement;
    fireEvent.change(name, { target: { value: "  " } });
    expect(save.disabled).toBe(true);
    fireEvent.change(name, { target: { value: " 予算 " } });
    fireEvent.change(text, { target: { value: " 予算は？ " } });
    fireEvent.click(save);
    await waitFor(() => expect(titles()).toEqual(["質問a", "予算"]));
    expect(sent("PATCH")[0]?.body).toEqual({ expected_version: 4, title: "予算", question_text: "予算は？", change_reason: "保存質問を編集" });
    expect(screen.queryByRole("textbox", { name: "表示名" })).toBeNull();
  });

  it("swaps a question with its neighbour and sends the whole order with each version; the first offers no way up", async () => {
    api.route("PUT /api/v1/saved-questions/reorder", ok(list([question("b", 0, { record_version: 5 }), question("a", 1, { record_version: 2 })])));
    show();
    await openList(2);
    expect((screen.getByRole("button", { name: "質問aを上へ" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "質問bを下へ" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "質問aを下へ" }));
    await waitFor(() => expect(titles()).toEqual(["質問b", "質問a"]));
    expect(sent("PUT")[0]?.body).toEqual({
      items: [
        { saved_question_id: "b", expected_version: 4 },
        { saved_question_id: "a", expected_version: 1 },
      ],
      change_reason: "保存質問を並べ替え",
    });
  });

  it.each<[string, ReturnType<typeof ok>]>([
    ["a list whose total differs", ok(list([question("b", 0), question("a", 1)], { total: 3 }))],
    ["a version conflict", errorAnswer(409, { detail: { code: "saved_question_version_conflict" } })],
  ])("keeps the old list and offers a reload after %s", async (_name, reply) => {
    api.route("PUT /api/v1/saved-questions/reorder", reply);
    show();
    await openList(2);
    fireEvent.click(screen.getByRole("button", { name: "質問aを下へ" }));
    await screen.findByText(SAVED_QUESTIONS_FAILED);
    expect(titles()).toEqual(["質問a", "質問b"]);
    api.route("GET /api/v1/saved-questions", ok(list([question("b", 0)])));
    fireEvent.click(screen.getByRole("button", { name: "再読込" }));
    await waitFor(() => expect(titles()).toEqual(["質問b"]));
    expect(screen.queryByText(SAVED_QUESTIONS_FAILED)).toBeNull();
  });

  it("offers a reload when the first load fails", async () => {
    api.route("GET /api/v1/saved-questions", errorAnswer(500, { detail: "broken" }));
    show();
    fireEvent.click(summary());
    await screen.findByText(SAVED_QUESTIONS_FAILED);
    expect(summary().textContent).toBe("保存した質問");
    api.route("GET /api/v1/saved-questions", ok(list([question("a", 0)])));
    fireEvent.click(screen.getByRole("button", { name: "再読込" }));
    await waitFor(() => expect(summary().textContent).toBe("保存した質問 1"));
  });

  it("keeps the focus in the delete dialog, and Escape keeps the question and gives the focus back", async () => {
    show();
    await openList(2);
    const trigger = screen.getByRole("button", { name: "質問aを削除" });
    trigger.focus();
    fireEvent.click(trigger);
    const dialog = screen.getByRole("dialog", { name: "保存した質問を削除しますか？" });
    expect(dialog.textContent).toContain("「質問a」をこの端末から削除します。元に戻せません。録音と保存済みの回答には影響しません。");
    const [cancel, remove] = within(dialog).getAllByRole("button");
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(remove);
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(remove);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(trigger);
    expect(screen.getByText("削除をキャンセルしました。質問は残っています。")).toBeTruthy();
    expect(sent("DELETE")).toHaveLength(0);
  });

  it("deletes with the newest known version, closes the editor and gives the focus to the list's summary", async () => {
    api.route("PUT /api/v1/saved-questions/reorder", ok(list([question("b", 0, { record_version: 5 }), question("a", 1, { record_version: 2 })])));
    api.route("DELETE /api/v1/saved-questions/b", { status: 204 });
    show();
    await openList(2);
    fireEvent.click(screen.getByRole("button", { name: "質問bを編集" }));
    fireEvent.click(screen.getByRole("button", { name: "質問bを削除" }));
    // A reorder that lands while the dialog is open raises the version the delete has to send.
    fireEvent.click(screen.getByRole("button", { name: "質問aを下へ" }));
    await waitFor(() => expect(order()).toEqual(["b", "a"]));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "削除" }));
    await waitFor(() => expect(order()).toEqual(["a"]));
    expect(sent("DELETE")[0]?.body).toEqual({ expected_version: 5, change_reason: "保存質問を削除" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("textbox", { name: "表示名" })).toBeNull();
    expect(document.activeElement).toBe(summary());
    expect(screen.getByText("「質問b」を削除しました。")).toBeTruthy();
  });

  it("closes the dialog and keeps the question when the delete fails", async () => {
    api.route("DELETE /api/v1/saved-questions/a", errorAnswer(409, { detail: { code: "saved_question_version_conflict" } }));
    show();
    await openList(2);
    const trigger = screen.getByRole("button", { name: "質問aを削除" });
    fireEvent.click(trigger);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "削除" }));
    await screen.findByText(SAVED_QUESTIONS_FAILED);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(titles()).toEqual(["質問a", "質問b"]);
    expect(document.activeElement).toBe(trigger);
  });
});
