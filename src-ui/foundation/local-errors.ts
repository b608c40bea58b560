import { LocalResponseParseError } from "./local-api";
import { hasKey, isBlank, isRecord } from "./checks";

const DISTINCT_MESSAGES = {
  "recording_start_conflict": "別の録音開始処理または継続中の録音を確認しています。録音状態を再読込してから、もう一度お試しください。",
  "import_operation_conflict": "このインポートIDは別のファイルで使用済みです。保存済みの音声は変更されていません。",
  "import_storage_unavailable": "安全にインポートするためのディスク空き容量が不足しています。保存済みの音声は変更されていません。",
  "import_request_invalid": "インポート要求が受け付けられませんでした。保存済みの音声は変更されていません。",
  "import_path_rejected": "選択したローカルファイルのパスが拒否されました。保存済みの音声は変更されていません。",
  "media_import_failed": "メディアファイルを読み取れませんでした。保存済みの音声は変更されていません。",
  "import_receipt_invalid": "インポート受付情報の確認要求が受け付けられませんでした。",
  "audio_path_rejected": "保存済み音声の場所を安全に確認できませんでした。保存済みの音声は変更されていません。",
  "mcp_grant_limit_reached": "発行できる連携の上限に達しました。使っていない連携を停止してから作成してください。",
  "mcp_grant_invalid": "連携の内容を受け付けられませんでした。名前と範囲を確認してください。",
  "mcp_capability_protection_unavailable": "この環境ではWindowsの安全な保護ファイルを作成できないため、連携を発行できません。",
  "grant_operation_failed": "連携の操作を完了できませんでした。もう一度お試しください。",
  "grant_not_found": "指定した連携が見つかりません。一覧を再読込してください。",
  "cloud_account_protection_unavailable": "この環境ではWindowsの安全な資格情報保護を利用できないため、アカウントを接続できません。",
  "cloud_account_protection_failed": "Windowsの保護領域へアカウント接続を保存できませんでした。接続情報は保存されていません。",
  "cloud_account_decryption_failed": "保存済みのアカウント接続を安全に読み取れませんでした。VornAI Daruv AIは無効です。",
  "cloud_account_pairing_not_started": "接続の有効時間が終了しました。もう一度アカウント接続を開始してください。",
  "cloud_account_rate_limited": "接続確認が集中しています。少し待ってからもう一度お試しください。",
  "cloud_account_remote_unavailable": "VornAI Daruv AIの接続先を確認できませんでした。ローカル処理は引き続き利用できます。",
  "cloud_account_remote_response_invalid": "アカウント接続の応答を安全に確認できませんでした。設定は変更されていません。",
  "cloud_account_token_rejected": "アカウント接続の有効期限が切れています。もう一度接続してください。",
  "cloud_account_allowance_unavailable": "",
  "cloud_account_realtime_session_active": "録音中はログアウトできません。録音を停止・保存してからもう一度お試しください。",
  "cloud_account_write_failed": "アカウント接続をこの端末へ安全に保存できませんでした。接続情報は保存されていません。",
  "cloud_account_record_invalid": "保存済みのアカウント接続を検証できませんでした。VornAI Daruv AIは無効です。",
  "external_speech_policy_invalid": "クラウド文字起こしの設定値を確認してください。設定は変更されていません。",
  "external_speech_api_key_invalid": "クラウド文字起こし用APIキーの形式を確認してください。キーは保存されていません。",
  "external_speech_credential_protection_unavailable": "この環境ではWindowsの資格情報保護を利用できないため、APIキーを保存できません。",
  "external_speech_credential_protection_failed": "Windowsの保護領域へAPIキーを保存できませんでした。キーは保存されていません。",
  "external_speech_not_configured": "先にクラウド文字起こし用APIキーを保存してください。",
  "external_speech_audio_confirmation_required": "音声とコンテキストの外部送信について、確認欄へ同意してから有効にしてください。",
  "external_speech_remove_confirmation_required": "APIキー削除の確認が完了していません。",
  "external_speech_credential_update_failed": "クラウド文字起こしの保護設定を変更できませんでした。保存済みの状態を再確認してください。",
} as const;

// The earlier speech provider's codes still arrive from older local cores; they read as their general counterparts.
export const LOCAL_ERROR_MESSAGES: Readonly<Record<string, string>> = Object.freeze({
  ...DISTINCT_MESSAGES,
  soniox_policy_invalid: DISTINCT_MESSAGES.external_speech_policy_invalid,
  soniox_api_key_invalid: DISTINCT_MESSAGES.external_speech_api_key_invalid,
  soniox_credential_protection_unavailable: DISTINCT_MESSAGES.external_speech_credential_protection_unavailable,
  soniox_credential_protection_failed: DISTINCT_MESSAGES.external_speech_credential_protection_failed,
  soniox_not_configured: DISTINCT_MESSAGES.external_speech_not_configured,
  soniox_remove_confirmation_required: DISTINCT_MESSAGES.external_speech_remove_confirmation_required,
  soniox_credential_update_failed: DISTINCT_MESSAGES.external_speech_credential_update_failed,
  soniox_external_audio_confirmation_required: DISTINCT_MESSAGES.external_speech_audio_confirmation_required,
});

// An error answer's message is its JSON body (see readLocalJson); only a known "detail"."code" picks a text. A table
// entry without text counts as absent, so the caller's fallback shows instead of an empty message.
export function localErrorMessage(error: unknown, fallback: string): string {
  if (!(error instanceof Error) || isBlank(error.message)) return fallback;
  let body: unknown;
  try {
    body = JSON.parse(error.message);
  } catch {
    return fallback;
  }
  if (!isRecord(body) || !isRecord(body.detail)) return fallback;
  const code = body.detail.code;
  if (typeof code !== "string" || !hasKey(LOCAL_ERROR_MESSAGES, code)) return fallback;
  const text = LOCAL_ERROR_MESSAGES[code];
  return text === undefined || isBlank(text) ? fallback : text;
}

const ABORT_MESSAGE = /(?:signal\s+is\s+)?aborted(?:\s+without\s+reason)?/i;

export function isAbortError(error: unknown): boolean {
  if (typeof DOMException !== "undefined" && error instanceof DOMException && error.name === "AbortError") return true;
  if (typeof error !== "object" || error === null) return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  if (name === "AbortError") return true;
  return typeof message === "string" && ABORT_MESSAGE.test(message);
}

// Outcomes after which the request may or may not have taken effect: callers look the result up instead of
// sending again.
export function isTransientRequestError(error: unknown): boolean {
  return (
    error instanceof TypeError ||
    error instanceof SyntaxError ||
    error instanceof LocalResponseParseError ||
    isAbortError(error)
  );
}
