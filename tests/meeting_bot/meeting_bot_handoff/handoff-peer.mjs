// A raw-socket client of the meeting draft handoff on 127.0.0.1:18765, checking its HTTP rules byte for byte:
//   node handoff-peer.mjs --report LOCAL-CORE-REPORT [--expiry]
// The page of the real program reports its steps as "/probe/<text>" requests in the local core's report; the code
// comes from there. Only node's built-in net module talks to the handoff.
import net from "node:net";
import fs from "node:fs";

const args = process.argv.slice(2);
const reportPath = args[args.indexOf("--report") + 1];
const expiry = args.includes("--expiry");
const HOST = "127.0.0.1";
const PORT = 18765;
const PATH = "/v1/meeting-bot/handoff";
const APP = "https://app.vornai.localhost";
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let failures = 0;
let passes = 0;
const check = (ok, name, detail) => {
  if (ok) { passes++; console.log(`ok ${name}`); }
  else { failures++; console.log(`FAILED ${name}: ${detail}`); }
};

// The page's report with the given prefix, without it; waits up to the given time.
async function probe(prefix, ms = 40000) {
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
// Result: { refused, answer (null when closed without a byte), closedAfterMs, status, headers, body }.
function exchange(pieces, { pauseMs = 0, limitMs = 5000 } = {}) {
  return new Promise((resolve) => {
    const started = Date.now();
    const chunks = [];
    let done = false;
    const socket = net.connect({ host: HOST, port: PORT });
    const finish = (extra) => {
      if (done) return;
      done = true;
      clearTimeout(guard);
      socket.destroy();
      const raw = Buffer.concat(chunks).toString("latin1");
      const result = { refused: false, answer: raw.length ? raw : null, closedAfterMs: Date.now() - started, ...extra };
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
      for (const piece of pieces) {
        if (done) return;
        if (pauseMs) await sleep(pauseMs);
        if (done) return;
        socket.write(Buffer.from(piece, "latin1"));
      }
    });
  });
}

const draft = (fields = {}) => JSON.stringify({
  schemaVersion: 1, requestId: "0190a5e0-1234-7abc-8def-0123456789ab", service: "google_meet",
  meetingUrl: "https://meet.google.com/abc-defg-hij", ...fields });
// A request head; `headers` are [name, value] pairs, null values left out.
function request({ method = "POST", target = PATH, version = "HTTP/1.1", headers, body = "" }) {
  const lines = [`${method} ${target} ${version}`];
  for (const [name, value] of headers) if (value !== null) lines.push(`${name}: ${value}`);
  return lines.join("\r\n") + "\r\n\r\n" + body;
}
function post(code, { body = draft(), extra = [], replace = {}, ...rest } = {}) {
  const base = { Host: "127.0.0.1:18765", Origin: APP, Authorization: `Bearer ${code}`,
    "Content-Type": "application/json", "Content-Length": String(Buffer.byteLength(body)) };
  const merged = { ...base, ...replace };
  return request({ headers: [...Object.entries(merged), ...extra], body, ...rest });
}
const CORS = [`Access-Control-Allow-Origin: ${APP}`, "Vary: Origin", "Access-Control-Allow-Methods: POST",
  "Access-Control-Allow-Headers: Authorization, Content-Type", "Access-Control-Allow-Private-Network: true"];
const hasCors = (r) => CORS.every((line) => r.headers.includes(line));
const hasNoCors = (r) => !r.headers.some((line) => line.toLowerCase().startsWith("access-control-"));
async function expectStatus(name, bytes, status, { cors = false, ...options } = {}) {
  const r = await exchange([bytes], options);
  if (r.status !== status) { check(false, name, `status ${r.status}, answer ${JSON.stringify(r.answer)}`); return r; }
  const corsOk = cors ? hasCors(r) : hasNoCors(r);
  check(corsOk, name, `CORS lines wrong: ${JSON.stringify(r.headers)}`);
  return r;
}
const acceptedBody = '{"schemaVersion":1,"accepted":true}';

async function rules(code) {
  const origin = APP;
  // Request line and headers.
  await expectStatus("another path is 400", post(code, { target: "/other", method: "GET" }), 400);
  await expectStatus("GET on the path is 405", post(code, { method: "GET" }), 405);
  await expectStatus("a query is 400", post(code, { target: PATH + "?a=1" }), 400);
  await expectStatus("HTTP/1.0 is 400", post(code, { version: "HTTP/1.0" }), 400);
  await expectStatus("Host localhost is 403", post(code, { replace: { Host: "localhost:18765" } }), 403);
  await expectStatus("no Origin is 403", post(code, { replace: { Origin: null } }), 403);
  await expectStatus("a repeated header is 400", post(code, { extra: [["origin", origin]] }), 400);
  await expectStatus("a tab in a value is 400", post(code, { extra: [["X-Note", "a\tb"]] }), 400);
  // Length, type and token.
  {
    const head = post(code, { replace: { "Content-Length": "8193" }, body: "" });
    await expectStatus("Content-Length 8,193 is 413 before any body", head, 413);
  }
  await expectStatus("Content-Length 0 with a valid token is 400", post(code, { body: "" }), 400, { cors: true });
  await expectStatus("a charset on Content-Type is 415",
    post(code, { replace: { "Content-Type": "application/json; charset=utf-8" } }), 415);
  await expectStatus("lower-case bearer is 401", post(code, { replace: { Authorization: `bearer ${code}` } }), 401,
    { cors: true });
  await expectStatus("a 31-character token is 401", post(code.slice(0, 31)), 401, { cors: true });
  await expectStatus("a 33-character token is 401", post(code + "0"), 401, { cors: true });
  // Body.
  await expectStatus("schemaVersion 2 is 422", post(code, { body: draft({ schemaVersion: 2 }) }), 422, { cors: true });
  await expectStatus("a requestId without hyphens is 422",
    post(code, { body: draft({ requestId: "0190a5e012347abc8def0123456789ab" }) }), 422, { cors: true });
  await expectStatus("schemaVersion 300 is 400", post(code, { body: draft({ schemaVersion: 300 }) }), 400,
    { cors: true });
  await expectStatus("an extra key is 400", post(code, { body: draft({ extra: 1 }) }), 400, { cors: true });
  // Preflight.
  const preflight = (requested) => request({ method: "OPTIONS", headers: [["Host", "127.0.0.1:18765"],
    ["Origin", origin], ["Access-Control-Request-Method", "POST"], ["Access-Control-Request-Headers", requested]] });
  await expectStatus("an allowed preflight is 204", preflight("Authorization, content-type"), 204, { cors: true });
  await expectStatus("a trailing comma in the preflight is 403", preflight("authorization, content-type,"), 403);
  // Silence: closed without an answer, not before the read timeout or the exchange deadline.
  {
    const r = await exchange([]);
    check(r.answer === null && !r.timedOut && r.closedAfterMs >= 140 && r.closedAfterMs < 3000,
      "a silent client is closed after 150 ms without an answer", JSON.stringify(r));
  }
  {
    // One byte every 50 ms keeps every read within its 150 ms; the request never completes. A loaded machine can
    // hold this client past 150 ms once, which the server rightly cuts as silence: only such an early close is
    // tried again. An endpoint without the 750 ms bound stays open to the limit every time.
    const bytes = post(code).split("");
    let r;
    for (let attempt = 0; attempt < 3; attempt++) {
      r = await exchange(bytes, { pauseMs: 50, limitMs: 6000 });
      if (r.answer !== null || r.timedOut || r.closedAfterMs >= 740) break;
    }
    check(r.answer === null && !r.timedOut && r.closedAfterMs >= 740 && r.closedAfterMs < 3000,
      "a slow client is closed after 750 ms without an answer", JSON.stringify(r));
  }
}

async function main() {
  const ticket = JSON.parse(await probe("code:"));
  check(/^[0-9a-f]{32}$/.test(ticket.code), "the code is 32 lower-case hex digits", ticket.code);
  if (expiry) {
    // The request is dribbled in 100 ms pieces so that its last piece arrives just after the deadline.
    const bytes = post(ticket.code);
    const pieces = [];
    for (let i = 0; i < 6; i++) pieces.push(bytes.slice(Math.floor(i * bytes.length / 6), Math.floor((i + 1) * bytes.length / 6)));
    const startAt = ticket.expiresAtMs - 450;
    while (Date.now() < startAt) await sleep(Math.min(1000, startAt - Date.now()));
    const r = await exchange(pieces, { pauseMs: 100 });
    check(r.status === 410 && hasCors(r), "a request completed after the deadline is 410 with CORS",
      JSON.stringify(r));
    let refused = false;
    for (let i = 0; i < 40 && !refused; i++) { refused = (await exchange([])).refused; if (!refused) await sleep(50); }
    check(refused, "connecting is refused after the deadline", "still accepting");
    const closed = await probe("closed:", 10000);
    check(closed === '{"accepted":false,"enabled":false,"expiresAtMs":null,"pending":false,"schemaVersion":1}',
      "the status shows closed", closed);
  } else {
    await rules(ticket.code);
    const first = await exchange([post(ticket.code)]);
    check(first.status === 202 && hasCors(first) && first.body === acceptedBody, "a valid draft is 202",
      JSON.stringify(first));
    // The page sees it pending and starts a second handoff.
    const second = JSON.parse(await probe("second:"));
    const old = await exchange([post(ticket.code)]);
    check(old.status === 401, "the first handoff's code is refused after a second start", JSON.stringify(old));
    const status = JSON.parse(await probe("status:"));
    check(status.enabled && !status.pending && !status.accepted, "the second handoff has no pending draft",
      JSON.stringify(status));
    check((await probe("take:")) === "null", "the first handoff's draft is gone", "a draft was taken");
    const again = await exchange([post(second.code)]);
    check(again.status === 202, "the second code takes a draft", JSON.stringify(again));
  }
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
}
main().catch((error) => { console.log(`FAILED ${error.message}`); process.exit(1); });
