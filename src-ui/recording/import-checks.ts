// Meeting files brought from another computer: which files are taken, the queue rows, the pending import record
// kept in local storage before the first byte goes out, the receipt check and how an answer settles.
import { isRecord, isUuidV7, STORAGE_KEYS } from "../foundation";

export const IMPORT_TEXTS = {
  receiptMismatch: "取り込み結果の確定証跡が一致しませんでした。",
  importFallback: "ファイルを取り込めませんでした。",
  receiptFallback: "取り込みreceiptを確認できませんでした。",
  noRuntime: "ローカルサービスの実行状態を確認できないため、ファイル送信を開始していません。",
  recordUnwritable: "再起動後の取り込み確認情報をこの端末へ保存できないため、ファイル送信を開始していません。",
  unclear: "取り込みの完了をまだ確認できません。同じファイルは同じ取り込みIDで安全に再試行できます。",
  restored: "前回の取り込みreceiptを確認し、保存済みのノートと原音を復元しました。",
  stored: "元ファイルと再生用音声をローカルへ保存しました。追加のローカル処理は順番に実行します。",
  restoredNotThis: "前回の保存済み取り込みを復元しました。今回選択したファイルはまだ取り込んでいません。失敗行を外すか、もう一度取り込んでください。",
  reloadFailedSuffix: " ただし最新状態の再読込に失敗しました。再試行して保存済みの結果を確認してください。",
  discardNoRuntime: "ローカルサービスの実行状態を確認できないため、失敗行を安全に解除できません。",
  discardSameRuntime:
    "この取り込みは同じローカルサービス内で完了状態を確認中です。同じ内容で再試行してください。解除する場合はアプリを再起動すると、旧処理が残っていないことを確認して安全に解除できます。",
  discardedOtherRuntime: "前回のローカルサービスでは取り込みが確定していなかったため、失敗行を安全に解除しました。",
  discardRestored: "取り込みreceiptを確認し、保存済みのノートと原音を復元しました。",
  discardFailedPrefix: "失敗した取り込みの状態を確認できませんでした。",
  startupDropped: "前回のローカルサービスでは取り込みが確定していなかったため、未送信の確認情報を安全に解除しました。",
  startupReloadFailed: "前回の取り込みは保存済みですが、一覧または詳細の再読込に失敗しました。再読込して確認してください。",
  startupFailedPrefix: "前回の取り込みreceiptを確認できませんでした。",
  replayDropped: "前回の取り込み確認がバックグラウンドで完了したため、未送信の再試行行を外しました。別の取り込みはファイルを選び直してください。",
} as const;

export const IMPORT_SIZE_LIMIT = 2_147_483_648;
const EXTENSIONS = [".wav", ".mp3", ".m4a", ".mp4"];
export const IMPORT_ACCEPT = ".wav,.mp3,.m4a,.mp4,audio/wav,audio/mpeg,audio/mp4,video/mp4";
const TITLE_LIMIT = 200;

export type ImportFile = Pick<File, "name" | "size" | "lastModified" | "type">;

export function fileRefusal(file: ImportFile): "format" | "size" | null {
  const name = file.name.toLowerCase();
  if (!EXTENSIONS.some((extension) => name.endsWith(extension))) return "format";
  if (!sizeAccepted(file.size)) return "size";
  return null;
}

export function sizeAccepted(size: number): boolean {
  return Number.isSafeInteger(size) && size >= 1 && size <= IMPORT_SIZE_LIMIT;
}

export function baseTitle(name: string): string {
  const dot = name.lastIndexOf(".");
  return Array.from(dot > 0 ? name.slice(0, dot) : name)
    .slice(0, TITLE_LIMIT)
    .join("");
}

export function effectiveTitle(title: string, fileName: string): string {
  const trimmed = title.trim();
  return Array.from(trimmed === "" ? baseTitle(fileName) : trimmed)
    .slice(0, TITLE_LIMIT)
    .join("");
}

export type ImportStatus = "selected" | "importing" | "committed" | "failed";
export const IMPORT_STATUS_LABELS: Record<ImportStatus, string> = {
  selected: "受け取り待ち",
  importing: "端末へ保存中",
  committed: "受け取り完了",
  failed: "完了を確認できません",
};

export type ImportQueueItem<F extends ImportFile = File> = {
  id: string;
  file: F;
  title: string;
  projectId: string;
  status: ImportStatus;
  addedAt: number;
  pendingReplay: boolean;
  // A failed row whose release was refused because its completion could not be confirmed yet.
  unreleased?: boolean;
};

export type PendingImportRecord = {
  schemaVersion: 1;
  fingerprint: string;
  operationId: string;
  createdAt: string;
  runtimeInstanceId: string;
  fileName: string;
  sizeBytes: number;
  lastModified: number;
  title: string;
  projectId: string | null;
};

export function importFingerprint(fileName: string, sizeBytes: number, lastModified: number, title: string, projectId: string | null): string {
  return JSON.stringify([fileName, sizeBytes, lastModified, title, projectId]);
}

function recordValid(value: unknown): value is PendingImportRecord {
  if (!isRecord(value)) return false;
  const r = value;
  const valid =
    r.schemaVersion === 1 &&
    typeof r.fingerprint === "string" &&
    r.fingerprint !== "" &&
    r.fingerprint.length <= 2_048 &&
    isUuidV7(r.operationId) &&
    typeof r.createdAt === "string" &&
    !Number.isNaN(Date.parse(r.createdAt)) &&
    isUuidV7(r.runtimeInstanceId) &&
    typeof r.fileName === "string" &&
    Array.from(r.fileName).length >= 1 &&
    Array.from(r.fileName).length <= 255 &&
    Number.isSafeInteger(r.sizeBytes) &&
    (r.sizeBytes as number) > 0 &&
    Number.isSafeInteger(r.lastModified) &&
    (r.lastModified as number) >= 0 &&
    typeof r.title === "string" &&
    Array.from(r.title).length <= TITLE_LIMIT &&
    (r.projectId === null || typeof r.projectId === "string");
  return valid && r.fingerprint === importFingerprint(r.fileName as string, r.sizeBytes as number, r.lastModified as number, r.title as string, r.projectId as string | null);
}

// The storage the record lives in; the page's local storage, passed in so the rules can be read without a page.
export type RecordStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;
const KEY = STORAGE_KEYS.pendingImport;

export function readPendingImport(storage: RecordStorage | null): PendingImportRecord | null {
  try {
    const text = storage?.getItem(KEY) ?? null;
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return recordValid(value) ? value : null;
  } catch {
    return null;
  }
}

// Success only when the record reads back as written: an import whose id could be lost is never sent.
export function writePendingImport(storage: RecordStorage | null, record: PendingImportRecord): boolean {
  if (!storage || !recordValid(record)) return false;
  try {
    storage.setItem(KEY, JSON.stringify(record));
  } catch {
    return false;
  }
  const back = readPendingImport(storage);
  return back !== null && back.operationId === record.operationId && back.fingerprint === record.fingerprint;
}

// Removes only its own record; true when no record with that id remains.
export function removePendingImport(storage: RecordStorage | null, operationId: string): boolean {
  const current = readPendingImport(storage);
  if (current === null || current.operationId !== operationId) return true;
  try {
    storage?.removeItem(KEY);
  } catch {
    return false;
  }
  return readPendingImport(storage)?.operationId !== operationId;
}

export function pageStorage(): RecordStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export type ImportReceipt = { meeting_id: string; import_operation_id: string } & Record<string, unknown>;

export function checkImportReceipt(answer: unknown, operationId: string): ImportReceipt | null {
  return isRecord(answer) && typeof answer.meeting_id === "string" && answer.meeting_id !== "" && answer.import_operation_id === operationId
    ? (answer as ImportReceipt)
    : null;
}

// What an answer without a receipt leaves: a definite client error releases the operation id, anything that may
// still commit (no answer, a server error, a timeout, throttling) keeps it.
export function releasesOperation(status: number | null): boolean {
  return status !== null && status >= 400 && status < 500 && status !== 408 && status !== 425 && status !== 429;
}

// Rows for files being added: refused files are counted, a file already listed is not added twice, and the file of
// the pending record comes first with its title and project.
export function addFiles<F extends ImportFile>(
  rows: ReadonlyArray<ImportQueueItem<F>>,
  files: readonly F[],
  pending: PendingImportRecord | null,
  makeId: () => string,
  now: number,
): { rows: ImportQueueItem<F>[]; added: ImportQueueItem<F>[]; refusal: string } {
  let format = 0;
  let size = 0;
  let duplicate = 0;
  const added: ImportQueueItem<F>[] = [];
  const same = (a: ImportFile, b: ImportFile) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified && a.type === b.type;
  for (const file of files) {
    const refusal = fileRefusal(file);
    if (refusal === "format") format += 1;
    else if (refusal === "size") size += 1;
    else if (rows.some((row) => same(row.file, file)) || added.some((row) => same(row.file, file))) duplicate += 1;
    else {
      const replay = pending !== null && pending.fileName === file.name && pending.sizeBytes === file.size && pending.lastModified === file.lastModified;
      const row: ImportQueueItem<F> = {
        id: makeId(),
        file,
        title: replay ? pending.title : baseTitle(file.name),
        projectId: replay ? (pending.projectId ?? "") : "",
        status: "selected",
        addedAt: now,
        pendingReplay: replay,
      };
      if (replay) added.unshift(row);
      else added.push(row);
    }
  }
  const parts = [
    format > 0 ? `未対応形式 ${format}件` : "",
    size > 0 ? `空または2GB超 ${size}件` : "",
    duplicate > 0 ? `同じ選択済みファイル ${duplicate}件` : "",
  ].filter((part) => part !== "");
  return { rows: [...rows, ...added], added, refusal: parts.length > 0 ? parts.join("、") + "は受け取り対象へ追加していません。" : "" };
}

export function typeLabel(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toUpperCase() : "FILE";
}

export function formatSize(bytes: number): string {
  const KIB = 1_024;
  const MIB = KIB * 1_024;
  const GIB = MIB * 1_024;
  if (bytes >= GIB) return (bytes / GIB).toFixed(1) + " GB";
  if (bytes >= MIB) return (bytes / MIB).toFixed(1) + " MB";
  return Math.ceil(bytes / KIB) + " KB";
}
