import { desktopBridge } from "./desktop-bridge";

// An answer of the local core that is not readable JSON; its message is the caller's text for the action.
export class LocalResponseParseError extends Error {
  override readonly name = "LocalResponseParseError";
}

// The local session could not be opened or was refused (status 401, a malformed token); the message is the text
// to show.
export class LocalSessionError extends Error {
  override readonly name = "LocalSessionError";
}

// An error answer (status outside 200..299 with a JSON body); the message is the body written again as JSON text,
// which localErrorMessage reads.
export class LocalErrorAnswer extends Error {
  override readonly name = "LocalErrorAnswer";
  constructor(
    readonly status: number,
    readonly body: unknown,
  ) {
    super(JSON.stringify(body));
  }
}

const DESKTOP_SESSION_ERROR_TEXT =
  "ローカルセッションを確認できませんでした。VornAI Daruv デスクトップアプリをいったん終了し、デスクトップアプリから再起動してください。";
const BROWSER_SESSION_ERROR_TEXT =
  "ローカルセッションを確認できませんでした。この画面を閉じ、ローカルサービスを正規の --open-browser オプションで再起動してください。";

export function localSessionErrorText(): string {
  return desktopBridge.isDesktop() ? DESKTOP_SESSION_ERROR_TEXT : BROWSER_SESSION_ERROR_TEXT;
}

export const LOCAL_API_FALLBACK_TEXT = "ローカルサービスから正しい応答を受信できませんでした。";

const JSON_CONTENT_TYPE = /(?:^|[;+\s])application\/(?:[a-z0-9.+-]*\+)?json(?:$|[;+\s])/i;

export async function readLocalJson(response: Response, fallback: string): Promise<unknown> {
  if (response.status === 401) throw new LocalSessionError(localSessionErrorText());
  const contentType = response.headers.get("content-type") ?? "";
  const text = await response.text();
  if (!JSON_CONTENT_TYPE.test(contentType) || text.trim() === "") throw new LocalResponseParseError(fallback);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new LocalResponseParseError(fallback);
  }
  if (response.status < 200 || response.status > 299) throw new LocalErrorAnswer(response.status, value);
  return value;
}

// The common request of every page: relative path on the page's own origin, the page's credentials, never cached.
export async function localApiRequest(path: string, options: RequestInit = {}): Promise<unknown> {
  const headers = new Headers({ "content-type": "application/json" });
  new Headers(options.headers).forEach((value, name) => headers.set(name, value));
  const response = await fetch(path, { ...options, credentials: "same-origin", cache: "no-store", headers });
  return readLocalJson(response, LOCAL_API_FALLBACK_TEXT);
}

export async function localApiRequestWithin(path: string, options: RequestInit, milliseconds: number): Promise<unknown> {
  const controller = new AbortController();
  const callerSignal = options.signal ?? null;
  const follow = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) controller.abort(callerSignal.reason);
  else callerSignal?.addEventListener("abort", follow, { once: true });
  const timer = setTimeout(() => controller.abort(), milliseconds);
  try {
    return await localApiRequest(path, { ...options, signal: controller.signal });
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener("abort", follow);
  }
}
