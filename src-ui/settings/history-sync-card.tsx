// The card that moves the text history to another PC by files: export a bundle here, import it there and write
// a receipt, check the receipt here. It shows only its own fixed texts, each saying whether the local state may
// already have changed; local core codes never reach the user.
import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { MessageBanner } from "../foundation";
import { useCardOperation } from "./card-operation";
import { cardRequest } from "./card-request";
import {
  CURSOR_LIMIT,
  EXPORT_LIMIT,
  HISTORY_BUNDLE_FILE,
  HISTORY_RECEIPT_FILE,
  readPortableSyncStatus,
  readSyncFile,
  receivedCount,
  syncFileText,
  waitingCount,
  type PortableSyncStatus,
} from "./history-sync";
import { downloadTextFile } from "./settings-file";

const SYNC_PATH = "/api/v1/sync/product";
const PARSE_FAILURE = "sync_product_request_failed";

export const SYNC_TEXTS = {
  statusFailed: "同期のローカル状態を確認できませんでした。",
  exportNoAnswer: "書き出しAPIの応答を確認できませんでした。送信リースが作成されている可能性があり、最長30分残ります。時間を置いて再試行してください。",
  exportSaveFailed: "送信対象は確保されましたが、履歴バンドルのファイル保存に失敗しました。送信リースは最長30分残るため、時間を置いて再試行してください。",
  exported: "履歴バンドルを書き出しました。受信先で読み込んでください。",
  exportReloadFailed: "履歴バンドルは書き出しましたが、同期状態の表示を更新できませんでした。送信リースは最長30分残ることがあります。画面を再読み込みするか、時間を置いて再試行してください。",
  bundleUnreadable: "履歴バンドルのファイルを読み取れませんでした。ローカルの同期状態は変更されていません。",
  importNoAnswer: "取り込みAPIの応答を確認できませんでした。履歴は既に反映されている可能性があります。同じバンドルをもう一度読み込むと、処理を安全に再確認して同じ受領証を復旧できます。",
  receiptSaveFailed: "履歴の取り込みは完了しましたが、受領証のファイル保存に失敗しました。同じバンドルをもう一度読み込むと、同じ受領証を復旧できます。",
  imported: "履歴を取り込み、送信元用の受領証を書き出しました。",
  importReloadFailed: "履歴の取り込みと受領証の書き出しは完了しましたが、同期状態の表示を更新できませんでした。画面を再読み込みしてください。",
  receiptUnreadable: "受領証のファイルを読み取れませんでした。送信状態は変更されていません。",
  ackNoAnswer: "ACK APIの応答を確認できませんでした。ACKが受理済みの可能性があるため、画面を再読み込みして状態を確認してください。",
  acknowledged: "受領証を確認し、送信済み履歴を確定しました。",
  ackReloadFailed: "ACKは受理済みです。同期状態の表示だけを更新できなかったため、画面を再読み込みしてください。",
} as const;

type Outcome = { notice?: string; error?: string };

function saveJsonFile(name: string, document: unknown): boolean {
  try {
    downloadTextFile(name, syncFileText(document), "application/json");
    return true;
  } catch {
    return false;
  }
}

// The first chosen file; the input is emptied at once so that the same file can be chosen again.
function takeFile(event: ChangeEvent<HTMLInputElement>): File | null {
  const file = event.target.files?.[0] ?? null;
  event.target.value = "";
  return file;
}

export function HistorySyncCard() {
  const [status, setStatus] = useState<PortableSyncStatus | null>(null);
  const [cursor, setCursor] = useState("AA");
  const { running, notice, error, setNotice, setError, mounted, operate } = useCardOperation();
  const bundleInput = useRef<HTMLInputElement>(null);
  const receiptInput = useRef<HTMLInputElement>(null);

  // True when a valid status replaced the shown one.
  const reload = useCallback(async (): Promise<boolean> => {
    try {
      const read = readPortableSyncStatus(await cardRequest(`${SYNC_PATH}/status`, PARSE_FAILURE));
      if (read && mounted.current) setStatus(read);
      return read !== null;
    } catch {
      return false;
    }
  }, [mounted]);

  useEffect(() => {
    void reload().then((valid) => !valid && mounted.current && setError(SYNC_TEXTS.statusFailed));
  }, [reload, mounted, setError]);

  const run = (step: () => Promise<Outcome>) =>
    operate(async () => {
      const outcome = await step();
      if (!mounted.current) return;
      setNotice(outcome.notice ?? "");
      setError(outcome.error ?? "");
    });

  // The answer is saved as a file, then the status read again; each outcome has its own text.
  const saveThenReload = async (name: string, document: unknown, saveFailed: string, done: string, reloadFailed: string): Promise<Outcome> => {
    if (!saveJsonFile(name, document)) {
      await reload();
      return { error: saveFailed };
    }
    return (await reload()) ? { notice: done } : { error: reloadFailed };
  };

  const exportBundle = () =>
    run(async () => {
      let bundle: unknown;
      try {
        bundle = await cardRequest(`${SYNC_PATH}/history/export`, PARSE_FAILURE, { method: "POST", body: { cursor_before_token: cursor, limit: EXPORT_LIMIT } });
      } catch {
        return { error: SYNC_TEXTS.exportNoAnswer };
      }
      return saveThenReload(HISTORY_BUNDLE_FILE, bundle, SYNC_TEXTS.exportSaveFailed, SYNC_TEXTS.exported, SYNC_TEXTS.exportReloadFailed);
    });

  const importBundle = (file: File) =>
    run(async () => {
      let bundle: unknown;
      try {
        bundle = await readSyncFile(file);
      } catch {
        return { error: SYNC_TEXTS.bundleUnreadable };
      }
      let receipt: unknown;
      try {
        receipt = await cardRequest(`${SYNC_PATH}/history/import`, PARSE_FAILURE, { method: "POST", body: bundle });
      } catch {
        return { error: SYNC_TEXTS.importNoAnswer };
      }
      return saveThenReload(HISTORY_RECEIPT_FILE, receipt, SYNC_TEXTS.receiptSaveFailed, SYNC_TEXTS.imported, SYNC_TEXTS.importReloadFailed);
    });

  const acknowledge = (file: File) =>
    run(async () => {
      let receipt: unknown;
      try {
        receipt = await readSyncFile(file);
      } catch {
        return { error: SYNC_TEXTS.receiptUnreadable };
      }
      try {
        await cardRequest(`${SYNC_PATH}/history/ack`, PARSE_FAILURE, { method: "POST", body: receipt, readAnswer: false });
      } catch {
        return { error: SYNC_TEXTS.ackNoAnswer };
      }
      return (await reload()) ? { notice: SYNC_TEXTS.acknowledged } : { error: SYNC_TEXTS.ackReloadFailed };
    });

  const counts = status
    ? `送信待ち ${waitingCount(status)}件・受信済み ${receivedCount(status)}件`
    : "送信待ち —件・受信済み —件";
  return (
    <section className="pv-settings-card pv-sync-card" aria-labelledby="pv-sync-title">
      <h2 id="pv-sync-title">履歴を別のPCへ移行</h2>
      <p className="pv-settings-note">文字履歴をファイルで移動します。原音は自動では含めません。</p>
      <MessageBanner error={error} notice={notice} />
      <dl className="pv-sync-rows">
        <div>
          <dt>文字履歴</dt>
          <dd>{counts}</dd>
          <dd>
            <output>{status ? "既定で対象" : "確認中"}</output>
          </dd>
        </div>
        <div>
          <dt>競合と確認待ち</dt>
          <dd>自動上書きせず、端末ごとの差分を保持します。</dd>
          <dd>
            <output>{status ? `${status.history.conflicts + status.history.review_required}件` : "—"}</output>
          </dd>
        </div>
        <div>
          <dt>原音</dt>
          <dd>既定では移行しません。</dd>
          <dd>
            <output>明示選択のみ</output>
          </dd>
        </div>
      </dl>
      <label className="pv-sync-cursor">
        <span>受信先カーソル</span>
        <input
          type="text"
          value={cursor}
          maxLength={CURSOR_LIMIT}
          pattern="[A-Za-z0-9_\-]+"
          aria-describedby="pv-sync-cursor-hint"
          onChange={(event) => setCursor(event.target.value)}
        />
      </label>
      <p id="pv-sync-cursor-hint" className="pv-settings-note">
        初回はAA。2回目以降は受信先に表示された値を使います。
      </p>
      {status?.history.cursor_token != null && <p className="pv-sync-token">{"この端末の受信カーソル: " + status.history.cursor_token}</p>}
      <div className="pv-settings-actions">
        <button type="button" disabled={running || cursor === ""} onClick={() => void exportBundle()}>
          履歴を書き出す
        </button>
        <button type="button" disabled={running} onClick={() => bundleInput.current?.click()}>
          履歴を読み込む
        </button>
        <button type="button" disabled={running} onClick={() => receiptInput.current?.click()}>
          受領証を確認
        </button>
        <input
          ref={bundleInput}
          type="file"
          hidden
          aria-label="履歴バンドルのファイル"
          accept="application/json,.json"
          onChange={(event) => {
            const file = takeFile(event);
            if (file) void importBundle(file);
          }}
        />
        <input
          ref={receiptInput}
          type="file"
          hidden
          aria-label="受領証のファイル"
          accept="application/json,.json"
          onChange={(event) => {
            const file = takeFile(event);
            if (file) void acknowledge(file);
          }}
        />
      </div>
    </section>
  );
}
