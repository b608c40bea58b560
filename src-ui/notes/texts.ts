// The fixed texts of the note page's transcript operations.
export const EDIT_TEXTS = {
  emptySegment: "発言本文を空にはできません。",
  autosaveFailed: "自動保存に失敗しました。入力中の本文は保持しています。再試行してください。",
  flushFailed: "保存に失敗しました。",
  meetingGone: "編集していた会議が表示から外れたため、他の会議へは保存しません。入力中の本文はこの告知で確認できます。",
  notEditable: "編集できる確定版がありません。会議を再読込してください。",
  revisionGone: "編集していた文字起こし版が変わったため、他の版へは保存しません。入力中の本文はこの告知で確認できます。",
  notInLatest: "編集対象が最新の版にありません。会議を再読込してください。",
  segmentReplaced: "編集していた区間が差し替わったため、他の区間へは保存しません。入力中の本文はこの告知で確認できます。",
  changedWhileQueued: "編集中に会議または文字起こし版が変わりました。入力中の本文は保持しています。",
  layoutChanged: "編集中に区間の構成が変わりました。入力中の本文は保持しています。",
  answerUnsafe: "自動保存の応答を安全に確認できませんでした。入力中の本文は保持しています。",
  changedWhileSaving: "自動保存中に表示中の会議または版が変わりました。入力中の本文は保持しています。",
  versionMoved: "自動保存中に区間の編集versionが変わりました。入力中の本文は保持しています。",
  unsentInput: "未送信の入力があります。各区間の自動保存完了後に版として保存してください。",
  materializeMoved: "版として保存中に表示中の会議または版が変わりました。再読込して確定結果を確認してください。",
  materializeUnsafe: "版として保存した結果を安全に確認できませんでした。会議を再読込してください。",
  materialized: "自動保存済み下書きを新しいHUMAN版として保存しました。原音と旧版は保持されています。",
  raceLost: "別の更新が先に確定しました。未保存の入力を保持したまま、最新の版との差分を確認してください。",
  revisionMoved: "文字起こし版が更新中に変わりました。",
  changeUnsafe: "更新後の文字起こし版を安全に確認できませんでした。",
  noRevision: "編集できる版がありません。",
  previewMoved: "preview後に版が変わりました。",
  restoreUnchecked: "復元前に「内容を見る」または「現在との差分」で対象版を確認してください。",
  pageUnsaved: "未保存の入力があるため、保存完了までページを移動できません。",
} as const;

export const pendingDraftsText = (count: number) => `${count}件の自動保存済み下書きを先に「版として保存」してください。`;

export const CHANGE_NOTICES = {
  speaker: "話者修正を新しい版へ保存しました。",
  timing: "時刻境界を新しい版へ保存しました。",
  split: "区間を分割し、新しい版へ保存しました。",
  merge: "区間を結合し、新しい版へ保存しました。",
  replace: "検索置換を新しい版へ保存しました。",
  restore: "過去版の内容を新しいHUMAN版として復元しました。原音と旧版は保持されています。",
} as const;

export const CHANGE_REASONS = {
  autosave: "文字起こしを自動保存",
  materialize: "自動保存した文字起こしを版として確定",
  speaker: "話者を修正",
  split: "文字起こし区間を分割",
  merge: "連続する文字起こし区間を結合",
  timing: "発言区間の時刻境界を修正",
  replace: "文字起こしを検索置換",
  restore: "確認した過去版を新しい版として復元",
} as const;
