// A raw-socket client of the meeting draft handoff on 127.0.0.1:18765 and a reader of the page's report, shared by
// the handoff's suites of the real program. Only node's built-in net module talks to the handoff.
import net from "node:net";
import fs from "node:fs";

export const HOST = "127.0.0.1";
export const PORT = 18765;
export const PATH = "/v1/meeting-bot/handoff";
export const APP = "https://app.vornai.localhost";
export const CLOSED_STATUS = '{"schemaVersion":1,"enabled":false,"expiresAtMs":null,"pending":false,"accepted":false}';
export const ACCEPTED_BODY = '{"schemaVersion":1,"accepted":true}';
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's report (the local core's request log) with the given "/probe/" prefix, without it; waits up to `ms`.
export async function probe(reportPath, prefix, ms = 40000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const report = JSON.parse(fs.readFileSync(reportPath, "utf8"));
      const hit = report.requests.map((q) => q.path).filter((p) => p.startsWith("/probe/"))
        .map((p) => decodeURIComponent(p.slice(7))).find((t) => t.startsWith(prefix));
      if (hit !== undefined) return hit.slice(prefix.length);
    } catch { /* the report is written while we read it */ }
    await sleep(100);
  }
  throw new Error(`the page never reported "${prefix}"`);
}

// One connection: sends each piece after its pause and gathers what comes back until the peer closes.
// `onConnect` gets the socket once connected. Result: { refused, answer (null when closed without a byte),
// connectedAfterMs (null when never connected), closedAfterMs, timedOut, error, statusLine, status, headers, body }.
export function exchange(pieces, { pauseMs = 0, limitMs = 5000, onConnect = () => {} } = {}) {
  return new Promise((resolve) => {
    const started = Date.now();
    const chunks = [];
    let done = false;
    let connectedAfterMs = null;
    const socket = net.connect({ host: HOST, port: PORT });
    const finish = (extra) => {
      if (done) return;
      done = true;
      clearTimeout(guard);
      socket.destroy();
      const raw = Buffer.concat(chunks).toString("latin1");
      const result = { refused: false, answer: raw.length ? raw : null, connectedAfterMs,
        closedAfterMs: Date.now() - started, ...extra };
      if (raw.length) {
        const split = raw.indexOf("\r\n\r\n");
        const lines = raw.slice(0, split).split("\r\n");
        result.statusLine = lines[0];
        result.status = Number(lines[0].split(" ")[1]);
        result.headers = lines.slice(1);
        result.body = raw.slice(split + 4);
      }
      resolve(result);
    };
    const guard = setTimeout(() => finish({ timedOut: true }), limitMs);
    socket.on("data", (data) => chunks.push(data));
    socket.on("end", () => finish({}));
    socket.on("close", () => finish({}));
    socket.on("error", (error) => finish({ refused: error.code === "ECONNREFUSED", error: error.code }));
    socket.on("connect", async () => {
      connectedAfterMs = Date.now() - started;
      onConnect(socket);
      for (const piece of pieces) {
        if (done) return;
        if (pauseMs) await sleep(pauseMs);
        if (done) return;
        socket.write(Buffer.from(piece, "latin1"));
      }
    });
  });
}

export const draft = (fields = {}) => JSON.stringify({
  schemaVersion: 1, requestId: "0190a5e0-1234-7abc-8def-0123456789ab", service: "google_meet",
  meetingUrl: "https://meet.google.com/abc-defg-hij", ...fields });
// A request head; `headers` are [name, value] pairs, null values left out.
export function request({ method = "POST", target = PATH, version = "HTTP/1.1", headers, body = "" }) {
  const lines = [`${method} ${target} ${version}`];
  for (const [name, value] of headers) if (value !== null) lines.push(`${name}: ${value}`);
  return lines.join("\r\n") + "\r\n\r\n" + body;
}
export function post(code, { body = draft(), extra = [], replace = {}, ...rest } = {}) {
  const base = { Host: "127.0.0.1:18765", Origin: APP, Authorization: `Bearer ${code}`,
    "Content-Type": "application/json", "Content-Length": String(Buffer.byteLength(body)) };
  const merged = { ...base, ...replace };
  return request({ headers: [...Object.entries(merged), ...extra], body, ...rest });
}
const CORS = [`Access-Control-Allow-Origin: ${APP}`, "Vary: Origin", "Access-Control-Allow-Methods: POST",
  "Access-Control-Allow-Headers: Authorization, Content-Type", "Access-Control-Allow-Private-Network: true"];
export const hasCors = (r) => CORS.every((line) => r.headers.includes(line));
export const hasNoCors = (r) => !r.headers.some((line) => line.toLowerCase().startsWith("access-control-"));

// A tally of named checks that prints each and ends the process with the outcome.
export function checks() {
  let failures = 0;
  let passes = 0;
  return {
    check(ok, name, detail) {
      if (ok) { passes++; console.log(`ok ${name}`); }
      else { failures++; console.log(`FAILED ${name}: ${detail}`); }
      return ok;
    },
    finish() {
      console.log(`${passes} passed, ${failures} failed`);
      process.exit(failures ? 1 : 0);
    },
  };
}
