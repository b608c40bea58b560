// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  automaticTitle,
  checkFinalProcessingReceipt,
  completionProven,
  describeFinalProcessingFailure,
  finalProcessingEstimate,
  isDefaultTitle,
  receiptFingerprint,
  reprocessBody,
  summaryTitle,
  type FinalProcessingReceipt,
} from "./final-receipt";
import { RECEIPT } from "../test-support/recording-fixtures";


describe("receipt check", () => {
  it.each([
    ["a complete receipt", {}, true],
    ["a result hash without its size", { native_result_sha256: "b".repeat(64) }, false],
    ["a result hash with its size", { native_result_sha256: "B".repeat(64), native_result_size_bytes: 10 }, true],
    ["a short result hash", { native_result_sha256: "b".repeat(63), native_result_size_bytes: 10 }, false],
    ["completed without its revision", { terminal_revision_id: null }, false],
    ["an unknown status", { status: "done" }, false],
    ["a negative attempt count", { attempt_count: -1 }, false],
    ["an audio hash in upper case", { source_audio_sha256: "A".repeat(64) }, true],
  ])("%s: accepted %s", (_name, change, accepted) => {
    expect(checkFinalProcessingReceipt({ ...RECEIPT, ...change }) !== null).toBe(accepted);
  });

  it("fingerprints job, status, attempt and update time", () => {
    expect(receiptFingerprint(RECEIPT)).toBe("job-1:completed:1:2026-12-14T06:05:00Z");
    expect(receiptFingerprint(null)).toBeNull();
  });
});

describe("failure text", () => {
  const failed = (change: Partial<FinalProcessingReceipt>) => describeFinalProcessingFailure({ ...RECEIPT, status: "failed", ...change });
  it.each([
    [
      { failure_stage: "primary_transcription", engine_failure: "native_timeout", retryable: true },
      "原音は保存済みで変更されていません。音声認識エンジンで処理が停止しました。ローカル音声認識が制限時間内に完了しませんでした。ほかの重い処理を終了して再試行してください。長い録音で繰り返す場合はアプリを最新版へ更新してください。",
    ],
    [
      { failure_stage: "revision_build", engine_failure: "native_result_invalid", engine_failure_reason: "no_segments", retryable: false },
      "原音は保存済みで変更されていません。文字起こし版の生成で処理が停止しました。ローカル音声認識の結果ファイルを検証できませんでした。確認可能な発言区間がありませんでした。同じジョブは自動再試行しません。保存済みの状態とローカルAIの設定を確認し、明示的に再処理すると新しいジョブを開始できます。",
    ],
    [{ failure_stage: "unknown", failure_code: "asr_unavailable" }, "原音は保存済みで変更されていません。FINAL処理が停止しました。ローカル音声認識を利用できませんでした。保存済みの状態を確認してから再試行できます。"],
    [{}, "原音は保存済みで変更されていません。FINAL処理が停止しました。FINAL文字起こしを完了できませんでした。保存済みの状態を確認してから再試行できます。"],
  ])("%j", (change, text) => {
    expect(failed(change)).toBe(text);
  });
});

describe("estimate", () => {
  it("spans 2.2 to 2.5 times a 30-minute recording, and says nothing of a start in the future", () => {
    expect(finalProcessingEstimate(1_800_000_000, null, 0)).toContain("約1時間6分〜1時間15分。");
    expect(finalProcessingEstimate(10_000_000, "2026-12-15T06:00:00Z", Date.parse("2026-12-14T06:01:00Z"))).toMatch(/算出できません。$/);
  });
  it.each([
    [0, null, 0, null],
    [1.5, null, 0, null],
    [60_000_000, "2026-12-14T06:00:00Z", Date.parse("2026-12-14T06:01:30Z"), "開始から1分30秒経過しています。"],
    [10_000_000, "2026-12-14T06:00:00.5+09:00", Date.parse("2026-12-13T21:01:00Z"), "開始から1分経過し、"],
    [10_000_000, "2026-12-14T06:00:00Z", Date.parse("2026-12-14T06:01:00Z"), "開始から1分経過し、参考時間の上限を超えています。"],
    [10_000_000, "2026-12-15T06:00:00Z", Date.parse("2026-12-14T06:01:00Z"), "完了時刻は算出できません。"],
  ])("duration %s started %s", (duration, started, now, part) => {
    const text = finalProcessingEstimate(duration, started, now);
    if (part === null) expect(text).toBeNull();
    else expect(text).toContain(part);
  });
});

describe("process bodies", () => {
  const key = () => "desktop-final-reprocess-v1:m:k";
  const failed = (retryable: boolean, baseline = 0): FinalProcessingReceipt => ({ ...RECEIPT, status: "failed", retryable, baseline_final_count: baseline });
  it.each([
    ["FINAL, retryable failure with a baseline", true, failed(true, 1), { reprocess_existing_final: true, expected_final_processing_job_id: "job-1", expected_source_audio_sha256: "a".repeat(64) }],
    ["FINAL, completed", true, RECEIPT, { reprocess_existing_final: true, idempotency_key: key() }],
    ["FINAL, failure not retryable", true, failed(false, 1), { reprocess_existing_final: true, idempotency_key: key(), replace_failed_final_processing_job: true }],
    ["no FINAL, retryable failure", false, failed(true), { reprocess_existing_final: false, expected_final_processing_job_id: "job-1", expected_source_audio_sha256: "a".repeat(64) }],
    ["no FINAL, failure not retryable", false, failed(false), { idempotency_key: key(), replace_failed_final_processing_job: true }],
    ["no FINAL, no receipt", false, null, {}],
  ])("%s", (_name, hasFinal, receipt, body) => {
    expect(reprocessBody(hasFinal, receipt, key).body).toEqual(body);
  });
});

describe("completion proof", () => {
  const answer = (change: Record<string, unknown> = {}) => ({
    meeting: { meeting_id: "m", title: "t", status: "ready", record_version: 2, final_processing: RECEIPT },
    revision_id: "rev-2",
    revision_kind: "FINAL",
    segments: [],
    minutes: null,
    final_processing: RECEIPT,
    ...change,
  });
  it.each([
    ["the job's revision", answer(), null, true],
    ["the revision shown before the stop", answer(), "rev-2", false],
    ["another revision", answer({ revision_id: "rev-3" }), null, false],
    ["a live revision kind", answer({ revision_kind: "live" }), null, false],
    ["a receipt of another job", answer({ final_processing: { ...RECEIPT, job_id: "job-0" } }), null, false],
    ["another meeting", answer({ meeting: { meeting_id: "x", title: "t", status: "ready", record_version: 2, final_processing: RECEIPT } }), null, false],
  ])("%s: proven %s", (_name, given, baseline, proven) => {
    expect(completionProven(given, "m", RECEIPT, baseline)).toBe(proven);
  });
});

describe("automatic title", () => {
  it.each([
    ["Zoom · 12/14 15:30", true],
    ["teams ・ 1/2 9:05", true],
    ["12/14 15:30 の会議", true],
    ["　新しい録音　", true],
    ["価格会議", false],
  ])("%j is a default title: %s", (title, isDefault) => {
    expect(isDefaultTitle(title)).toBe(isDefault);
  });

  it.each([
    [["- 要約: 新製品の価格を決定した。次回は発売日を確認"], "新製品の価格を決定した。"],
    [["## 概要：", "1) 短い", "予算の再確認を来週に行う方針で合意した"], "予算の再確認を来週に行う方針で合意した"],
    [["あ".repeat(70)], "あ".repeat(59) + "…"],
    [["abc"], null],
  ])("%j gives %j", (lines, title) => {
    expect(summaryTitle(lines)).toBe(title);
  });
});

describe("automatic title proposal", () => {
  const note = (meeting: object, minutes: unknown) => ({ meeting: { meeting_id: "m", title: "Zoom · 12/14 15:30", status: "ready", record_version: 4, ...meeting }, minutes });
  const minutes = { sections: [{ key: "overview", items: [{ text: "- 要約: 新製品の価格を決定した。次回は発売日を確認" }] }] };
  it.each([
    ["a default title with a summary", note({}, minutes), { meetingId: "m", recordVersion: 4, title: "新製品の価格を決定した。" }],
    ["a meeting still recording", note({ status: "recording" }, minutes), null],
    ["a title of the user's", note({ title: "価格会議" }, minutes), null],
    ["no minutes", note({}, null), null],
  ])("%s", (_name, detail, proposal) => {
    expect(automaticTitle(detail)).toEqual(proposal);
  });
});
