// The main window's close, handed to the page by the host: the page never closes the window itself. Without an
// active recording it confirms the exit at once; with one it holds the exit with a lease while it asks, stops and
// saves, and every failure says whether the host's safety timer will end the program.
export type CloseHost = {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  confirm(options: { message: string; title: string; kind: "warning"; okLabel: string; cancelLabel: string }): Promise<boolean>;
};

export type CloseFlowContext = {
  host: CloseHost;
  lease: { current: number | null };
  confirmationOpen: { current: boolean };
  mounted: () => boolean;
  recordingActive: () => boolean;
  stopRecording: () => Promise<boolean>;
  setRecordingError: (text: string) => void;
  // Saves what the note editors hold, bounded in time; the exit follows whether or not the saves answered.
  flushEditors?: () => Promise<unknown>;
};

export const CLOSE_TEXTS = {
  renewFailed: "終了確認を更新できなかったため、安全タイマーによりアプリを終了します。端末へ確定済みの録音チャンクは次回起動時に復旧できます。",
  releaseFailedAfterCancel: "終了延期の解除を確認できなかったため、安全タイマーによりアプリを終了します。端末へ確定済みの録音チャンクは次回起動時に復旧できます。",
  stopFailedReleased: "録音の保存完了を確認できなかったため、終了していません。録音状態を確認してからもう一度お試しください。",
  stopFailedNotReleased:
    "録音の保存完了と終了延期の解除を確認できませんでした。安全タイマーにより終了した場合も、端末へ確定済みの録音チャンクは次回起動時に復旧できます。",
  notDeferred: "終了確認を開始できなかったため、安全タイマーによりアプリを終了します。端末へ確定済みの録音チャンクは次回起動時に復旧できます。",
  exitRequested: "録音の停止と保存は完了しました。終了要求を完了できなかったため、安全タイマーによりアプリを終了します。",
  released: "終了確認を完了できなかったため、終了していません。録音は継続しています。",
  notReleased: "終了確認と終了延期の解除を完了できませんでした。安全タイマーにより終了した場合も、端末へ確定済みの録音チャンクは次回起動時に復旧できます。",
} as const;

export const CLOSE_DIALOG = {
  message: "録音を停止して保存した後、VornAI Daruvを終了しますか？",
  title: "録音中です",
  kind: "warning",
  okLabel: "停止して終了",
  cancelLabel: "録音を続ける",
} as const;

export async function deferExit(context: CloseFlowContext): Promise<void> {
  const answer = await context.host.invoke("defer_application_exit", {});
  if (typeof answer !== "number" || !Number.isSafeInteger(answer) || answer <= 0) throw new Error("application_close_lease_invalid");
  context.lease.current = answer;
}

export async function releaseExit(context: CloseFlowContext): Promise<boolean> {
  const held = context.lease.current;
  if (held === null) return true;
  try {
    await context.host.invoke("cancel_application_exit", { lease: held });
  } catch {
    return false;
  }
  if (context.lease.current === held) context.lease.current = null;
  return true;
}

export async function handleMainCloseRequest(context: CloseFlowContext, request: { preventDefault(): void }): Promise<void> {
  request.preventDefault();
  const { confirmationOpen } = context;
  if (confirmationOpen.current) {
    try {
      await deferExit(context);
    } catch {
      if (context.mounted()) context.setRecordingError(CLOSE_TEXTS.renewFailed);
    }
    return;
  }
  if (!context.recordingActive()) {
    await context.flushEditors?.().catch(() => {});
    await context.host.invoke("exit_application", {}).catch(() => {});
    return;
  }
  confirmationOpen.current = true;
  let deferred = false;
  let exitRequested = false;
  try {
    await deferExit(context);
    deferred = true;
    const confirmed = await context.host.confirm({ ...CLOSE_DIALOG });
    if (!confirmed || !context.mounted()) {
      const released = await releaseExit(context);
      if (!released && context.mounted()) context.setRecordingError(CLOSE_TEXTS.releaseFailedAfterCancel);
      return;
    }
    await deferExit(context);
    const stopped = await context.stopRecording();
    if (!stopped || !context.mounted()) {
      const released = await releaseExit(context);
      if (context.mounted()) context.setRecordingError(released ? CLOSE_TEXTS.stopFailedReleased : CLOSE_TEXTS.stopFailedNotReleased);
      return;
    }
    exitRequested = true;
    await context.host.invoke("exit_application", {});
  } catch {
    const released = deferred && !exitRequested ? await releaseExit(context) : false;
    if (context.mounted()) {
      context.setRecordingError(
        !deferred ? CLOSE_TEXTS.notDeferred : exitRequested ? CLOSE_TEXTS.exitRequested : released ? CLOSE_TEXTS.released : CLOSE_TEXTS.notReleased,
      );
    }
  } finally {
    confirmationOpen.current = false;
  }
}
