// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FinalProcessingReceipt } from "./final-receipt";
import { RECEIPT } from "../test-support/recording-fixtures";
import { FINAL_TEXTS, FinalProcessingWatch, type FinalWatchContext } from "./final-watch";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

type Script = { process: Array<unknown | Error>; receipts: Array<unknown | Error>; detail?: unknown };

function scripted(script: Script, change: Partial<FinalWatchContext> = {}) {
  const messages: Array<[string, string]> = [];
  const requests: Array<[string, unknown]> = [];
  const next = (list: Array<unknown | Error>) => {
    const value = list.length > 1 ? list.shift() : list[0];
    return value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
  };
  const context: FinalWatchContext = {
    alive: () => true,
    request: (path, init) => {
      requests.push([path, init.body === undefined ? undefined : JSON.parse(String(init.body))]);
      return path.endsWith("/process") ? next(script.process) : next(script.receipts);
    },
    listReceipt: () => null,
    durationUs: () => 60_000_000,
    openNote: () => null,
    setBackground: (_id, tone, message) => messages.push([tone, message]),
    setGeneralNotice: (message) => messages.push(["general", message]),
    setGeneralError: () => {},
    setReprocessBusy: () => {},
    reloadList: async () => {},
    reloadMeeting: async () => script.detail,
    storeNote: () => {},
    now: () => Date.parse("2026-12-14T06:01:00Z"),
    randomUuid: () => "0190f3a8-7c1e-4abc-8def-0123456789ab",
    ...change,
  };
  return { watch: new FinalProcessingWatch(context), messages, requests };
}

const receipt = (change: Partial<FinalProcessingReceipt>) => ({ ...RECEIPT, ...change });
const detail = (r: FinalProcessingReceipt) => ({
  meeting: { meeting_id: "m", title: "t", status: "ready", record_version: 2, final_processing: r },
  revision_id: r.terminal_revision_id,
  revision_kind: "final",
  segments: [],
  minutes: null,
  final_processing: r,
});

describe("FINAL watch", () => {
  it("polls a running job to its proven completion, with the estimate in the running notice", async () => {
    const running = receipt({ status: "running", completed_at: null, terminal_revision_id: null, updated_at: "u1" });
    const { watch, messages, requests } = scripted({
      process: [{ final_processing: receipt({ status: "queued", completed_at: null, terminal_revision_id: null, updated_at: "u0" }) }],
      receipts: [{ final_processing: null }, { final_processing: running }, { final_processing: RECEIPT }],
      detail: detail(RECEIPT),
    });
    const done = watch.monitorFinalProcessing("m");
    await vi.advanceTimersByTimeAsync(5_000);
    await done;
    expect(requests[1]).toEqual(["/api/v1/meetings/m/process", {}]);
    expect(messages[0]?.[1]).toContain(FINAL_TEXTS.running + " 直近の長時間ローカル実測");
    expect(messages.at(-1)).toEqual(["notice", FINAL_TEXTS.completed]);
    expect(watch.isWatched("m")).toBe(false);
  });

  it("after a transient process failure, a known failed receipt read unchanged is taken as it stands", async () => {
    const known = receipt({ status: "failed", retryable: true, completed_at: null, terminal_revision_id: null });
    const { watch, messages, requests } = scripted({ process: [new TypeError("network")], receipts: [{ final_processing: known }] });
    // A transient process failure with a known failed receipt accepts an unchanged terminal: it is reported.
    await Promise.all([watch.monitorFinalProcessing("m", known), vi.advanceTimersByTimeAsync(5_000)]);
    expect(messages.at(-1)?.[0]).toBe("error");
    expect(messages.at(-1)?.[1]).toMatch(/^原音は保存済みで変更されていません。/);
    expect(requests.filter(([path]) => path.endsWith("/process")).map(([, body]) => body)[0]).toEqual({
      reprocess_existing_final: false,
      expected_final_processing_job_id: "job-1",
      expected_source_audio_sha256: "a".repeat(64),
    });
  });

  it.each([
    ["the same completed receipt as before", { final_processing: RECEIPT }, FINAL_TEXTS.receiptProblem],
    ["a receipt of another job", { final_processing: receipt({ job_id: "job-9" }) }, FINAL_TEXTS.bindingMismatch],
    ["no receipt", { final_processing: null }, FINAL_TEXTS.receiptProblem],
  ])("stops polling after three reads of %s", async (_name, answer, text) => {
    const known = RECEIPT;
    const { watch, messages } = scripted({ process: [{ final_processing: receipt({ status: "running" }) }], receipts: [answer] });
    await Promise.all([watch.monitorFinalProcessing("m", known), vi.advanceTimersByTimeAsync(5_000)]);
    expect(messages.at(-1)).toEqual(["error", text]);
  });

  it("says the receipt could not be read when the first read fails, and sends nothing", async () => {
    const { watch, messages, requests } = scripted({ process: [{}], receipts: [new TypeError("network")] });
    await watch.monitorFinalProcessing("m");
    expect(messages).toEqual([["error", FINAL_TEXTS.noReceipt]]);
    expect(requests.some(([path]) => path.endsWith("/process"))).toBe(false);
  });

  it("does not accept a completion whose revision is the baseline", async () => {
    const { watch, messages } = scripted({ process: [{ final_processing: RECEIPT }], receipts: [{ final_processing: null }], detail: detail(RECEIPT) });
    await watch.monitorFinalProcessing("m", null, "rev-2");
    expect(messages.at(-1)).toEqual(["error", FINAL_TEXTS.unproven]);
  });

  it("keeps the reprocess key per meeting until the job ends for good", async () => {
    const failed = receipt({ status: "failed", retryable: false, completed_at: null, terminal_revision_id: null });
    const note = { meetingId: "m", revisionId: "rev-1", revisionKind: "final", receipt: failed };
    const { watch, requests } = scripted(
      { process: [new TypeError("network")], receipts: [new TypeError("network")] },
      { openNote: () => note },
    );
    await Promise.all([watch.reprocessMeeting("m"), vi.advanceTimersByTimeAsync(5_000)]);
    await Promise.all([watch.reprocessMeeting("m"), vi.advanceTimersByTimeAsync(5_000)]);
    const keys = requests.filter(([path]) => path.endsWith("/process")).map(([, body]) => (body as { idempotency_key: string }).idempotency_key);
    expect(new Set(keys)).toEqual(new Set(["desktop-final-reprocess-v1:m:0190f3a8-7c1e-4abc-8def-0123456789ab"]));
    expect(requests.find(([path]) => path.endsWith("/process"))?.[1]).toMatchObject({ reprocess_existing_final: true, replace_failed_final_processing_job: true });
  });

  it("polls a reprocess with the running notice of every FINAL watch, after its own first notice", async () => {
    const running = receipt({ job_id: "job-2", status: "running", completed_at: null, terminal_revision_id: null, updated_at: "u1" });
    const done = receipt({ job_id: "job-2", terminal_revision_id: "rev-3" });
    const note = { meetingId: "m", revisionId: "rev-2", revisionKind: "final", receipt: null };
    const { watch, messages } = scripted(
      { process: [{ final_processing: running }], receipts: [{ final_processing: running }, { final_processing: done }], detail: detail(done) },
      { openNote: () => note },
    );
    const [proven] = await Promise.all([watch.reprocessMeeting("m"), vi.advanceTimersByTimeAsync(5_000)]);
    expect(proven).toBe(true);
    const shown = messages.filter(([tone]) => tone !== "general");
    expect(shown[0]?.[1]).toMatch(new RegExp("^" + FINAL_TEXTS.reprocessing));
    const pending = shown.slice(1, -1).map(([, text]) => text);
    expect(pending.length).toBeGreaterThan(0);
    for (const text of pending) expect(text).toMatch(new RegExp("^" + FINAL_TEXTS.running));
    expect(shown.at(-1)).toEqual(["notice", FINAL_TEXTS.reprocessAdded]);
  });

  it.each([
    ["a reload failure of an earlier step is dropped", "用語を保存しました。 ただし最新状態の再読込に失敗しました。再試行して保存済みの結果を確認してください。", ""],
    ["another error stays", "録音を開始できませんでした。", "録音を開始できませんでした。"],
  ])("a proven result from the process answer goes to the general notice: %s", async (_name, before, after) => {
    const running = receipt({ status: "running", completed_at: null, terminal_revision_id: null, updated_at: "u1" });
    let error = before;
    const { watch, messages } = scripted(
      { process: [{ final_processing: RECEIPT }], receipts: [], detail: detail(RECEIPT) },
      { setGeneralError: (update) => (error = typeof update === "function" ? update(error) : update) },
    );
    await watch.monitorFinalProcessing("m", running);
    expect(messages.at(-1)).toEqual(["general", FINAL_TEXTS.completed]);
    expect(error).toBe(after);
  });
});

describe("the FINAL job request a stopped recording's exit waits for", () => {
  it("settles once the process request is answered, while the job is still polled", async () => {
    let answer: (value: unknown) => void = () => {};
    const { watch, requests } = scripted(
      { process: [], receipts: [{ final_processing: null }] },
      {
        request: (path, init) => {
          requests.push([path, init.body]);
          return path.endsWith("/process") ? new Promise((resolve) => (answer = resolve)) : Promise.resolve({ final_processing: null });
        },
      },
    );
    const settled = vi.fn();
    void watch.monitorFinalProcessing("m");
    void watch.whenRequested("m").then(settled);
    await vi.advanceTimersByTimeAsync(10);
    expect(requests.some(([path]) => path.endsWith("/process"))).toBe(true);
    expect(settled).not.toHaveBeenCalled();
    answer({ final_processing: receipt({ status: "running", completed_at: null, terminal_revision_id: null }) });
    await vi.advanceTimersByTimeAsync(10);
    expect(settled).toHaveBeenCalled();
    expect(watch.isWatched("m")).toBe(true);
    watch.dispose();
  });

  it.each([
    ["an unwatched meeting", () => {}],
    ["a watch that ended with no receipt, sending nothing", (watch: FinalProcessingWatch) => void watch.monitorFinalProcessing("m")],
  ])("settles at once for %s", async (_name, begin) => {
    const { watch, requests } = scripted({ process: [], receipts: [new TypeError("network")] });
    begin(watch);
    await vi.advanceTimersByTimeAsync(10);
    await expect(watch.whenRequested("m")).resolves.toBeUndefined();
    expect(requests.some(([path]) => path.endsWith("/process"))).toBe(false);
  });
});
