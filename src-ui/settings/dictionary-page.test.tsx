import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DictionaryPage, type DictionaryPageProps } from "./dictionary-page";
import type { DictionaryTerm } from "./dictionary-terms";

const term = (index: number, extra: Partial<DictionaryTerm> = {}): DictionaryTerm => ({
  glossary_term_id: `t${index}`,
  canonical: `用語${String(index).padStart(2, "0")}`,
  reading: `ようご${index}`,
  category: "domain_term",
  priority: 0.5,
  approved: true,
  aliases: [],
  misrecognitions: [],
  updated_at: `2026-11-${String(1 + (index % 28)).padStart(2, "0")}T00:00:00Z`,
  version: 1,
  ...extra,
});

function renderPage(props: Partial<DictionaryPageProps> = {}) {
  const calls = {
    create: vi.fn(async () => true),
    update: vi.fn(async () => true),
    remove: vi.fn(async () => true),
  };
  const all = { terms: [term(1), term(2)], busy: false, ...calls, ...props } as DictionaryPageProps;
  const view = render(<DictionaryPage {...all} />);
  return { ...calls, ...props, view, rerender: (next: Partial<DictionaryPageProps>) => view.rerender(<DictionaryPage {...all} {...next} />) };
}

async function chooseCsv(text: string) {
  await act(async () => {
    fireEvent.change(screen.getByLabelText("辞書のCSVファイル"), { target: { files: [new File([text], "terms.csv", { type: "text/csv" })] } });
  });
}

afterEach(cleanup);

describe("dictionary page", () => {
  it("shows pages of 20 and keeps the page inside a shrinking list", async () => {
    const terms = Array.from({ length: 41 }, (_, index) => term(index + 1));
    const { rerender } = renderPage({ terms });
    screen.getByText("1 / 3ページ");
    expect(screen.getByRole("columnheader", { name: "読み（全 41 件）" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "次へ" }));
    fireEvent.click(screen.getByRole("button", { name: "次へ" }));
    screen.getByText("3 / 3ページ");
    rerender({ terms: terms.slice(0, 30) });
    await screen.findByText("2 / 2ページ");
    fireEvent.change(screen.getByRole("searchbox", { name: "検索" }), { target: { value: "用語0" } });
    await screen.findByText("1 / 1ページ");
  });

  it.each([
    ["no terms at all", [], "", "辞書に用語がありません"],
    ["no match", [term(1)], "zzz", "一致する用語がありません"],
  ])("shows the empty state for %s", (_name, terms, search, title) => {
    renderPage({ terms });
    fireEvent.change(screen.getByRole("searchbox", { name: "検索" }), { target: { value: search } });
    screen.getByRole("heading", { name: title });
    fireEvent.click(screen.getByRole("button", { name: "最初の用語を登録" }));
    screen.getByRole("dialog", { name: "用語の新規登録" });
  });

  it("refuses 33 alternatives in the form before anything is sent, and closes after a save", async () => {
    const page = renderPage();
    fireEvent.click(screen.getByRole("button", { name: "用語01を編集" }));
    const drawer = screen.getByRole("dialog", { name: "用語の編集" });
    expect(document.activeElement).toBe(within(drawer).getByRole("textbox", { name: "読み" }));
    const aliases = within(drawer).getByRole("textbox", { name: "別名（任意）" });
    fireEvent.change(aliases, { target: { value: Array.from({ length: 33 }, (_, index) => `別${index}`).join("\n") } });
    fireEvent.click(within(drawer).getByRole("button", { name: "保存" }));
    await within(drawer).findByText("別名は32件まで登録できます。");
    expect(page.update).not.toHaveBeenCalled();
    fireEvent.change(aliases, { target: { value: "A、B,A；C" } });
    fireEvent.click(within(drawer).getByRole("button", { name: "保存" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(page.update).toHaveBeenCalledWith(expect.objectContaining({ glossary_term_id: "t1" }), expect.objectContaining({ aliases: ["A", "B", "C"], priority: 0.5 }));
  });

  it("keeps the delete dialog open when the delete fails and gives the focus back on Escape", async () => {
    const page = renderPage({ remove: vi.fn(async () => false) });
    const opener = screen.getByRole("button", { name: "用語02を削除" });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "用語を削除しますか？" });
    within(dialog).getByText("「用語02」を辞書から削除します。この操作は保存後の新しい認識処理に反映されます。");
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "キャンセル" }));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "削除" })));
    expect(page.remove).toHaveBeenCalledTimes(1);
    screen.getByRole("dialog", { name: "用語を削除しますか？" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ["a header alone", "正式表記,読み\r\n", "見出しと1件以上の用語が必要です。", 0],
    ["a bad priority on the second term", "正式表記,読み,優先度\nA,あ,0.5\nB,い,1.01\n", "3行目の優先度は0から1で指定してください。", 0],
    ["three terms", "Canonical,Reading\nA,あ\nB,い\nC,う\n", "3件を辞書へ保存しました。", 3],
  ])("imports %s", async (_name, text, message, creates) => {
    const page = renderPage();
    await chooseCsv(text);
    await screen.findByText(message);
    expect(page.create).toHaveBeenCalledTimes(creates);
  });

  it("stops at the first failed create and says where", async () => {
    const create = vi.fn(async (values: { canonical: string }) => values.canonical !== "B");
    renderPage({ create });
    await chooseCsv("正式表記,読み\nA,あ\nB,い\nC,う\n");
    await screen.findByText("1件を保存しました。2件目で停止したため、内容を確認して再度読み込んでください。");
    expect(create.mock.calls.map(([values]) => values.canonical)).toEqual(["A", "B"]);
  });
});
