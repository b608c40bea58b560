// @vitest-environment node
import { describe, expect, it } from "vitest";
import { describeError, describeWorkspaceError, RecordingRequestTimeoutError } from "./describe-error";
import { LocalErrorAnswer } from "./local-api";

const answer = (detail: unknown) => new LocalErrorAnswer(409, { detail });
const plain = (length: number) => new Error("あ".repeat(length));

describe("describeError", () => {
  const cases: Array<[string, unknown, string]> = [
    ["a recording timeout", new RecordingRequestTimeoutError("x"), "録音状態の応答がタイムアウトしました。録音と保存は継続し、次回の確認で自動的に再試行します。"],
    ["an AbortError", new DOMException("stop", "AbortError"), "処理の応答を確認できませんでした。保存済みの状態を再確認してください。"],
    ["a message saying Aborted", new Error("signal is ABORTED without reason"), "処理の応答を確認できませんでした。保存済みの状態を再確認してください。"],
    ["no error object", "text", "予期しないエラーが発生しました。"],
    ["an empty message", new Error(""), "処理を完了できませんでした。もう一度お試しください。"],
    ["a FINAL already saved", answer("meeting already has a FINAL revision"), "FINAL文字起こしは保存済みです。ノートを再読込して最新の結果を表示してください。"],
    ["another text detail", answer("<b>as is</b>"), "<b>as is</b>"],
    ["draft_pending with a count", answer({ code: "draft_pending", pending_draft_count: 2 }), "2件の自動保存済み下書きを先に「版として保存」してください。入力内容と原音は保持されています。"],
    ["draft_pending without a count", answer({ code: "draft_pending", pending_draft_count: "2" }), "自動保存済み下書きを先に「版として保存」してください。入力内容と原音は保持されています。"],
    [
      "draft_conflict with everything",
      answer({ code: "draft_conflict", current_revision_id: "r-7", current_edit_version: 3, effective_text: "x".repeat(130) }),
      `文字起こしの自動保存が競合しました（現在の版 r-7、編集version 3）。入力中の本文は保持しています。 保存済み本文:「${"x".repeat(120)}」`,
    ],
    ["draft_conflict bare", answer({ code: "draft_conflict" }), "文字起こしの自動保存が競合しました（別の版）。入力中の本文は保持しています。"],
    [
      "a known stage, not retryable",
      answer({ code: "asr_unavailable", stage: "diarization", engine_failure: "native_timeout", engine_failure_reason: "no_segments", retryable: false }),
      "保存済みの原音は変更されていません。話者分離で処理が停止しました。ローカル音声認識が制限時間内に完了しませんでした。確認可能な発言区間がありませんでした。同じジョブは自動再試行しません。保存済みの状態とローカルAIの設定を確認し、明示的に再処理すると新しいジョブを開始できます。",
    ],
    ...(["transcription_failed", "transcription_input_invalid", "local_storage_safety_blocked"] as const).map(
      (code): [string, unknown, string] => [
        `the stage code ${code}`,
        answer({ code, stage: "revision_build", retryable: true }),
        "保存済みの原音は変更されていません。文字起こし版の生成で処理が停止しました。保存済みの状態を確認してから再試行できます。",
      ],
    ),
    ["an unknown stage", answer({ code: "asr_unavailable", stage: "elsewhere" }), "asr_unavailable"],
    ["a table code", answer({ code: "grant_not_found" }), "指定した連携が見つかりません。一覧を再読込してください。"],
    ["a message and version", answer({ code: "x", message: "変更できません", current_version: 5 }), "変更できません（現在のversion: 5）"],
    ["no code or message", answer({}), "操作の前提が更新されました"],
    ["other JSON", new Error("[1,2]"), "[1,2]"],
    ["240 plain characters", plain(240), "あ".repeat(240)],
    ["300 plain characters", plain(300), "あ".repeat(237) + "…"],
    ["237 characters", plain(237), "あ".repeat(237)],
  ];
  it.each(cases)("describes %s", (_name, failure, text) => {
    expect(describeError(failure)).toBe(text);
  });

  it("gives the session text for a refused session", () => {
    expect(describeError(new LocalErrorAnswer(401, { detail: "valid local session capability required" }))).toMatch(/^ローカルセッションを確認できませんでした。/);
  });
});

describe("describeWorkspaceError", () => {
  const cases: Array<[string, unknown, string]> = [
    ["a version conflict with its version", answer({ code: "version_conflict", current_version: 4 }), "別の画面または処理で更新されました。最新状態を読み込んでから、内容を確認して再実行してください。 現在のversionは4です。"],
    ["a version conflict without", answer({ code: "version_conflict" }), "別の画面または処理で更新されました。最新状態を読み込んでから、内容を確認して再実行してください。"],
    ["a project with meetings", answer({ code: "project_has_meetings", active_meeting_count: 3 }), "このプロジェクトは3件の会議に紐づいているため削除できません。会議のプロジェクト設定を解除してから再実行してください。"],
    ["a project with meetings, no count", answer({ code: "project_has_meetings" }), "このプロジェクトは会議に紐づいているため削除できません。会議のプロジェクト設定を解除してから再実行してください。"],
    ...["HTTP 403", "Forbidden", "no PERMISSION", "not authorized here", "401 seen"].map((message): [string, unknown, string] => [
      `the wording ${message}`,
      new Error(message),
      "この操作を行う権限がありません。ワークスペースの管理者に権限を確認してください。",
    ]),
    ["anything else", new Error("壊れました"), "壊れました"],
  ];
  it.each(cases)("describes %s", (_name, failure, text) => {
    expect(describeWorkspaceError(failure)).toBe(text);
  });
});
