import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDisplaySettings, STORAGE_KEYS } from "../foundation";
import { ok, errorAnswer, type ApiTable, type FakeLocalApi } from "../test-support/fake-local-api";
import { endLiveViewAssistant, liveRecording, segment, startLiveViewAssistant } from "../test-support/live-assistant-fixtures";
import { checkQuestionAnswer, LiveAssistantTabs, summaryCell, type SummaryCell } from "./live-assistant-tabs";
import { readPaneSizes } from "./live-pane-layout";
import type { RecordingStatus } from "./recording-status";

const LONG = "今日は新製品の価格について話し合います。原価の前提を確認しましょう。";


describe("pane sizes as stored", () => {
  it.each<[string, string | null, { width: number; height: number }]>([
    ["nothing stored", null, { width: 0, height: 198 }],
    ["a width of 5,000", JSON.stringify({ translation: { width: 5_000, height: 300.4 } }), { width: 2_400, height: 300 }],
    ["an automatic width", JSON.stringify({ translation: { width: 0, height: 0 } }), { width: 0, height: 0 }],
    ["values below the minimum", JSON.stringify({ translation: { width: 10, height: 10 } }), { width: 280, height: 118 }],
    ["a text", JSON.stringify({ translation: { width: "wide", height: 9_999 } }), { width: 0, height: 1_600 }],
    ["broken JSON", "{", { width: 0, height: 198 }],
  ])("%s", (_name, text, translation) => expect(readPaneSizes(text).translation).toEqual(translation));
});

describe("the summary cell of the status line", () => {
  const state = { failed: false, hasItems: false, on: true, usable: true, readiness: "ready" as const };
  it.each<[string, Partial<Parameters<typeof summaryCell>[0]>, SummaryCell]>([
    ["a failed update", { failed: true, hasItems: true }, { label: "更新中断", small: "録音は継続" }],
    ["items", { hasItems: true, on: false }, { label: "更新済み", small: "根拠付きで更新" }],
    ["a ready context", {}, { label: "整理中", small: "確定発言から生成" }],
    ["a context being collected", { readiness: "collecting_context" }, { label: "文脈収集中", small: "確定発言から生成" }],
    ["no speech yet", { readiness: "waiting_for_speech" }, { label: "発言待ち", small: "確定発言から生成" }],
    ["an assistant not usable", { usable: false }, { label: "準備中", small: "確定発言から生成" }],
    ["summary off", { on: false, usable: false }, { label: "オフ", small: "確定発言から生成" }],
  ])("with %s", (_name, change, cell) => expect(summaryCell({ ...state, ...change })).toEqual(cell));
});

describe("question answers", () => {
  const sent = new Set(["seg-1", "seg-2"]);
  it.each<[string, unknown, boolean]>([
    ["an answer citing sent keys", { answer: "据え置きです", evidence: ["seg-2"] }, true],
    ["no answer without evidence", { answer: null, evidence: [] }, true],
    ["a key that was not sent", { answer: "据え置きです", evidence: ["seg-9"] }, false],
    ["an answer without evidence", { answer: "据え置きです", evidence: [] }, false],
    ["no answer with evidence", { answer: null, evidence: ["seg-1"] }, false],
    ["a blank answer", { answer: " ", evidence: ["seg-1"] }, false],
  ])("%s", (_name, answer, accepted) => expect(checkQuestionAnswer(answer, sent) !== null).toBe(accepted));
});

describe("live view assistant tabs", () => {
  let api: FakeLocalApi;
  let cells: SummaryCell[];
  beforeEach(() => {
    api = startLiveViewAssistant();
    cells = [];
  });
  afterEach(() => endLiveViewAssistant(api));
  const advance = async (ms: number) => {
    for (let left = ms; ; left -= 50) {
      await act(async () => void (await vi.advanceTimersByTimeAsync(Math.min(50, Math.max(0, left)))));
      if (left <= 50) return;
    }
  };
  const display = { ...defaultDisplaySettings(), realtimeSummaryEnabled: true, realtimeTranslationEnabled: false };
  const show = (status: RecordingStatus, onFocusSegment = vi.fn()) => {
    render(<LiveAssistantTabs recording={status} display={display} transcript={<p>字幕</p>} onFocusSegment={onFocusSegment} onSummaryCell={(cell) => cells.push(cell)} />);
    return onFocusSegment;
  };
  const summarizes = () => api.paths().filter((path) => path === "POST /api/v1/meeting-assistant/summarize").length;

  it("keeps collecting context with two stable segments and sends no summary", async () => {
    show(liveRecording([segment(0, { text: LONG }), segment(1, { text: LONG })]));
    await advance(3_000);
    fireEvent.click(screen.getByRole("tab", { name: "要約" }));
    expect(cells.at(-1)).toEqual({ label: "文脈収集中", small: "確定発言から生成" });
    expect(summarizes()).toBe(0);
  });

  it("summarizes a ready context after 150 ms past a segment end and hides items that repeat the transcript", async () => {
    api.route(
      "POST /api/v1/meeting-assistant/summarize",
      ok({ points: [{ text: LONG, evidence: ["seg-0"] }, { text: "価格は据え置きで利益率を次回確認する方針", evidence: ["seg-2"] }], decisions: [], actions: [], risks: [] }),
    );
    const focus = show(liveRecording([0, 1, 2].map((i) => segment(i, { text: LONG, endpoint_detected: true }))));
    await advance(100);
    expect(summarizes()).toBe(0);
    await advance(100);
    expect(summarizes()).toBe(1);
    fireEvent.click(screen.getByRole("tab", { name: "要約" }));
    expect(screen.queryByRole("button", { name: LONG })).toBeNull();
    expect(cells.at(-1)).toEqual({ label: "更新済み", small: "根拠付きで更新" });
    fireEvent.click(screen.getByRole("button", { name: "価格は据え置きで利益率を次回確認する方針" }));
    expect(focus).toHaveBeenCalledWith("seg-2");
    expect(screen.getByRole("tab", { name: "文字起こし" }).getAttribute("aria-selected")).toBe("true");
  });

  it("moves between the tabs with the arrows, Home and End", () => {
    show(liveRecording([]));
    const tab = (name: string) => screen.getByRole("tab", { name });
    fireEvent.keyDown(tab("文字起こし"), { key: "ArrowLeft" });
    expect(tab("AIに質問").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(tab("AIに質問"), { key: "Home" });
    expect(tab("文字起こし").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(tab("文字起こし"), { key: "End" });
    fireEvent.keyDown(tab("AIに質問"), { key: "ArrowRight" });
    expect(tab("文字起こし").getAttribute("aria-selected")).toBe("true");
  });

  it.each<[string, unknown, string, boolean]>([
    ["an answer citing a sent key", { answer: "据え置きです", evidence: ["seg-1"] }, "据え置きです", true],
    ["an answer citing a key that was not sent", { answer: "据え置きです", evidence: ["seg-7"] }, "ローカルAIから回答を取得できません。録音と原音保存は継続しています。", false],
  ])("answers a question: %s", async (_name, answer, shown, evidence) => {
    api.route("POST /api/v1/meeting-assistant/answer", ok(answer));
    const focus = show(liveRecording([segment(0), segment(1, { start_us: 65_000_000, end_us: 66_000_000 })]));
    await advance(0);
    fireEvent.click(screen.getByRole("tab", { name: "AIに質問" }));
    fireEvent.click(screen.getByRole("button", { name: "決定事項と担当者を教えてください。" }));
    fireEvent.click(screen.getByRole("button", { name: "質問する" }));
    await advance(0);
    expect(api.requests.at(-1)?.body).toMatchObject({ question: "決定事項と担当者を教えてください。", segments: [{ segment_key: "seg-0" }, { segment_key: "seg-1" }] });
    expect(screen.getByText(shown)).toBeTruthy();
    const button = screen.queryByRole("button", { name: "根拠 01:05" });
    expect(button !== null).toBe(evidence);
    if (button) {
      fireEvent.click(button);
      expect(focus).toHaveBeenCalledWith("seg-1");
    }
  });

  it("puts a saved question into the field, clearing the answer, or asks it at once", async () => {
    api.route("POST /api/v1/meeting-assistant/answer", ok({ answer: "据え置きです", evidence: ["seg-1"] }));
    api.route("GET /api/v1/saved-questions", ok({ items: [{ saved_question_id: "q-1", title: "価格", question_text: "価格はどうなりましたか？", position: 0, record_version: 1, created_at: "2026-12-16T10:00:00Z", updated_at: "2026-12-16T10:00:00Z", processing_route: "local" }], total: 1, processing_route: "local" }));
    show(liveRecording([segment(0), segment(1)]));
    await advance(0);
    fireEvent.click(screen.getByRole("tab", { name: "AIに質問" }));
    fireEvent.click(screen.getByText("保存した質問", { selector: "summary" }));
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "この質問を送信" }));
    await advance(0);
    expect(api.requests.filter((r) => r.path === "/api/v1/meeting-assistant/answer").map((r) => (r.body as { question: string }).question)).toEqual(["価格はどうなりましたか？"]);
    expect(screen.getByText("据え置きです")).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "質問" }), { target: { value: "別の質問" } });
    fireEvent.click(screen.getByRole("button", { name: "入力欄へ" }));
    const field = screen.getByRole("textbox", { name: "質問" }) as HTMLTextAreaElement;
    expect(field.value).toBe("価格はどうなりましたか？");
    expect(document.activeElement).toBe(field);
    expect(screen.queryByText("据え置きです")).toBeNull();
  });

  const managed = (generation: number) =>
    liveRecording([segment(0)], { processing_mode: "vornai_vizez_ai", live: { segments: [], available: true, translation_control: { generation } } as RecordingStatus["live"] });
  it.each<[string, ReturnType<typeof ok>, string, ApiTable]>([
    ["an accepted switch keeps it on and saves it", ok({ meeting_id: "m-1", active: true }), "翻訳 オン", {}],
    // A refusal reads the recording again, which has moved on to a newer generation.
    ["a refused switch restores it", errorAnswer(409, { detail: { code: "live_translation_generation_stale" } }), "翻訳 オフ", { "GET /api/v1/recordings/m-1": ok(managed(5)) }],
  ])("in the managed mode %s", async (_name, answer, after, routes) => {
    api.route("POST /api/v1/recordings/m-1/live-translation", answer);
    for (const [key, routed] of Object.entries(routes)) api.route(key, routed);
    show(managed(4));
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "翻訳 オフ" }));
    await advance(0);
    expect(api.requests.find((r) => r.path.endsWith("/live-translation"))?.body).toEqual({ expected_generation: 4, live_translation: { type: "one_way", target_language: "en" } });
    expect(screen.getByRole("button", { name: after })).toBeTruthy();
    const stored = JSON.parse(window.localStorage.getItem(STORAGE_KEYS.productCustomization) ?? "{}");
    expect(stored.realtimeTranslationEnabled === true).toBe(after === "翻訳 オン");
    if (after === "翻訳 オフ") expect(screen.getByRole("alert").textContent).toBe("翻訳の接続を切り替えられませんでした。変更前の状態で録音を継続しています。");
  });
  it.each([
    ["a saved change keeps the new target and stores it", false],
    ["a failed save keeps the new target for this recording and stores nothing", true],
  ])("changing the translation target: %s", async (_name, fails) => {
    const setItem = Storage.prototype.setItem;
    if (fails)
      vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
        if (key === STORAGE_KEYS.productCustomization) throw new DOMException("full", "QuotaExceededError");
        setItem.call(this, key, value);
      });
    try {
      render(<LiveAssistantTabs recording={liveRecording([])} display={{ ...display, realtimeTranslationEnabled: true }} transcript={<p>字幕</p>} onFocusSegment={vi.fn()} />);
      await advance(0);
      fireEvent.click(screen.getByRole("tab", { name: "翻訳" }));
      fireEvent.change(screen.getByRole("combobox", { name: "翻訳先" }), { target: { value: "fr" } });
      await advance(0);
      expect((screen.getByRole("combobox", { name: "翻訳先" }) as HTMLSelectElement).value).toBe("fr");
      const stored = JSON.parse(window.localStorage.getItem(STORAGE_KEYS.productCustomization) ?? "{}");
      expect(stored.realtimeTranslationLanguage).toBe(fails ? undefined : "fr");
      const texts = ["処理の設定をこの端末へ保存できませんでした。この録音中の変更は維持しています。", "翻訳設定をこの端末へ保存できませんでした。この録音中だけ変更し、録音と原音保存は継続します。"];
      for (const text of texts) expect(!!screen.queryByText(text)).toBe(fails);
      expect(api.requests.some((request) => request.path.endsWith("/live-translation"))).toBe(false);
    } finally {
      vi.restoreAllMocks();
    }
  });
});
