// The account requests: one in flight per card, tied to the card's generation. A request that an action
// overtook comes back "stale" and is dropped without a word.
import { isAbortError, LocalResponseParseError, readLocalJson } from "../foundation";
import { ACCOUNT_STATUS_INVALID, readManagedCloudAccountStatus, type ManagedCloudAccountStatus } from "./managed-cloud-status";

export const ACCOUNT_PATHS = {
  status: "/api/v1/cloud-account/status",
  allowance: "/api/v1/cloud-account/allowance",
  start: "/api/v1/cloud-account/pairing/start",
  complete: "/api/v1/cloud-account/pairing/complete",
  disconnect: "/api/v1/cloud-account/disconnect",
} as const;
export type AccountRequest = keyof typeof ACCOUNT_PATHS;

export type AccountOutcome = { kind: "ok"; status: ManagedCloudAccountStatus } | { kind: "stale" } | { kind: "failed"; error: unknown };

export async function fetchAccountStatus(request: AccountRequest, signal?: AbortSignal): Promise<ManagedCloudAccountStatus> {
  const post = request !== "status" && request !== "allowance";
  const response = await fetch(ACCOUNT_PATHS[request], {
    method: post ? "POST" : "GET",
    body: post ? "{}" : undefined,
    credentials: "same-origin",
    cache: "no-store",
    headers: { "content-type": "application/json" },
    signal,
  });
  const status = readManagedCloudAccountStatus(await readLocalJson(response, "managed_cloud_account_request_failed"));
  if (!status) throw new LocalResponseParseError(ACCOUNT_STATUS_INVALID);
  return status;
}

export class AccountRequestSlot {
  generation = 0;
  private controller: AbortController | null = null;

  // Makes every answer still on its way stale.
  advance(): number {
    this.generation += 1;
    this.controller?.abort();
    this.controller = null;
    return this.generation;
  }

  async send(request: AccountRequest, generation: number): Promise<AccountOutcome> {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    const stale = () => generation !== this.generation || controller.signal.aborted;
    if (stale()) return { kind: "stale" };
    try {
      const status = await fetchAccountStatus(request, controller.signal);
      return stale() ? { kind: "stale" } : { kind: "ok", status };
    } catch (error) {
      return stale() || isAbortError(error) ? { kind: "stale" } : { kind: "failed", error };
    } finally {
      if (this.controller === controller) this.controller = null;
    }
  }
}

// When the next completion poll goes out, in ms from now; null when the pairing has expired.
export function completionDelay(expiresAtMs: number, nowMs: number, retryAfterSeconds: number, failures: number): number | null {
  const left = expiresAtMs - nowMs;
  if (!(left > 0)) return null;
  const backOff = failures === 0 ? 0 : Math.min(30_000, 5_000 * 2 ** Math.min(3, failures - 1));
  return Math.min(left, Math.max(250, retryAfterSeconds * 1_000, backOff));
}
