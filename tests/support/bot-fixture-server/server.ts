// The bot tests' HTTPS server: answers on 127.0.0.1:443 and [::1]:443 with the harness's leaf certificate, routes
// by Host and path, and logs one JSON line per request. Usage:
//   node server.js CERT KEY LOG PAGES
// PAGES/<host><path>.html is served when it exists (a path ending in "/" reads ".../index.html"); any other page of
// a test host is a small page that names its host and path. Hosts outside "*.vornai.localhost" get 421.
// PAGES/_fixture/<name>.js answers "/_fixture/<name>.js" on every test host (the pages' shared scripts), and a
// Zoom "/j/<id>" link is sent on to "/wc/<id>/join" with its query, as the provider's own server does. A page's
// `<script src="/_fixture/<name>.js"></script>` is served with that script inline: a page that the bot's probe sees
// loaded has run it, and its loading waits for no second request, which would widen the time a probe finds it
// still loading.
import type { IncomingMessage, ServerResponse } from "node:http";
import { createServer } from "node:https";
import { appendFileSync, existsSync, readFileSync } from "node:fs";
import { join, normalize } from "node:path";

const [certFile, keyFile, logFile, pagesRoot] = process.argv.slice(2);
if (!certFile || !keyFile || !logFile || !pagesRoot) {
  process.stderr.write("usage: server.js CERT KEY LOG PAGES\n");
  process.exit(2);
}

function log(entry: Record<string, unknown>): void {
  appendFileSync(logFile as string, JSON.stringify({ time: Date.now(), ...entry }) + "\n");
}

function pageFile(host: string, path: string): string | undefined {
  const relative = normalize(host + (path.endsWith("/") ? path + "index.html" : path + ".html"));
  if (relative.startsWith("..") || relative.includes("\0")) return undefined;
  const file = join(pagesRoot as string, relative);
  return existsSync(file) ? file : undefined;
}

function withSharedScriptsInline(page: string): string {
  return page.replace(/<script src="\/_fixture\/([a-z0-9-]+\.js)"><\/script>/g, (tag, name: string) => {
    const script = join(pagesRoot as string, "_fixture", name);
    return existsSync(script) ? `<script>${readFileSync(script, "utf8")}</script>` : tag;
  });
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function answer(request: IncomingMessage, response: ServerResponse): void {
  const host = (request.headers.host ?? "").replace(/:443$/, "");
  const url = new URL(request.url ?? "/", "https://placeholder.invalid");
  log({ method: request.method, host, path: url.pathname, query: url.search });
  if (!host.endsWith(".vornai.localhost")) {
    response.writeHead(421, { "content-type": "text/plain" }).end("unknown host\n");
    return;
  }
  const zoomLink = /^\/j\/([0-9]+)$/.exec(url.pathname);
  if (zoomLink && /^(.+\.)?zoom\.vornai\.localhost$/.test(host)) {
    response.writeHead(302, { location: `/wc/${zoomLink[1]}/join${url.search}`, "cache-control": "no-store" }).end();
    return;
  }
  const shared = /^\/_fixture\/([a-z0-9-]+\.js)$/.exec(url.pathname);
  if (shared) {
    const script = join(pagesRoot as string, "_fixture", shared[1] as string);
    if (existsSync(script)) {
      response.writeHead(200, { "content-type": "text/javascript", "cache-control": "no-store" }).end(readFileSync(script));
      return;
    }
  }
  const file = pageFile(host, url.pathname);
  const body = file
    ? withSharedScriptsInline(readFileSync(file, "utf8"))
    : `<!doctype html><title>${escapeHtml(host + url.pathname)}</title><p>${escapeHtml(host + url.pathname)}</p>`;
  response.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" }).end(body);
}

const options = { cert: readFileSync(certFile), key: readFileSync(keyFile) };
let listening = 0;
for (const address of ["127.0.0.1", "::1"]) {
  createServer(options, answer).listen(443, address, () => {
    listening += 1;
    if (listening === 2) log({ ready: true });
  });
}
