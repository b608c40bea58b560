// A raw-socket client of the meeting draft handoff on 127.0.0.1:18765, checking its HTTP rules byte for byte:
//   node handoff-peer.mjs --report LOCAL-CORE-REPORT [--expiry]
// The page of the real program reports its steps as "/probe/<text>" requests in the local core's report; the code
// comes from there.
import { APP, ACCEPTED_BODY, CLOSED_STATUS, PATH, checks, draft, exchange, hasCors, hasNoCors, post, probe as readProbe,
  request, sleep } from "./handoff-client.mjs";

const args = process.argv.slice(2);
const reportPath = args[args.indexOf("--report") + 1];
const expiry = args.includes("--expiry");
const { check, finish } = checks();
const probe = (prefix, ms) => readProbe(reportPath, prefix, ms);

async function expectStatus(name, bytes, status, { cors = false, ...options } = {}) {
  const r = await exchange([bytes], options);
  if (r.status !== status) { check(false, name, `status ${r.status}, answer ${JSON.stringify(r.answer)}`); return r; }
  const corsOk = cors ? hasCors(r) : hasNoCors(r);
  check(corsOk, name, `CORS lines wrong: ${JSON.stringify(r.headers)}`);
  return r;
}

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
    // The request is dribbled in ten pieces, the first as soon as connected and then one every 50 ms, so that its
    // last piece arrives just after the deadline. Each gap stays well inside the 150 ms read timeout, since the drill
    // can try only once: with a 100 ms pause even before the first piece, a loaded machine that held this client a
    // while in its connect saw the connection closed as silent, rightly.
    const bytes = post(ticket.code);
    const pieces = [];
    const cut = (i) => Math.floor(i * bytes.length / 10);
    for (let i = 0; i < 10; i++) pieces.push(bytes.slice(cut(i), cut(i + 1)));
    const startAt = ticket.expiresAtMs - 400;
    while (Date.now() < startAt) await sleep(Math.min(1000, startAt - Date.now()));
    const [first, ...rest] = pieces;
    const r = await exchange(rest, { pauseMs: 50, onConnect: (socket) => socket.write(Buffer.from(first, "latin1")) });
    check(r.status === 410 && hasCors(r), "a request completed after the deadline is 410 with CORS",
      JSON.stringify(r));
    let refused = false;
    for (let i = 0; i < 40 && !refused; i++) { refused = (await exchange([])).refused; if (!refused) await sleep(50); }
    check(refused, "connecting is refused after the deadline", "still accepting");
    const closed = await probe("closed:", 10000);
    check(closed === CLOSED_STATUS, "the status shows closed", closed);
  } else {
    await rules(ticket.code);
    const first = await exchange([post(ticket.code)]);
    check(first.status === 202 && hasCors(first) && first.body === ACCEPTED_BODY, "a valid draft is 202",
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
  finish();
}
main().catch((error) => { console.log(`FAILED ${error.message}`); process.exit(1); });
