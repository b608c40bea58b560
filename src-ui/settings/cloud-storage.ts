// The cloud storage preference as the local core reports it: checked whole, shared by every piece that shows it.
import { useEffect, useState } from "react";
import { characterCount, isRecord, readLocalJson, type JsonRecord } from "../foundation";

export type CloudConnection = {
  account_label: string | null;
  connection_id: string;
  desktop_supported: boolean;
  display_name: string;
  provider: "GOOGLE_DRIVE" | "PCLOUD";
  root_folder_name: string;
  root_web_url: string;
  status: "ACTIVE";
  unsupported_reason: "native_v1_reserved" | null;
};

export type CloudStorageStatus = {
  schema_version: 1;
  preference: {
    auto_save: boolean;
    connection_display_name: string | null;
    connection_id: string | null;
    provider: "GOOGLE_DRIVE" | null;
    state_version: number;
  };
  effective_destination: {
    auto_save: boolean;
    connected: boolean;
    display_name: string | null;
    provider: "GOOGLE_DRIVE" | null;
  };
  connection_status: "verified" | "unavailable";
  connection_error: string | null;
  capabilities: {
    google_drive: { configured: boolean; desktop_supported: true; direct_upload_available: boolean };
    pcloud: { configured_for_web: boolean; desktop_supported: false; direct_upload_available: false; reason: "native_v1_reserved" };
  };
  connections: CloudConnection[];
  jobs: { queued: number; retry_wait: number } & JsonRecord;
};

export const CLOUD_STORAGE_CHANGED_EVENT = "vornai-managed-cloud-storage-changed";
// The cloud web application's origin; the host carries the same placeholder.
export const CLOUD_WEB_ORIGIN = "https://app.vornai.example";

const textUpTo = (value: unknown, limit: number) => typeof value === "string" && characterCount(value) <= limit;
const nullOrTextUpTo = (value: unknown, limit: number) => value === null || textUpTo(value, limit);
const filledUpTo = (value: unknown, limit: number) => textUpTo(value, limit) && (value as string) !== "";
const isCount = (value: unknown) => Number.isSafeInteger(value) && (value as number) >= 0;

function isConnection(value: unknown): boolean {
  if (!isRecord(value)) return false;
  const base =
    nullOrTextUpTo(value.account_label, 320) &&
    textUpTo(value.connection_id, 64) &&
    typeof value.desktop_supported === "boolean" &&
    filledUpTo(value.display_name, 240) &&
    filledUpTo(value.root_folder_name, 240) &&
    textUpTo(value.root_web_url, 2048) &&
    value.status === "ACTIVE" &&
    (value.unsupported_reason === null || value.unsupported_reason === "native_v1_reserved");
  if (!base) return false;
  if (value.provider === "GOOGLE_DRIVE") return value.desktop_supported === true;
  if (value.provider === "PCLOUD") return value.desktop_supported === false && value.unsupported_reason === "native_v1_reserved";
  return false;
}

export function checkCloudStorageStatus(value: unknown): CloudStorageStatus | null {
  if (!isRecord(value) || value.schema_version !== 1) return null;
  const { preference, effective_destination: effective, capabilities, jobs, connections } = value;
  if (!isRecord(preference) || !isRecord(effective) || !isRecord(capabilities) || !isRecord(jobs) || !Array.isArray(connections)) return null;
  const { google_drive: drive, pcloud } = capabilities;
  if (!isRecord(drive) || !isRecord(pcloud)) return null;
  const preferenceOk =
    typeof preference.auto_save === "boolean" &&
    nullOrTextUpTo(preference.connection_display_name, 240) &&
    nullOrTextUpTo(preference.connection_id, 64) &&
    (preference.provider === null || preference.provider === "GOOGLE_DRIVE") &&
    isCount(preference.state_version);
  const effectiveOk =
    typeof effective.auto_save === "boolean" &&
    typeof effective.connected === "boolean" &&
    nullOrTextUpTo(effective.display_name, 240) &&
    (effective.provider === null || effective.provider === "GOOGLE_DRIVE");
  const statusOk =
    (value.connection_status === "verified" || value.connection_status === "unavailable") && nullOrTextUpTo(value.connection_error, 100);
  const capabilitiesOk =
    typeof drive.configured === "boolean" &&
    drive.desktop_supported === true &&
    typeof drive.direct_upload_available === "boolean" &&
    typeof pcloud.configured_for_web === "boolean" &&
    pcloud.desktop_supported === false &&
    pcloud.direct_upload_available === false &&
    pcloud.reason === "native_v1_reserved";
  if (!preferenceOk || !effectiveOk || !statusOk || !capabilitiesOk || !connections.every(isConnection)) return null;
  const consistent =
    (preference.provider === null) === (preference.connection_id === null) &&
    (preference.provider !== null || preference.auto_save === false) &&
    (!effective.connected || effective.provider === "GOOGLE_DRIVE") &&
    (!effective.auto_save || (effective.connected === true && preference.auto_save === true));
  if (!consistent) return null;
  if (!isCount(jobs.queued) || !isCount(jobs.retry_wait)) return null;
  return value as unknown as CloudStorageStatus;
}

export class CloudStorageRequestError extends Error {
  override readonly name = "CloudStorageRequestError";
}

// Requests of the cloud storage preference: the JSON content type only with a body, the answer checked whole.
export async function cloudStorageRequest(path: string, init: { method?: string; body?: unknown; signal?: AbortSignal } = {}): Promise<CloudStorageStatus> {
  const headers: Record<string, string> = {};
  if (init.body !== undefined) headers["content-type"] = "application/json";
  const response = await fetch(path, {
    method: init.method ?? "GET",
    credentials: "include",
    cache: "no-store",
    headers,
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
    signal: init.signal,
  });
  const value = await readLocalJson(response, "managed_cloud_storage_request_failed");
  const status = checkCloudStorageStatus(value);
  if (!status) throw new CloudStorageRequestError("managed_cloud_storage_response_invalid");
  return status;
}

export function announceCloudStorageStatus(status: CloudStorageStatus, target: Window = window): void {
  target.dispatchEvent(new CustomEvent(CLOUD_STORAGE_CHANGED_EVENT, { detail: status }));
}

export type CloudStorageState = { status: CloudStorageStatus | null; loading: boolean; error: boolean; refresh: () => void };

export function useCloudStorageStatus(): CloudStorageState {
  const [state, setState] = useState<{ status: CloudStorageStatus | null; loading: boolean; error: boolean }>({
    status: null,
    loading: true,
    error: false,
  });
  const [cycle, setCycle] = useState(0);
  useEffect(() => {
    const controller = new AbortController();
    let generation = 0;
    const load = () => {
      const mine = ++generation;
      setState((current) => ({ ...current, loading: true }));
      cloudStorageRequest("/api/v1/cloud-storage/status", { signal: controller.signal }).then(
        (status) => mine === generation && !controller.signal.aborted && setState({ status, loading: false, error: false }),
        () => mine === generation && !controller.signal.aborted && setState({ status: null, loading: false, error: true }),
      );
    };
    const onChanged = (event: Event) => {
      const status = checkCloudStorageStatus((event as CustomEvent).detail);
      if (!status) return load();
      generation += 1;
      setState({ status, loading: false, error: false });
    };
    // After the current task, so a mount that is undone at once sends nothing.
    const first = setTimeout(load, 0);
    window.addEventListener(CLOUD_STORAGE_CHANGED_EVENT, onChanged);
    window.addEventListener("focus", load);
    return () => {
      clearTimeout(first);
      controller.abort();
      window.removeEventListener(CLOUD_STORAGE_CHANGED_EVENT, onChanged);
      window.removeEventListener("focus", load);
    };
  }, [cycle]);
  return { ...state, refresh: () => setCycle((value) => value + 1) };
}

export type DestinationState = "loading" | "unavailable" | "verified";

export function destinationStateOf(cloud: { status: CloudStorageStatus | null; loading: boolean; error: boolean }): DestinationState {
  if (cloud.loading) return "loading";
  return cloud.error || !cloud.status ? "unavailable" : "verified";
}

export function storageDestinationText(status: CloudStorageStatus | null, state: DestinationState): string {
  if (state === "loading") return "保存先を確認中…";
  if (state === "unavailable" || !status) return "保存先を確認できません";
  if (status.effective_destination.connected) return `Google Drive（${status.effective_destination.auto_save ? "自動保存" : "手動保存"}）`;
  if (status.preference.provider === "GOOGLE_DRIVE") return "Google Drive（接続確認待ち）";
  return "この端末（ローカル）";
}

export function externalStatusLine(status: CloudStorageStatus | null, state: DestinationState): string {
  const pcloud = " pCloud：Desktop版は準備中（Web版のみ）。";
  if (state === "loading") return "Google Drive：接続状況を確認中…" + pcloud;
  if (state === "unavailable" || !status) return "Google Drive：現在の接続状況を確認できません。" + pcloud;
  const effective = status.effective_destination;
  if (effective.connected)
    return `Google Drive：${effective.display_name ?? "接続済み"}へ${effective.auto_save ? "自動保存" : "手動保存"}。` + pcloud;
  const drives = status.connections.filter((connection) => connection.provider === "GOOGLE_DRIVE" && connection.desktop_supported);
  if (drives.length > 0) return `Google Drive：${drives.length}件接続済み（既定先はこの端末）。` + pcloud;
  if (!status.capabilities.google_drive.configured) return "Google Drive：管理者設定待ち。" + pcloud;
  return "Google Drive：未接続。Web版から接続できます。" + pcloud;
}
