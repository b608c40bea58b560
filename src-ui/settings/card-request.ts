// A request of the api section's cards: the page's own origin and credentials, a JSON body, never cached; an
// unreadable answer fails with the card's own parse text.
import { readLocalJson } from "../foundation";

export type CardRequestInit = {
  method?: "GET" | "POST";
  body?: unknown;
  // Revoke and acknowledgement answers carry nothing the card uses: a success is not read, so an empty body passes.
  readAnswer?: boolean;
};

export async function cardRequest(path: string, parseFailure: string, init: CardRequestInit = {}): Promise<unknown> {
  const response = await fetch(path, {
    method: init.method ?? "GET",
    body: init.body === undefined ? undefined : JSON.stringify(init.body),
    credentials: "same-origin",
    cache: "no-store",
    headers: { "content-type": "application/json" },
  });
  if (init.readAnswer === false && response.ok) return null;
  return readLocalJson(response, parseFailure);
}
