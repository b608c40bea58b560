// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { describeError } from "../foundation";
import { withRecordingDeadline, RecordingRequestTimeoutError } from "./recording-deadline";
import { confirmRecordingStopped, findActiveRecording } from "./recording-workspace";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const never = (signal: AbortSignal) => new Promise<never>((_resolve, reject) => signal.addEventListener("abort", () => reject(new Error("aborted inside"))));

describe("recording deadline", () => {
  it("refuses a bad deadline and an aborted signal at once", async () => {
    await expect(withRecordingDeadline(Number.NaN, async () => 1)).rejects.toThrow("recording_request_timeout_invalid");
    await expect(withRecordingDeadline(-1, async () => 1)).rejects.toThrow("recording_request_timeout_invalid");
    const aborted = new AbortController();
    aborted.abort();
    await expect(withRecordingDeadline(10, async () => 1, { signal: aborted.signal })).rejects.toMatchObject({ name: "AbortError" });
  });

  it("settles with the request, times out with its operation, or aborts with the caller", async () => {
    await expect(withRecordingDeadline(10, async () => "done")).resolves.toBe("done");
    const timed = withRecordingDeadline(45_000, never, { operation: "stop" });
    const check = expect(timed).rejects.toMatchObject({ name: "RecordingRequestTimeoutError", code: "recording_stop_request_timeout", operation: "stop", deadlineMs: 45_000 });
    await vi.advanceTimersByTimeAsync(45_000);
    await check;
    expect(describeError(new RecordingRequestTimeoutError("status", 5_000))).toBe(
      "録音状態の応答がタイムアウトしました。録音と保存は継続し、次回の確認で自動的に再試行します。",
    );
    const caller = new AbortController();
    const aborted = withRecordingDeadline(5_000, never, { signal: caller.signal });
    caller.abort();
    await expect(aborted).rejects.toMatchObject({ name: "AbortError" });
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("stop confirmation ladder", () => {
  it("returns the first inactive answer for the meeting and probes no further", async () => {
    const answers = [{ meeting_id: "m", active: true }, { meeting_id: "other", active: false }, { meeting_id: "m", active: false }];
    const read = vi.fn(async () => answers.shift());
    const result = confirmRecordingStopped("m", read);
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(result).resolves.toMatchObject({ meeting_id: "m", active: false });
    expect(read).toHaveBeenCalledTimes(3);
  });

  it("gives none after six probes, failures and hung probes included", async () => {
    let calls = 0;
    const read = vi.fn((signal: AbortSignal) => (++calls === 2 ? never(signal) : Promise.reject(new TypeError("network"))));
    const result = confirmRecordingStopped("m", read);
    await vi.advanceTimersByTimeAsync(10_500 + 6 * 2_500);
    await expect(result).resolves.toBeNull();
    expect(read).toHaveBeenCalledTimes(6);
  });
});

describe("finding the active recording", () => {
  it("skips excluded meetings and adopts the first active one of the same meeting", async () => {
    const list = vi.fn(async () => [
      { meeting_id: "old", status: "recording" },
      { meeting_id: "done", status: "ready" },
      { meeting_id: "new", status: "recording" },
    ]);
    const read = vi.fn(async (id: string) => ({ meeting_id: id, active: true }));
    const found = findActiveRecording(new Set(["old"]), list, read);
    await vi.advanceTimersByTimeAsync(0);
    await expect(found).resolves.toMatchObject({ meeting_id: "new" });
    expect(read.mock.calls.map(([id]) => id)).toEqual(["new"]);
  });

  it("tries four times after 0, 200, 600 and 1,200 ms and then gives none", async () => {
    const list = vi.fn(async () => {
      throw new TypeError("network");
    });
    const found = findActiveRecording(new Set(), list);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(list).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(1);
    await expect(found).resolves.toBeNull();
    expect(list).toHaveBeenCalledTimes(4);
  });
});
