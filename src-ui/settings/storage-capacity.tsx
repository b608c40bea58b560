// The local disk's capacity, in the sidebar and in the settings.
import { useEffect, useState } from "react";
import { isRecord, LOCAL_API_FALLBACK_TEXT, readLocalJson } from "../foundation";
import { formatCapacityBytes } from "./storage-text";

export type StorageCapacity = { total_bytes: number; used_bytes: number; free_bytes: number };

const CAPACITY_KEYS = ["schema_version", "storage_mode", "status", "total_bytes", "used_bytes", "free_bytes"];
const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

// Exactly the six keys, and numbers that add up; anything else is not shown at all.
export function checkStorageCapacity(value: unknown): StorageCapacity | null {
  if (!isRecord(value)) return null;
  const keys = Object.keys(value);
  if (keys.length !== CAPACITY_KEYS.length || !CAPACITY_KEYS.every((key) => keys.includes(key))) return null;
  if (value.schema_version !== 1 || value.storage_mode !== "local" || value.status !== "ready") return null;
  const { total_bytes: total, used_bytes: used, free_bytes: free } = value;
  if (!isCount(total) || !isCount(used) || !isCount(free) || total <= 0 || used > total || free > total || used !== total - free) return null;
  return { total_bytes: total, used_bytes: used, free_bytes: free };
}

export const CAPACITY_POLL_MS = 60_000;
export const CAPACITY_UNAUTHORIZED_RETRY_MS = [250, 500, 1_000] as const;

const sleep = (ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve, reject) => {
    const timer = setTimeout(resolve, ms);
    signal.addEventListener("abort", () => {
      clearTimeout(timer);
      reject(signal.reason);
    });
  });

// A 401 right after the session opened can be the cookie not yet in place; it is asked again three times.
export async function loadStorageCapacity(signal: AbortSignal): Promise<StorageCapacity> {
  let response = await fetch("/api/v1/storage/capacity", { credentials: "same-origin", cache: "no-store", signal });
  for (const wait of CAPACITY_UNAUTHORIZED_RETRY_MS) {
    if (response.status !== 401) break;
    await sleep(wait, signal);
    response = await fetch("/api/v1/storage/capacity", { credentials: "same-origin", cache: "no-store", signal });
  }
  const capacity = checkStorageCapacity(await readLocalJson(response, LOCAL_API_FALLBACK_TEXT));
  if (!capacity) throw new Error("storage_capacity_invalid");
  return capacity;
}

type CapacityView = { kind: "loading" } | { kind: "error" } | { kind: "ready"; capacity: StorageCapacity };

export function StorageCapacityStatus({ poll = true, placement = "sidebar" }: { poll?: boolean; placement?: "sidebar" | "settings" }) {
  const [view, setView] = useState<CapacityView>({ kind: "loading" });
  const [cycle, setCycle] = useState(0);
  useEffect(() => {
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let request: AbortController | null = null;
    const load = () => {
      request?.abort();
      const mine = new AbortController();
      request = mine;
      loadStorageCapacity(mine.signal).then(
        (capacity) => !mine.signal.aborted && !controller.signal.aborted && setView({ kind: "ready", capacity }),
        () => !mine.signal.aborted && !controller.signal.aborted && setView({ kind: "error" }),
      );
      if (poll) timer = setTimeout(load, CAPACITY_POLL_MS);
    };
    setView({ kind: "loading" });
    load();
    return () => {
      controller.abort();
      request?.abort();
      clearTimeout(timer);
    };
  }, [poll, cycle]);

  const settings = placement === "settings";
  return (
    <section
      className={settings ? "pv-card storage-capacity-status storage-capacity-status--settings" : "pv-sidebar-runtime-mode storage-capacity-status"}
      aria-label={settings ? "ローカルストレージ容量" : "現在の保存と処理の方式"}
    >
      <span className="storage-capacity-label">ストレージ使用量</span>
      {view.kind === "loading" && <span className="storage-capacity-loading">容量を確認中</span>}
      {view.kind === "error" && (
        <>
          <span className="storage-capacity-error" role="alert">
            容量を取得できませんでした
          </span>
          <button type="button" aria-label="容量を再読み込み" onClick={() => setCycle((value) => value + 1)}>
            再読込
          </button>
          <span className="storage-capacity-mode">ローカル</span>
        </>
      )}
      {view.kind === "ready" && (
        <>
          <strong className="storage-capacity-free">{"空き " + formatCapacityBytes(view.capacity.free_bytes)}</strong>
          <progress
            className="storage-capacity-bar"
            aria-label="使用済み容量"
            aria-valuetext={formatCapacityBytes(view.capacity.used_bytes) + " 使用済み"}
            max={view.capacity.total_bytes}
            value={view.capacity.used_bytes}
          />
          <span className="storage-capacity-detail">
            {"ローカル・使用 " + formatCapacityBytes(view.capacity.used_bytes) + " / 合計 " + formatCapacityBytes(view.capacity.total_bytes)}
          </span>
        </>
      )}
    </section>
  );
}
