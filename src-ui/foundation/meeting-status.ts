// The labels of a meeting's status, shared by the notes and the insights; an unknown status is shown as it is.
const STATUS_LABELS: Record<string, string> = {
  draft: "下書き",
  recording: "録音中",
  recording_paused: "一時停止中",
  captured: "原音保存済み",
  processing_live: "リアルタイム処理中",
  processing_final: "最終処理中",
  processing_verified: "検証処理中",
  review_required: "確認が必要",
  verified: "検証済み",
  failed: "処理失敗・原音保持",
  archived: "アーカイブ済み",
};

export function meetingStatusLabel(status: unknown): string {
  const text = typeof status === "string" ? status : "";
  return STATUS_LABELS[text.toLowerCase()] ?? text;
}
