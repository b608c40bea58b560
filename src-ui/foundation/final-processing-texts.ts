// Texts of a stopped FINAL processing job: where it stopped, what failed and why.

export const FINAL_STAGE_LABELS: Readonly<Record<string, string>> = {
  engine_health: "音声認識エンジンの起動確認",
  context_preparation: "会議コンテキストの準備",
  storage_preflight: "保存領域の事前確認",
  snapshot_original: "原音の安全な作業コピー",
  original_verification: "原音の整合性確認",
  primary_transcription: "音声認識エンジン",
  primary_result_validation: "文字起こし結果の検証",
  secondary_transcription: "補助音声認識エンジン",
  secondary_result_validation: "補助文字起こし結果の検証",
  diarization: "話者分離",
  revision_build: "文字起こし版の生成",
  artifact_reverification: "処理後の原音再確認",
  revision_verification: "文字起こし版の確定検証",
  minutes_generation: "議事録の生成",
  export_staging: "ローカル成果物の準備",
  transaction_commit: "ローカル成果物の保存確定",
};

export const FINAL_FAILURE_CODES: Readonly<Record<string, string>> = {
  transcription_failed: "FINAL文字起こしを完了できませんでした。",
  transcription_input_invalid: "保存済みの原音を音声認識へ渡せませんでした。",
  asr_unavailable: "ローカル音声認識を利用できませんでした。",
  local_storage_safety_blocked: "保存領域の安全確認で処理を停止しました。",
};

export const FINAL_ENGINE_FAILURES: Readonly<Record<string, string>> = {
  native_runtime_unavailable: "ローカル音声認識ランタイムを確認できませんでした",
  native_start_failed: "ローカル音声認識プロセスを起動できませんでした",
  native_containment_failed: "ローカル音声認識プロセスを安全に終了できませんでした",
  native_exit_nonzero: "ローカル音声認識プロセスが正常終了しませんでした",
  native_integrity_changed: "ローカル音声認識の入力またはランタイムが処理中に変更されました",
  native_result_invalid: "ローカル音声認識の結果ファイルを検証できませんでした",
  native_output_limit: "ローカル音声認識の診断出力が上限を超えました",
  native_output_unreadable: "ローカル音声認識の診断出力を安全に確認できませんでした",
  native_timeout: "ローカル音声認識が制限時間内に完了しませんでした",
};

export const FINAL_ENGINE_FAILURE_REASONS: Readonly<Record<string, string>> = {
  native_result_unavailable: "結果ファイルを安全に取得できませんでした",
  native_result_unreadable: "結果ファイルの読取中に整合性を確認できませんでした",
  native_json_invalid: "結果ファイルが厳格なJSON検証を通過しませんでした",
  native_json_schema_invalid: "結果JSONの構造が音声認識契約と一致しませんでした",
  segment_collection_invalid: "発言区間一覧の構造を検証できませんでした",
  segment_text_invalid: "発言区間の文字列境界を検証できませんでした",
  segment_timing_invalid: "発言区間の時刻形式を検証できませんでした",
  segment_timing_negative_start: "発言区間が保存済み原音の開始前を指しました",
  segment_timing_reversed: "発言区間の開始・終了順を検証できませんでした",
  segment_timing_source_overrun: "原音内の発言区間がネイティブ音声窓の上限を超えました",
  segment_timing_padded_tail_out_of_bounds: "原音外のパディング区間がネイティブ音声窓の上限を超えました",
  segment_timing_out_of_bounds: "発言区間が保存済み原音の時間範囲を超えました",
  segment_timing_overlap: "発言区間の時刻が重複または逆順でした",
  segment_key_invalid: "発言区間の識別子を検証できませんでした",
  result_language_invalid: "検出言語のメタデータを検証できませんでした",
  no_segments: "確認可能な発言区間がありませんでした",
};
