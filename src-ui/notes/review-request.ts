// The review tab's requests: the page's credentials, JSON in and out, and every answer checked before its use.
import { readLocalJson } from "../foundation";
import { ReviewCheckError } from "./review-model";

export async function reviewRequest(path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(path, {
    method: body === undefined ? "GET" : "POST",
    credentials: "same-origin",
    cache: "no-store",
    ...(body === undefined ? {} : { headers: { "content-type": "application/json" }, body: JSON.stringify(body) }),
  });
  return readLocalJson(response, "review_request_failed");
}

// The answer when it passes its check; a failed check refuses it whole.
export function checked<T>(value: unknown, passes: (value: unknown) => value is T): T {
  if (!passes(value)) throw new ReviewCheckError("review_comment_response_invalid");
  return value;
}
