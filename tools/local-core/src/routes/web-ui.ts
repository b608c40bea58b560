// The built web UI: its page, with the desktop program's page policy, and its assets.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Reply, Request, RouteTable } from "../http.js";
import type { Store } from "../store.js";

const FALLBACK_PAGE =
  "<!doctype html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>VornAI Daruv</title></head>" +
  "<body><div id=\"root\"></div></body></html>\n";

// The desktop program's page policy, which the local core puts on the web UI it serves.
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:8765; " +
  "media-src 'self' http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src 'self'; frame-src 'none'; " +
  "object-src 'none'; base-uri 'none'; form-action 'self'";

export const DRIVER_PATH = "/__driver/page-driver.js";

function page(store: Store): Reply {
  let body = FALLBACK_PAGE;
  try {
    body = readFileSync(join(store.webFolder, "index.html"), "utf8");
  } catch {
    // no built web UI beside the stand-in: the fallback page
  }
  // The driver acts as a user of the real page; the page itself stays as built.
  if (store.knobs.page_driver !== null) body = body.replace("</head>", `<script type="module" src="${DRIVER_PATH}"></script></head>`);
  return {
    status: 200,
    contentType: "text/html; charset=utf-8",
    body,
    headers: { "Content-Security-Policy": CONTENT_SECURITY_POLICY },
  };
}

const ASSET_TYPES: Record<string, string> = {
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

// One plain file name under /assets/, nothing that could leave the folder.
function asset(store: Store, { path }: Request): Reply | undefined {
  const name = path.slice("/assets/".length);
  const type = ASSET_TYPES[name.slice(name.lastIndexOf("."))];
  if (!/^[A-Za-z0-9_-][A-Za-z0-9._-]*$/.test(name) || type === undefined) return undefined;
  try {
    return { status: 200, contentType: type, body: readFileSync(join(store.webFolder, "assets", name), "utf8") };
  } catch {
    return undefined;
  }
}

function driver(store: Store): Reply | undefined {
  if (store.knobs.page_driver === null) return undefined;
  try {
    const body = readFileSync(join(dirname(store.webFolder), store.knobs.page_driver), "utf8");
    return { status: 200, contentType: "text/javascript; charset=utf-8", body };
  } catch {
    return undefined;
  }
}

export const WEB_UI_ROUTES: RouteTable = {
  "GET /": page,
  [`GET ${DRIVER_PATH}`]: driver,
  // A driver's or probe page's report of a step: the request log is the record.
  "GET /probe/:step": () => ({ status: 200, contentType: "application/json", body: "{}" }),
  "GET /index.html": page,
  "GET /assets/:name": asset,
};
