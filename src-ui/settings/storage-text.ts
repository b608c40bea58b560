// Texts of the storage settings: byte counts, paths as the user reads them, and the host's storage error codes.

const UNITS = ["KB", "MB", "GB", "TB", "PB"] as const;

function formatBytesUpTo(bytes: unknown, lastUnit: (typeof UNITS)[number]): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "―";
  if (bytes < 1024) return `${bytes} B`;
  const last = UNITS.indexOf(lastUnit);
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < last) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

export function formatStorageBytes(bytes: unknown): string {
  return formatBytesUpTo(bytes, "TB");
}

// The capacity box counts whole disks, which reach petabytes.
export function formatCapacityBytes(bytes: unknown): string {
  return formatBytesUpTo(bytes, "PB");
}

// Only the two Windows long-path prefixes are taken off; every other path, a Linux one included, stays as it is.
export function displayStoragePath(path: string): string {
  if (path.startsWith("\\\\?\\UNC\\")) return "\\\\" + path.slice(8);
  if (path.startsWith("\\\\?\\")) return path.slice(4);
  return path;
}

const EXACT: Record<string, string> = {
  storage_destination_exists: "選択した場所には、すでに VornAI Daruv の保存領域があります。空の別フォルダーを選んでください。",
  storage_source_changed: "確認後に保存データが変わりました。もう一度、移動内容を確認してください。",
  storage_change_recording_active:
    "録音中、または録音データを復旧中のため、保存先を変更できません。録音を停止して原音の保存が完了してから、もう一度お試しください。",
  storage_change_recording_state_unavailable:
    "録音状態を安全に確認できないため、保存先を変更しませんでした。アプリを再起動して録音が終了していることを確認してから、もう一度お試しください。",
  storage_rollback_unavailable: "戻せる以前の保存先がありません。",
  storage_configuration_unavailable: "保存先の状態を確認できませんでした。アプリを再起動してお試しください。",
};
const UNSAFE_PATH = "安全に利用できない場所です。通常のローカルフォルダーを選んでください。";
const NOT_PREPARED = "保存先を安全に準備できませんでした。フォルダーの権限と空き容量を確認してください。";
export const STORAGE_CHANGE_FALLBACK = "保存先の変更を完了できませんでした。現在のデータはそのまま保持されています。";

function codeOf(error: unknown): string | null {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return null;
}

export function storageErrorMessage(error: unknown): string {
  const code = codeOf(error);
  if (code === null) return STORAGE_CHANGE_FALLBACK;
  if (code.startsWith("storage_space_insufficient:")) {
    const [, required = "", available = ""] = code.split(":");
    return `空き容量が足りません。必要 ${formatStorageBytes(Number(required))}、利用可能 ${formatStorageBytes(Number(available))} です。`;
  }
  if (code.startsWith("storage_path_invalid:") || code.startsWith("storage_path_unsafe:")) return UNSAFE_PATH;
  if (code.startsWith("storage_io_failed:") || code.startsWith("storage_document_invalid:")) return NOT_PREPARED;
  return EXACT[code] ?? STORAGE_CHANGE_FALLBACK;
}
