import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SaveTarget } from "./note-workspace";
import { SegmentEditor } from "./segment-editor";
import { MEETING, REVISION, segment } from "./testing/note-fixtures";
import type { TranscriptSegment } from "./transcript-window";

type Call = { sequence: number; text: string; target: SaveTarget; settle: (failure?: Error) => void };

function harness() {
  const calls: Call[] = [];
  const flushFailures: string[] = [];
  const dirty: Array<[string, boolean]> = [];
  const flushes: Array<() => Promise<void> | null> = [];
  const operations = {
    onAutosave: (sequence: number, text: string, target: SaveTarget) =>
      new Promise<void>((resolve, reject) => calls.push({ sequence, text, target, settle: (failure) => (failure ? reject(failure) : resolve()) })),
    onDirtyChange: (id: string, on: boolean) => dirty.push([id, on]),
    onDraftFlushFailed: (report: { message: string }) => flushFailures.push(report.message),
    registerFlush: (flush: () => Promise<void> | null) => {
      flushes.push(flush);
      return () => flushes.splice(flushes.indexOf(flush), 1);
    },
  };
  const view = (shown: TranscriptSegment, editable = true) => <SegmentEditor segment={shown} editable={editable} meetingId={MEETING} revisionId={REVISION} operations={operations} />;
  return { calls, flushFailures, dirty, flushes, view };
}

const field = () => screen.getByLabelText("佐藤の発言本文") as HTMLTextAreaElement;
const status = () => screen.getByRole("status").textContent;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const wait = async (ms: number) => act(async () => vi.advanceTimersByTime(ms));
const answer = async (call: Call | undefined, failure?: Error) =>
  act(async () => {
    call?.settle(failure);
    await Promise.resolve();
  });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("segment editor autosave", () => {
  it("sends one save 800 ms after the last of two quick keystrokes", async () => {
    const { calls, view } = harness();
    render(view(segment(1)));
    expect(status()).toBe("編集すると自動保存されます");
    type("本文1a");
    await wait(500);
    type("本文1ab");
    await wait(799);
    expect(calls).toHaveLength(0);
    expect(status()).toBe("自動保存を待機中");
    await wait(1);
    expect(calls.map((call) => [call.text, call.target.origin, call.target.segment_id])).toEqual([["本文1ab", "debounce", segment(1).segment_id]]);
    expect(status()).toBe("この端末へ下書きを保存中…");
    await answer(calls[0]);
    expect(status()).toBe("この端末へ下書き保存済み（版は未確定）");
  });

  it("saves text typed during a save 500 ms after the answer, as a retry", async () => {
    const { calls, view } = harness();
    render(view(segment(1)));
    type("一回目");
    await wait(800);
    type("二回目");
    await answer(calls[0]);
    expect(status()).toBe("自動保存を待機中");
    await wait(499);
    expect(calls).toHaveLength(1);
    await wait(1);
    expect(calls.map((call) => [call.text, call.target.origin])).toEqual([
      ["一回目", "debounce"],
      ["二回目", "retry"],
    ]);
  });

  it("shows a blank text as an error and sends nothing; leaving the field saves at once", async () => {
    const { calls, view } = harness();
    render(view(segment(1)));
    type("   ");
    await wait(800);
    expect(calls).toHaveLength(0);
    expect(status()).toBe("発言本文を空にはできません。");
    type("直した");
    fireEvent.blur(field());
    expect(calls.map((call) => call.target.origin)).toEqual(["blur"]);
  });

  it("keeps the typed text and shows the failure; a text kept message is shown as it is", async () => {
    const { calls, view } = harness();
    render(view(segment(1)));
    type("直した");
    await wait(800);
    await answer(calls[0], new Error("network"));
    expect(status()).toBe("自動保存に失敗しました。入力中の本文は保持しています。再試行してください。");
    expect(field().value).toBe("直した");
    type("直した2");
    await wait(800);
    await answer(calls[1], new Error("文字起こしの自動保存が競合しました（別の版）。入力中の本文は保持しています。"));
    expect(status()).toBe("文字起こしの自動保存が競合しました（別の版）。入力中の本文は保持しています。");
  });

  it("flushes unsaved text with the old target when given another segment, and on removal", async () => {
    const { calls, view, dirty, flushFailures } = harness();
    const { rerender, unmount } = render(view(segment(1)));
    type("途中");
    rerender(view(segment(2)));
    expect(calls.map((call) => [call.text, call.target.origin, call.target.segment_id])).toEqual([["途中", "segment_change", segment(1).segment_id]]);
    expect(dirty.at(-1)).toEqual([segment(1).segment_id, false]);
    expect(screen.getByLabelText("佐藤の発言本文")).toHaveProperty("value", "本文2");
    await answer(calls[0], new Error("編集していた区間が差し替わったため、他の区間へは保存しません。入力中の本文はこの告知で確認できます。"));
    expect(flushFailures).toEqual(["区間1の下書きを保存できませんでした（編集していた区間が差し替わったため、他の区間へは保存しません。入力中の本文はこの告知で確認できます。）入力内容:「途中」"]);
    type("最後");
    unmount();
    expect(calls.map((call) => call.target.origin)).toEqual(["segment_change", "unmount"]);
  });

  it("refreshes from a new record of the same segment only without unsaved typing", async () => {
    const { view } = harness();
    const { rerender } = render(view(segment(1)));
    rerender(view(segment(1, { effective_text: "他で保存", edit_version: 1 })));
    expect(field().value).toBe("他で保存");
    type("入力中");
    rerender(view(segment(1, { effective_text: "さらに別", edit_version: 2 })));
    expect(field().value).toBe("入力中");
  });

  it("keeps the saved line when the record of its own save arrives", async () => {
    const { calls, view } = harness();
    const { rerender } = render(view(segment(1)));
    type("直した");
    await wait(800);
    await answer(calls[0]);
    rerender(view(segment(1, { effective_text: "直した", edit_version: 1, draft: true })));
    expect(status()).toBe("この端末へ下書き保存済み（版は未確定）");
  });

  it("is read only on a revision that cannot be edited", () => {
    const { view } = harness();
    render(view(segment(1), false));
    expect(field().disabled).toBe(true);
    expect(status()).toBe("この版は編集できません");
  });
});
