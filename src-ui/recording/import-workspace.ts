// The import of meeting files into the main workspace: one file at a time, each under an operation id that is in
// local storage before its first byte goes out; an unclear end is settled only by the local core's receipt, also
// after a restart, never by sending again under another id.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { describeError, LocalErrorAnswer, localApiRequest, localErrorMessage, LocalSessionError, newUuidV7, readLocalJson } from "../foundation";
import {
  addFiles,
  checkImportReceipt,
  effectiveTitle,
  importFingerprint,
  IMPORT_TEXTS,
  pageStorage,
  readPendingImport,
  releasesOperation,
  removePendingImport,
  sizeAccepted,
  writePendingImport,
  type ImportQueueItem,
  type ImportReceipt,
  type PendingImportRecord,
} from "./import-checks";

export type ImportRequest = { file: File; title: string; projectId: string };
export type ImportProgress = { sent: number; total: number };

// Fetch reports no upload progress; the request goes through XMLHttpRequest under the same rules as every other
// local request: same origin with credentials, never cached, and the answer read as readLocalJson reads it.
export function uploadFile(path: string, file: File, onProgress: (progress: ImportProgress) => void): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("POST", path);
    request.withCredentials = true;
    request.setRequestHeader("content-type", "application/octet-stream");
    request.setRequestHeader("cache-control", "no-store");
    request.upload.onprogress = (event) => onProgress({ sent: event.loaded, total: event.lengthComputable ? event.total : file.size });
    request.onerror = () => reject(new TypeError("the import request failed"));
    request.onabort = () => reject(new DOMException("The operation was aborted.", "AbortError"));
    request.onload = () => {
      const response = new Response(request.status === 204 ? null : request.responseText, {
        status: request.status,
        headers: { "content-type": request.getResponseHeader("content-type") ?? "" },
      });
      readLocalJson(response, IMPORT_TEXTS.importFallback).then(resolve, reject);
    };
    request.send(file);
  });
}

const receiptPath = (operationId: string) => `/api/v1/meetings/import-receipts/${encodeURIComponent(operationId)}`;

// The receipt, or null when the local core has none (404).
async function readReceipt(operationId: string, signal?: AbortSignal): Promise<ReturnType<typeof checkImportReceipt>> {
  try {
    const answer = await localApiRequest(receiptPath(operationId), { signal });
    const receipt = checkImportReceipt(answer, operationId);
    if (!receipt) throw new Error(IMPORT_TEXTS.receiptMismatch);
    return receipt;
  } catch (failure) {
    if (failure instanceof LocalErrorAnswer && failure.status === 404) return null;
    throw failure;
  }
}

export type ImportHost = {
  sessionReady: boolean;
  runtimeInstanceId: string | null;
  mounted: () => boolean;
  setNotice: (text: string) => void;
  // Selects the meeting as the user's choice, watches its FINAL job and reloads list and meeting; true when both
  // reloads succeeded.
  openImported: (meetingId: string) => Promise<boolean>;
};

export type MeetingImport = {
  rows: ImportQueueItem[];
  selectedRowId: string | null;
  running: boolean;
  busy: boolean;
  removing: string | null;
  error: string;
  refusal: string;
  progress: ImportProgress | null;
  pending: PendingImportRecord | null;
  addFiles: (files: readonly File[]) => void;
  selectRow: (id: string) => void;
  editRow: (id: string, change: { title?: string; projectId?: string }) => void;
  receiveAll: () => Promise<void>;
  retryRow: (id: string) => Promise<void>;
  removeRow: (id: string) => Promise<void>;
  clearFinished: () => Promise<void>;
};

const rowId = () => (typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : `upload-${Date.now()}-${Math.random().toString(36).slice(2)}`);

export function useMeetingImport(host: ImportHost): MeetingImport {
  const hostRef = useRef(host);
  hostRef.current = host;
  const [rows, setRowsValue] = useState<ImportQueueItem[]>([]);
  const rowsRef = useRef<ImportQueueItem[]>([]);
  const [selectedRowId, setSelectedRowId] = useState<string | null>(null);
  const [running, setRunningValue] = useState(false);
  const runningRef = useRef(false);
  const importing = useRef(false);
  const [busy, setBusy] = useState(false);
  const [removing, setRemoving] = useState<string | null>(null);
  const [error, setError] = useState("");
  const [refusal, setRefusal] = useState("");
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [pending, setPending] = useState<PendingImportRecord | null>(() => readPendingImport(pageStorage()));

  const setRows = useCallback((update: (rows: ImportQueueItem[]) => ImportQueueItem[]) => {
    rowsRef.current = update(rowsRef.current);
    setRowsValue(rowsRef.current);
  }, []);
  const setRowStatus = useCallback(
    (id: string, status: ImportQueueItem["status"]) => setRows((list) => list.map((row) => (row.id === id ? { ...row, status, unreleased: false } : row))),
    [setRows],
  );
  const refreshPending = useCallback(() => setPending(readPendingImport(pageStorage())), []);
  const release = useCallback(
    (operationId: string) => {
      removePendingImport(pageStorage(), operationId);
      refreshPending();
    },
    [refreshPending],
  );

  const openResult = useCallback(async (meetingId: string, notice: string) => {
    const loaded = await hostRef.current.openImported(meetingId);
    if (!hostRef.current.mounted()) return;
    if (loaded) hostRef.current.setNotice(notice);
    else setError(notice + IMPORT_TEXTS.reloadFailedSuffix);
  }, []);

  const importMeetingFile = useCallback(
    async ({ file, title, projectId }: ImportRequest): Promise<boolean> => {
      if (importing.current || !sizeAccepted(file.size)) return false;
      const sentTitle = effectiveTitle(title, file.name);
      const project = projectId === "" ? null : projectId;
      const fingerprint = importFingerprint(file.name, file.size, file.lastModified, sentTitle, project);
      const storage = pageStorage();
      let record = readPendingImport(storage);
      if (record && record.fingerprint !== fingerprint) {
        setError(`前回の取り込み確認が残っています。「${record.fileName}」、ノート名「${record.title || record.fileName}」、${record.projectId ? "同じプロジェクト" : "未分類"}を先に再選択してください。`);
        return false;
      }
      if (!record) {
        const runtime = hostRef.current.runtimeInstanceId;
        if (!runtime) {
          setError(IMPORT_TEXTS.noRuntime);
          return false;
        }
        record = {
          schemaVersion: 1,
          fingerprint,
          operationId: newUuidV7(),
          createdAt: new Date().toISOString(),
          runtimeInstanceId: runtime,
          fileName: file.name,
          sizeBytes: file.size,
          lastModified: file.lastModified,
          title: sentTitle,
          projectId: project,
        };
        if (!writePendingImport(storage, record)) {
          setError(IMPORT_TEXTS.recordUnwritable);
          return false;
        }
        refreshPending();
      }
      const operationId = record.operationId;
      importing.current = true;
      setBusy(true);
      setError("");
      setProgress({ sent: 0, total: file.size });
      try {
        const query = new URLSearchParams({ filename: file.name, title: sentTitle });
        if (project) query.set("project_id", project);
        query.set("operation_id", operationId);
        let receipt: ImportReceipt | null = null;
        let restored = false;
        let answerText = "";
        // A receipt read that fails leaves the import unclear: the record stays for a retry under the same id.
        const lookUp = async () => {
          try {
            return { receipt: await readReceipt(operationId), known: true };
          } catch {
            return { receipt: null, known: false };
          }
        };
        try {
          receipt = checkImportReceipt(await uploadFile(`/api/v1/meetings/import-file?${query.toString()}`, file, (value) => hostRef.current.mounted() && setProgress(value)), operationId);
          if (!receipt) receipt = (await lookUp()).receipt;
        } catch (failure) {
          if (failure instanceof LocalSessionError) throw failure;
          if (failure instanceof LocalErrorAnswer) {
            answerText = localErrorMessage(failure, describeError(failure));
            const found = await lookUp();
            receipt = found.receipt;
            if (receipt && failure.status === 409) restored = true;
            else if (!receipt && found.known && releasesOperation(failure.status)) {
              release(operationId);
              throw failure;
            }
          } else {
            // No answer, or one that could not be read: the file may still have been committed.
            receipt = (await lookUp()).receipt;
          }
        }
        if (!receipt) {
          setError(answerText || IMPORT_TEXTS.unclear);
          return false;
        }
        release(operationId);
        await openResult(receipt.meeting_id, restored ? IMPORT_TEXTS.restored : IMPORT_TEXTS.stored);
        if (restored) {
          setError(IMPORT_TEXTS.restoredNotThis);
          return false;
        }
        return true;
      } catch (failure) {
        if (hostRef.current.mounted()) setError(describeError(failure));
        return false;
      } finally {
        importing.current = false;
        if (hostRef.current.mounted()) {
          setBusy(false);
          setProgress(null);
        }
      }
    },
    [openResult, refreshPending, release],
  );

  const discardFailedImport = useCallback(
    async ({ file, title, projectId }: ImportRequest): Promise<boolean> => {
      const record = readPendingImport(pageStorage());
      if (!record) return true;
      if (record.fingerprint !== importFingerprint(file.name, file.size, file.lastModified, effectiveTitle(title, file.name), projectId === "" ? null : projectId)) {
        setError(`別の取り込み確認が残っています。「${record.fileName}」を先に再試行してください。`);
        return false;
      }
      const runtime = hostRef.current.runtimeInstanceId;
      if (!runtime) {
        setError(IMPORT_TEXTS.discardNoRuntime);
        return false;
      }
      setBusy(true);
      try {
        const receipt = await readReceipt(record.operationId);
        if (!receipt) {
          if (record.runtimeInstanceId === runtime) {
            setError(IMPORT_TEXTS.discardSameRuntime);
            return false;
          }
          release(record.operationId);
          hostRef.current.setNotice(IMPORT_TEXTS.discardedOtherRuntime);
          return true;
        }
        release(record.operationId);
        await openResult(receipt.meeting_id, IMPORT_TEXTS.discardRestored);
        return true;
      } catch (failure) {
        setError(IMPORT_TEXTS.discardFailedPrefix + describeError(failure));
        return false;
      } finally {
        if (hostRef.current.mounted()) setBusy(false);
      }
    },
    [openResult, release],
  );

  // Once per session and runtime instance: a record left by an earlier run is settled through its receipt.
  const { sessionReady, runtimeInstanceId } = host;
  useEffect(() => {
    if (!sessionReady || !runtimeInstanceId) return;
    const record = readPendingImport(pageStorage());
    if (!record) return;
    const controller = new AbortController();
    const stillPending = () => readPendingImport(pageStorage())?.operationId === record.operationId;
    readReceipt(record.operationId, controller.signal).then(
      async (receipt) => {
        if (controller.signal.aborted || !stillPending()) return;
        if (!receipt) {
          if (record.runtimeInstanceId === runtimeInstanceId)
            setError(`「${record.fileName}」の取り込みは完了をまだ確認できません。同じファイルと設定を選ぶと、同じ取り込みIDで安全に再試行できます。`);
          else {
            release(record.operationId);
            setError("");
            hostRef.current.setNotice(IMPORT_TEXTS.startupDropped);
          }
          return;
        }
        release(record.operationId);
        const loaded = await hostRef.current.openImported(receipt.meeting_id);
        if (controller.signal.aborted) return;
        if (loaded) {
          setError("");
          hostRef.current.setNotice(IMPORT_TEXTS.restored);
        } else setError(IMPORT_TEXTS.startupReloadFailed);
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) setError(IMPORT_TEXTS.startupFailedPrefix + describeError(failure));
      },
    );
    return () => controller.abort();
  }, [sessionReady, runtimeInstanceId, release]);

  // A record settled elsewhere leaves its unsent replay rows without a purpose.
  useEffect(() => {
    if (pending !== null) return;
    const stale = rowsRef.current.filter((row) => row.pendingReplay && row.status === "selected");
    if (stale.length === 0) return;
    setRows((list) => list.filter((row) => !stale.includes(row)));
    setError(IMPORT_TEXTS.replayDropped);
  }, [pending, setRows]);

  const add = useCallback(
    (files: readonly File[]) => {
      const result = addFiles(rowsRef.current, files, readPendingImport(pageStorage()), rowId, Date.now());
      setRows(() => result.rows);
      setRefusal(result.refusal);
      if (result.added[0]) setSelectedRowId(result.added[0].id);
    },
    [setRows],
  );

  const runRows = useCallback(
    async (ids: readonly string[]) => {
      if (runningRef.current) return;
      runningRef.current = true;
      setRunningValue(true);
      try {
        for (const id of ids) {
          const row = rowsRef.current.find((entry) => entry.id === id);
          // A row removed meanwhile is never sent.
          if (!row) continue;
          setRowStatus(id, "importing");
          const stored = await importMeetingFile({ file: row.file, title: row.title, projectId: row.projectId });
          if (!hostRef.current.mounted()) return;
          setRowStatus(id, stored ? "committed" : "failed");
          if (!stored) break;
        }
      } finally {
        runningRef.current = false;
        if (hostRef.current.mounted()) setRunningValue(false);
      }
    },
    [importMeetingFile, setRowStatus],
  );

  const receiveAll = useCallback(async () => {
    if (rowsRef.current.some((row) => row.status === "failed")) return;
    await runRows(rowsRef.current.filter((row) => row.status === "selected").map((row) => row.id));
  }, [runRows]);
  const retryRow = useCallback((id: string) => runRows([id]), [runRows]);

  const isPendingRow = (row: ImportQueueItem) => {
    const record = readPendingImport(pageStorage());
    if (row.pendingReplay) return true;
    return (
      record !== null &&
      record.fingerprint === importFingerprint(row.file.name, row.file.size, row.file.lastModified, effectiveTitle(row.title, row.file.name), row.projectId === "" ? null : row.projectId)
    );
  };

  const removeRow = useCallback(
    async (id: string) => {
      const row = rowsRef.current.find((entry) => entry.id === id);
      if (!row || row.status === "importing" || row.status === "committed") return;
      if (row.status === "failed" && isPendingRow(row)) {
        setRemoving(id);
        try {
          if (!(await discardFailedImport({ file: row.file, title: row.title, projectId: row.projectId }))) {
            setRows((list) => list.map((entry) => (entry.id === id ? { ...entry, unreleased: true } : entry)));
            return;
          }
        } finally {
          if (hostRef.current.mounted()) setRemoving(null);
        }
      }
      setRows((list) => list.filter((entry) => entry.id !== id));
    },
    [discardFailedImport, setRows],
  );

  const clearFinished = useCallback(async () => {
    if (runningRef.current) return;
    setRows((list) => list.filter((row) => row.status !== "committed"));
    for (const row of rowsRef.current.filter((entry) => entry.status === "failed")) await removeRow(row.id);
  }, [removeRow, setRows]);

  const editRow = useCallback(
    (id: string, change: { title?: string; projectId?: string }) =>
      setRows((list) => list.map((row) => (row.id === id && row.status === "selected" && !row.pendingReplay && !runningRef.current ? { ...row, ...change } : row))),
    [setRows],
  );

  return useMemo(
    () => ({
      rows,
      selectedRowId,
      running,
      busy,
      removing,
      error,
      refusal,
      progress,
      pending,
      addFiles: add,
      selectRow: setSelectedRowId,
      editRow,
      receiveAll,
      retryRow,
      removeRow,
      clearFinished,
    }),
    [rows, selectedRowId, running, busy, removing, error, refusal, progress, pending, add, editRow, receiveAll, retryRow, removeRow, clearFinished],
  );
}
