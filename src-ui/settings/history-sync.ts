// The history transfer between two PCs by files: the status check, the counts it shows and the reading of a
// chosen bundle or receipt file. Bundles and receipts belong to the local core and pass through unchanged.
import { isRecord, readFileText } from "../foundation";

export const HISTORY_BUNDLE_FILE = "vornai-history-bundle.json";
export const HISTORY_RECEIPT_FILE = "vornai-history-receipt.json";
export const SYNC_FILE_LIMIT_BYTES = 65_536;
export const SYNC_FILE_SIZE_INVALID = "portable_sync_file_size_invalid";
export const CURSOR_LIMIT = 512;
export const EXPORT_LIMIT = 4;

export type PortableSyncStatus = {
  schema_version: 1;
  workspace_id: string;
  history: {
    cursor_initialized: boolean;
    cursor_token: string | null;
    outbox: Record<string, number>;
    inbox: Record<string, number>;
    conflicts: number;
    review_required: number;
  };
  audio: { jobs: Record<string, number> };
};

const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const isCounts = (value: unknown): value is Record<string, number> => isRecord(value) && Object.values(value).every(isCount);

export function readPortableSyncStatus(value: unknown): PortableSyncStatus | null {
  if (!isRecord(value) || value.schema_version !== 1 || typeof value.workspace_id !== "string") return null;
  const { transport, history, audio } = value;
  if (!isRecord(transport) || transport.mode !== "manual_portable_relay" || transport.network_used !== false || transport.external_provider_configured !== false) return null;
  if (!isRecord(history) || history.default_enabled !== true || typeof history.cursor_initialized !== "boolean") return null;
  if (history.cursor_token !== null && typeof history.cursor_token !== "string") return null;
  if (!isCounts(history.outbox) || !isCounts(history.inbox)) return null;
  if (!Number.isSafeInteger(history.conflicts) || !Number.isSafeInteger(history.review_required)) return null;
  if (!isRecord(audio) || audio.default_policy !== "text_history_only" || audio.upload_requires_explicit_opt_in !== true) return null;
  if (audio.download_provider_configured !== false || !isCounts(audio.jobs)) return null;
  return {
    schema_version: 1,
    workspace_id: value.workspace_id,
    history: {
      cursor_initialized: history.cursor_initialized,
      cursor_token: history.cursor_token,
      outbox: { ...history.outbox },
      inbox: { ...history.inbox },
      conflicts: history.conflicts as number,
      review_required: history.review_required as number,
    },
    audio: { jobs: { ...audio.jobs } },
  };
}

export function waitingCount(status: PortableSyncStatus): number {
  const { outbox } = status.history;
  return (outbox.queued ?? 0) + (outbox.leased ?? 0) + (outbox.retry_wait ?? 0);
}

export function receivedCount(status: PortableSyncStatus): number {
  return Object.values(status.history.inbox).reduce((sum, count) => sum + count, 0);
}

export class SyncFileError extends Error {
  override readonly name = "SyncFileError";
}

// The size is checked before a byte is read, so an oversized file costs nothing.
export async function readSyncFile(file: Blob): Promise<unknown> {
  if (file.size <= 0 || file.size > SYNC_FILE_LIMIT_BYTES) throw new SyncFileError(SYNC_FILE_SIZE_INVALID);
  return JSON.parse(await readFileText(file)) as unknown;
}

export function syncFileText(document: unknown): string {
  return JSON.stringify(document, null, 2);
}
