// The main surface's texts for a failed action: every page shows a failure through these two.
import { cutToCharacters, isRecord, type JsonRecord } from "./checks";
import { localSessionErrorText } from "./local-api";
import { LOCAL_ERROR_MESSAGES } from "./local-errors";
import { FINAL_ENGINE_FAILURE_REASONS, FINAL_ENGINE_FAILURES, FINAL_FAILURE_CODES, FINAL_STAGE_LABELS } from "./final-processing-texts";

// A recording request that passed its deadline; the recording itself runs on.
export class RecordingRequestTimeoutError extends Error {
  override readonly name = "RecordingRequestTimeoutError";
}

const UNEXPECTED = "予期しないエラーが発生しました。";
const EMPTY = "処理を完了できませんでした。もう一度お試しください。";
const ABORTED = "処理の応答を確認できませんでした。保存済みの状態を再確認してください。";
const TIMED_OUT = "録音状態の応答がタイムアウトしました。録音と保存は継続し、次回の確認で自動的に再試行します。";
const FINAL_SAVED = "FINAL文字起こしは保存済みです。ノートを再読込して最新の結果を表示してください。";
const MESSAGE_LIMIT = 240;
const MESSAGE_CUT = 237;

function parsedMessage(message: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(message) };
  } catch {
    return { ok: false };
  }
}

function describeDetailObject(detail: JsonRecord): string {
  const code = detail.code;
  if (code === "draft_pending") {
    const count = typeof detail.pending_draft_count === "number" ? `${detail.pending_draft_count}件の` : "";
    return count + "自動保存済み下書きを先に「版として保存」してください。入力内容と原音は保持されています。";
  }
  if (code === "draft_conflict") {
    const revision = detail.current_revision_id !== undefined ? `現在の版 ${String(detail.current_revision_id)}` : "別の版";
    const edit = typeof detail.current_edit_version === "number" ? `、編集version ${detail.current_edit_version}` : "";
    const saved =
      detail.effective_text !== undefined ? ` 保存済み本文:「${cutToCharacters(String(detail.effective_text), 120)}」` : "";
    return `文字起こしの自動保存が競合しました（${revision}${edit}）。入力中の本文は保持しています。${saved}`;
  }
  const stage = typeof detail.stage === "string" ? FINAL_STAGE_LABELS[detail.stage] : undefined;
  if (stage !== undefined && typeof code === "string" && code in FINAL_FAILURE_CODES) {
    const engine = typeof detail.engine_failure === "string" ? FINAL_ENGINE_FAILURES[detail.engine_failure] : undefined;
    const reason = typeof detail.engine_failure_reason === "string" ? FINAL_ENGINE_FAILURE_REASONS[detail.engine_failure_reason] : undefined;
    return (
      "保存済みの原音は変更されていません。" +
      stage +
      "で処理が停止しました。" +
      (engine ? engine + "。" : "") +
      (reason ? reason + "。" : "") +
      (detail.retryable === false
        ? "同じジョブは自動再試行しません。保存済みの状態とローカルAIの設定を確認し、明示的に再処理すると新しいジョブを開始できます。"
        : "保存済みの状態を確認してから再試行できます。")
    );
  }
  if (typeof code === "string" && Object.prototype.hasOwnProperty.call(LOCAL_ERROR_MESSAGES, code)) {
    return LOCAL_ERROR_MESSAGES[code] as string;
  }
  const base =
    typeof detail.message === "string" && detail.message !== ""
      ? detail.message
      : typeof code === "string" && code !== ""
        ? code
        : "操作の前提が更新されました";
  return base + (typeof detail.current_version === "number" ? `（現在のversion: ${detail.current_version}）` : "");
}

export function describeError(failure: unknown): string {
  if (failure instanceof RecordingRequestTimeoutError) return TIMED_OUT;
  const named = typeof failure === "object" && failure !== null ? (failure as { name?: unknown; message?: unknown }) : null;
  if (named && (named.name === "AbortError" || (typeof named.message === "string" && /aborted/i.test(named.message)))) return ABORTED;
  if (!(failure instanceof Error)) return UNEXPECTED;
  const message = failure.message;
  if (message === "") return EMPTY;
  const parsed = parsedMessage(message);
  if (parsed.ok) {
    const detail = isRecord(parsed.value) ? parsed.value.detail : undefined;
    if (typeof detail === "string" && detail !== "") {
      if (detail === "valid local session capability required") return localSessionErrorText();
      if (detail === "meeting already has a FINAL revision") return FINAL_SAVED;
      return detail;
    }
    if (isRecord(detail)) return describeDetailObject(detail);
    return message;
  }
  return Array.from(message).length > MESSAGE_LIMIT ? cutToCharacters(message, MESSAGE_CUT) + "…" : message;
}

function errorDetail(failure: unknown): JsonRecord | null {
  if (!(failure instanceof Error)) return null;
  const parsed = parsedMessage(failure.message);
  if (!parsed.ok || !isRecord(parsed.value) || !isRecord(parsed.value.detail)) return null;
  return parsed.value.detail;
}

export function errorDetailCode(failure: unknown): string | null {
  const code = errorDetail(failure)?.code;
  return typeof code === "string" ? code : null;
}

const NOT_PERMITTED = /401|403|forbidden|permission|not authorized/i;

export function describeWorkspaceError(failure: unknown): string {
  const detail = errorDetail(failure);
  if (detail?.code === "version_conflict") {
    return (
      "別の画面または処理で更新されました。最新状態を読み込んでから、内容を確認して再実行してください。" +
      (typeof detail.current_version === "number" ? ` 現在のversionは${detail.current_version}です。` : "")
    );
  }
  if (detail?.code === "project_has_meetings") {
    const count = typeof detail.active_meeting_count === "number" ? `${detail.active_meeting_count}件の会議` : "会議";
    return `このプロジェクトは${count}に紐づいているため削除できません。会議のプロジェクト設定を解除してから再実行してください。`;
  }
  const text = describeError(failure);
  return NOT_PERMITTED.test(text) ? "この操作を行う権限がありません。ワークスペースの管理者に権限を確認してください。" : text;
}
