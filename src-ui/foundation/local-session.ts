import { isRecord } from "./checks";
import { LocalSessionError, localSessionErrorText, readLocalJson } from "./local-api";
import { readManagedSpeechStatus, type ManagedSpeechStatus } from "./managed-speech";
import { isUuidV7 } from "./uuid";

export type LocalSession = {
  workspaceId: string;
  managedAsr: ManagedSpeechStatus | null;
  runtimeInstanceId: string;
};

export const SESSION_HEADER = "x-vornai-session";
const SESSION_TOKEN = /^[A-Za-z0-9_-]{43,128}$/;
const HEALTH_FALLBACK = "ローカルセッションを開始できませんでした。";
const WORKSPACE_FALLBACK = "ローカルセッションを認証できませんでした。";
const RUNTIME_ID_TEXT = "ローカルサービスの実行識別子を確認できませんでした。";
const MANAGED_ASR_TEXT = "ローカルAIの状態を安全に確認できませんでした。";

let running: Promise<LocalSession> | null = null;

// The one-time token leaves the address before anything else happens, also when it turns out malformed; it is kept
// only in this call's frame and the single health request.
function takeFragmentToken(): string | null {
  const params = new URLSearchParams(window.location.hash.replace(/^#/, ""));
  if (!params.has("session")) return null;
  const token = params.get("session") ?? "";
  const before = window.location.href;
  window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search);
  window.dispatchEvent(new HashChangeEvent("hashchange", { oldURL: before, newURL: window.location.href }));
  return token;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

async function openLocalSession(token: string | null): Promise<LocalSession> {
  const headers: Record<string, string> = token === null ? {} : { [SESSION_HEADER]: token };
  const health = await readLocalJson(
    await fetch("/api/v1/health", { cache: "no-store", credentials: "same-origin", headers }),
    HEALTH_FALLBACK,
  );
  const answer = isRecord(health) ? health : {};
  let workspaceId = nonEmptyText(answer.workspace_id);
  if (workspaceId === null) {
    const workspace = await readLocalJson(
      await fetch("/api/v1/workspace", { cache: "no-store", credentials: "same-origin" }),
      WORKSPACE_FALLBACK,
    );
    workspaceId = isRecord(workspace) ? nonEmptyText(workspace.workspace_id) : null;
  }
  if (workspaceId === null) throw new LocalSessionError(WORKSPACE_FALLBACK);
  const runtimeInstanceId = answer.runtime_instance_id;
  if (!isUuidV7(runtimeInstanceId)) throw new LocalSessionError(RUNTIME_ID_TEXT);
  let managedAsr: ManagedSpeechStatus | null = null;
  if (answer.managed_asr !== undefined) {
    managedAsr = readManagedSpeechStatus(answer.managed_asr);
    if (managedAsr === null) throw new LocalSessionError(MANAGED_ASR_TEXT);
  }
  return { workspaceId, managedAsr, runtimeInstanceId };
}

// Opens the page's local session. Callers arriving while an opening runs share it; results are not kept, and
// after the first answer the local core knows the page by its same-origin credentials.
export function bootstrapLocalSession(): Promise<LocalSession> {
  const token = takeFragmentToken();
  if (token === null && running) return running;
  if (token !== null && !SESSION_TOKEN.test(token)) return Promise.reject(new LocalSessionError(localSessionErrorText()));
  if (running) return running;
  const opening = openLocalSession(token).finally(() => {
    if (running === opening) running = null;
  });
  running = opening;
  return opening;
}
