// The data root as the host reports it, and the host's storage commands.
import { useEffect, useState } from "react";
import { desktopBridge, isRecord } from "../foundation";

export type StorageChangeMode = "future_only" | "copy_and_switch";
export type StorageLocation = { active_root: string; rollback_available: boolean };
export type StoragePreview = { mode: StorageChangeMode; file_count: number; source_bytes: number; required_bytes: number; available_bytes: number };

const isCount = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;

export function checkStorageLocation(value: unknown): StorageLocation | null {
  if (!isRecord(value) || typeof value.active_root !== "string" || typeof value.rollback_available !== "boolean") return null;
  return { active_root: value.active_root, rollback_available: value.rollback_available };
}

export function checkStoragePreview(value: unknown): StoragePreview | null {
  if (!isRecord(value) || (value.mode !== "future_only" && value.mode !== "copy_and_switch")) return null;
  const { file_count, source_bytes, required_bytes, available_bytes } = value;
  if (![file_count, source_bytes, required_bytes, available_bytes].every(isCount)) return null;
  return { mode: value.mode, file_count, source_bytes, required_bytes, available_bytes } as StoragePreview;
}

// A host answer that is not the record it should be counts as the command's failure.
export async function getStorageLocation(): Promise<StorageLocation> {
  const location = checkStorageLocation(await desktopBridge.invoke("get_storage_location", {}));
  if (!location) throw new Error("storage_configuration_unavailable");
  return location;
}

export async function previewStorageChange(selectedDirectory: string, mode: StorageChangeMode): Promise<StoragePreview> {
  const preview = checkStoragePreview(await desktopBridge.invoke("preview_storage_change", { selectedDirectory, mode }));
  if (!preview) throw new Error("storage_preview_failed");
  return preview;
}

export async function applyStorageChange(selectedDirectory: string, mode: StorageChangeMode): Promise<{ sourceRetained: boolean }> {
  const answer = await desktopBridge.invoke("apply_storage_change", { selectedDirectory, mode });
  return { sourceRetained: isRecord(answer) && answer.source_retained_for_rollback === true };
}

export async function rollbackStorageLocation(): Promise<void> {
  await desktopBridge.invoke("rollback_storage_location", {});
}

export type StorageLocationState = { desktop: boolean; location: StorageLocation | null; loading: boolean; error: boolean };

export function useStorageLocation(): StorageLocationState {
  const desktop = desktopBridge.isDesktop();
  const [state, setState] = useState({ location: null as StorageLocation | null, loading: desktop, error: false });
  useEffect(() => {
    if (!desktop) return;
    let current = true;
    getStorageLocation().then(
      (location) => current && setState({ location, loading: false, error: false }),
      () => current && setState({ location: null, loading: false, error: true }),
    );
    return () => {
      current = false;
    };
  }, [desktop]);
  return { desktop, ...state };
}
