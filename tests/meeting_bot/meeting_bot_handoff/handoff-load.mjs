// The handoff of the real program under load, from raw sockets:
//   node handoff-load.mjs --report LOCAL-CORE-REPORT --pid PROGRAM --steps PAGE-ASSETS [--full]
// The page reports its handoffs in the local core's report (handoff-load.sh); this load writes the page's next step
// as a file into its assets. The program's threads and descriptors are read from /proc; the listener thread's
// accept4, recvfrom and close calls, traced by strace, time each exchange by the server's own clock.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { ACCEPTED_BODY, HOST, PORT, checks, exchange, post, probe as readProbe, sleep } from "./handoff-client.mjs";

const args = process.argv.slice(2);
const option = (name) => args[args.indexOf(name) + 1];
const reportPath = option("--report");
const pid = option("--pid");
const stepsFolder = option("--steps");
const full = args.includes("--full");
const COUNTS = full
  ? { slow: 20, resets: 1000, wrongTokens: 10000, cycles: 200 }
  : { slow: 5, resets: 100, wrongTokens: 1000, cycles: 20 };
const AT_A_TIME = 16;
// The accept queue holds the backlog (16) and one more: a POST behind 15 slow clients is queued at once, so its
// wait is theirs alone and not a refused SYN's second.
const AHEAD = Math.min(COUNTS.slow - 1, 15);
// Slow clients behind the counted ones, still attacking when the page stops the handoff.
const TRAILING = 4;
const THREAD = "meeting-draft-h";
const { check, finish } = checks();
const probe = (prefix, ms) => readProbe(reportPath, prefix, ms);

// Gives the page its next step; written whole before the page can fetch it.
function writeStep(name, text = "") {
  const file = path.join(stepsFolder, name);
  fs.writeFileSync(`${file}.part`, text);
  fs.renameSync(`${file}.part`, `${file}.js`);
}
const handoffThreads = () => fs.readdirSync(`/proc/${pid}/task`).filter((task) => {
  try { return fs.readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim() === THREAD; } catch { return false; }
});
const descriptors = () => fs.readdirSync(`/proc/${pid}/fd`).length;
async function until(condition, ms, what) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`never ${what}`);
    await sleep(20);
  }
}
// Runs `count` calls of `one(i)`, `AT_A_TIME` at once.
async function inParallel(count, one) {
  let next = 0;
  const worker = async () => { while (next < count) await one(next++); };
  await Promise.all(Array.from({ length: AT_A_TIME }, worker));
}
const tally = (map, key) => map.set(key, (map.get(key) ?? 0) + 1);
const outcome = (r) => r.statusLine ?? (r.refused ? "refused" : r.timedOut ? "no end" : `closed (${r.error ?? "end"})`);
// The server closes a connection that stays silent for 150 ms. A loaded machine can stall this process that long
// between connecting and writing (it connects at once on loopback, and writes in the same turn): such an exchange
// was no fault of the server's and is tried again.
let stalls = 0;
const stalled = (r) => r.answer === null && !r.timedOut && r.connectedAfterMs !== null && r.connectedAfterMs >= 150;
async function exchangeOnce(bytes) {
  for (;;) {
    const r = await exchange([bytes]);
    if (!stalled(r)) return r;
    stalls++;
  }
}
// The code with one hex digit changed, a different digit and place for each i.
function wrongToken(code, i) {
  const place = i % code.length;
  const digit = (parseInt(code[place], 16) + 1 + (Math.floor(i / code.length) % 15)) % 16;
  return code.slice(0, place) + digit.toString(16) + code.slice(place + 1);
}

// Slow clients: a head that never ends, one byte every 100 ms, enough for a minute.
const SLOW_BYTES = [..."POST /v1/meeting-bot/handoff HTTP/1.1\r\nHost: 127.0.0.1:18765\r\nX-Slow: " + "a".repeat(600)];
// A connection opened in order: resolves once connected, with the exchange's outcome to come.
async function openInOrder(role, pieces, options) {
  let connected;
  const ready = new Promise((resolve) => { connected = resolve; });
  const client = { role, port: null, connectedAt: null, endedAt: null };
  client.result = exchange(pieces, {
    ...options,
    onConnect: (socket) => { client.port = socket.localPort; client.connectedAt = Date.now(); connected(); },
  }).then((r) => { client.endedAt = Date.now(); return r; });
  await Promise.race([ready, client.result]);
  return client;
}

// The listener thread's exchanges from strace's log, by the server's clock: { port, began, ended } in ms, and
// `silent` when the client had sent nothing for 150 ms when it was cut.
function tracedExchanges(log) {
  const open = new Map();
  const exchanges = [];
  for (const line of fs.readFileSync(log, "utf8").split("\n")) {
    const at = Number(line.split(" ", 1)[0]) * 1000;
    let m;
    if ((m = /accept4\(\d+, \{sa_family=AF_INET, sin_port=htons\((\d+)\).* = (\d+) <[\d.]+>$/.exec(line))) {
      open.set(m[2], { port: Number(m[1]), began: at, lastByte: at });
    } else if ((m = /recvfrom\((\d+), .* = (\d+) <([\d.]+)>$/.exec(line)) && open.has(m[1])) {
      open.get(m[1]).lastByte = at + Number(m[3]) * 1000;
    } else if ((m = /close\((\d+)\)/.exec(line)) && open.has(m[1])) {
      const { port, began, lastByte } = open.get(m[1]);
      exchanges.push({ port, began, ended: at, silent: at - lastByte >= 150 });
      open.delete(m[1]);
    }
  }
  return exchanges;
}

async function slowClients() {
  const ticket = JSON.parse(await probe("attack:"));
  const [tid] = handoffThreads();
  const log = path.join(path.dirname(reportPath), "strace-load.log");
  fs.writeFileSync(log, "");
  const tracer = spawn("strace", ["-qq", "-ttt", "-T", "-e", "trace=accept4,recvfrom,close", "-o", log, "-p", tid], { stdio: "ignore" });
  const traced = new Promise((resolve) => tracer.on("exit", resolve));
  // The thread polls accept4 every 25 ms: its first line shows strace attached.
  await until(() => fs.readFileSync(log, "utf8").includes("accept4("), 10000, "saw strace attach");

  const slowOptions = { pauseMs: 100, limitMs: 60000 };
  const counted = [];
  for (let i = 0; i < AHEAD; i++) counted.push(await openInOrder("slow", SLOW_BYTES, slowOptions));
  const draft = await openInOrder("post", [post(ticket.code)], { limitMs: 30000 });
  for (let i = AHEAD; i < COUNTS.slow; i++) counted.push(await openInOrder("slow", SLOW_BYTES, slowOptions));
  const trailing = [];
  for (let i = 0; i < TRAILING; i++) trailing.push(await openInOrder("trailing", SLOW_BYTES, slowOptions));
  const answer = await draft.result;
  const slowResults = await Promise.all(counted.map((c) => c.result));
  writeStep("stop");
  const stoppedMs = Number(await probe("stopped:"));
  const trailingResults = await Promise.all(trailing.map((c) => c.result));
  const tracerEnded = await Promise.race([traced.then(() => true), sleep(5000).then(() => false)]);
  if (!tracerEnded) { tracer.kill(); await traced; }
  // The page starts its next handoff at once: the traced thread is the one that must be gone.
  const tracedThreadLeft = fs.existsSync(`/proc/${pid}/task/${tid}`);

  const waited = draft.endedAt - draft.connectedAt;
  check(answer.status === 202 && answer.body === ACCEPTED_BODY && waited <= AHEAD * 1000 + 500,
    `a draft queued behind ${AHEAD} slow clients gets 202 within ${AHEAD * 1000 + 500} ms`,
    `${outcome(answer)} after ${waited} ms`);
  const unanswered = slowResults.filter((r) => r.answer !== null || r.timedOut || r.refused);
  check(unanswered.length === 0, `${COUNTS.slow} slow clients are closed without an answer`,
    JSON.stringify(unanswered));
  check(stoppedMs < 1000, "a stop during the attack returns within 1 s", `${stoppedMs} ms`);
  check(tracerEnded && !tracedThreadLeft, "the listener thread has ended after the stop",
    `strace ended: ${tracerEnded}, thread ${tid} left: ${tracedThreadLeft}`);

  const exchanges = tracedExchanges(log);
  console.log(`  the draft waited ${waited} ms, the stop took ${stoppedMs} ms, ${exchanges.length} exchanges traced`);
  const byPort = new Map(exchanges.map((e) => [e.port, e]));
  const served = counted.map((c) => byPort.get(c.port));
  check(served.every(Boolean), `the listener served each of the ${COUNTS.slow} slow clients`,
    `${served.filter(Boolean).length} served; traced ${exchanges.length} exchanges`);
  const slowPorts = new Set([...counted, ...trailing].map((c) => c.port));
  // A loaded machine can hold this load's own timers past 150 ms: the server then rightly closes that client as
  // silent, which its last read shows. Every other slow client must meet the exchange's deadline.
  const slow = exchanges.filter((e) => slowPorts.has(e.port));
  const length = (e) => Math.round(e.ended - e.began);
  const lagged = new Set(slow.filter((e) => e.silent && length(e) < 750));
  const onTime = (ms) => ms >= 750 && ms <= 1000;
  console.log(`  slow exchanges (ms): ${slow.map((e) => `${length(e)}${lagged.has(e) ? " (silent)" : ""}`).join(" ")}`);
  check(lagged.size < slow.length && slow.every((e) => lagged.has(e) || onTime(length(e))),
    "each slow client is cut 750 to 1,000 ms after its exchange began", `${lagged.size} fell silent`);
  const overlapping = exchanges.slice(1).filter((e, i) => e.began < exchanges[i].ended);
  check(overlapping.length === 0, "the exchanges are served one at a time", JSON.stringify(overlapping));
  const cuts = served.filter(Boolean);
  const gaps = cuts.slice(1).map((e, i) => ({ ms: Math.round(e.ended - cuts[i].ended), judged: !lagged.has(e) }));
  console.log(`  gaps between cuts (ms): ${gaps.map((g) => `${g.ms}${g.judged ? "" : " (silent)"}`).join(" ")}`);
  check(gaps.every((g) => !g.judged || onTime(g.ms)), "consecutive slow clients are cut 750 to 1,000 ms apart",
    JSON.stringify(gaps));
  const trailingServed = trailing.filter((c) => byPort.has(c.port)).length;
  const trailingAnswered = trailingResults.filter((r) => r.answer !== null || r.timedOut);
  check(trailingServed < TRAILING && trailingAnswered.length === 0,
    "the stop came while slow clients still waited, and they were closed without an answer",
    `${trailingServed} of ${TRAILING} served; answered or never ended: ${JSON.stringify(trailingAnswered)}`);
}

// One client that connects and resets at once (SO_LINGER 0): "reset", or the error that met it first.
function connectAndReset() {
  return new Promise((resolve) => {
    const socket = net.connect({ host: HOST, port: PORT });
    let connected = false;
    socket.on("connect", () => { connected = true; socket.resetAndDestroy(); });
    socket.on("error", (error) => resolve(error.code));
    socket.on("close", () => resolve(connected ? "reset" : "closed"));
  });
}

async function flood() {
  const { code } = JSON.parse(await probe("flood:"));
  const resets = new Map();
  await inParallel(COUNTS.resets, async () => tally(resets, await connectAndReset()));
  check(resets.get("reset") === COUNTS.resets, `${COUNTS.resets} clients connect and reset`,
    JSON.stringify([...resets]));
  const first = await exchangeOnce(post(code));
  check(first.status === 202 && handoffThreads().length === 1, "after the resets the handoff is open and its code works",
    outcome(first));

  const answers = new Map();
  await inParallel(COUNTS.wrongTokens, async (i) => tally(answers, outcome(await exchangeOnce(post(wrongToken(code, i))))));
  check(answers.get("HTTP/1.1 401 Response") === COUNTS.wrongTokens,
    `${COUNTS.wrongTokens} wrong tokens, ${AT_A_TIME} at a time, get only 401`, JSON.stringify([...answers]));
  const again = await exchangeOnce(post(code));
  check(again.status === 200, "after the wrong tokens the code's same draft gets 200", outcome(again));
  writeStep("flooded");
  const status = JSON.parse(await probe("flood-status:"));
  check(status.enabled && status.pending && status.accepted, "the page sees the draft pending",
    JSON.stringify(status));
}

async function cycles() {
  // Connections keep arriving while the page starts and stops: each that is served leaves the server's side in
  // TIME_WAIT on the port, which the next start must bind past. One that a stop overtakes is answered 410 (the
  // handoff closed during its exchange) or reset with the listener.
  let cycling = true;
  const answers = new Map();
  const arriving = (async () => {
    while (cycling) {
      const r = await exchange([post("0".repeat(32))]);
      tally(answers, stalled(r) ? "stalled" : outcome(r));
      if (r.refused) await sleep(5);
    }
  })();
  writeStep("cycles", String(COUNTS.cycles));
  await probe("first-cycle:");
  const afterFirst = descriptors();
  writeStep("counted");
  const failures = JSON.parse(await probe("cycles:", 180000));
  cycling = false;
  await arriving;
  console.log(`  connections during the cycles: ${JSON.stringify([...answers])}`);
  check(failures.length === 0, `${COUNTS.cycles} start/stop cycles all start`, JSON.stringify(failures));
  const expected = ["HTTP/1.1 401 Response", "HTTP/1.1 410 Response", "refused", "closed (ECONNRESET)", "stalled"];
  const unexpected = [...answers.keys()].filter((key) => !expected.includes(key));
  // Whether any arrives while a handoff is open is the machine's timing: only what they get is judged.
  check(unexpected.length === 0,
    "connections during the cycles are served 401 or 410, or turned away", JSON.stringify([...answers]));
  check(handoffThreads().length === 0, `no ${THREAD} thread remains`, JSON.stringify(handoffThreads()));
  // Another part of the program may hold a descriptor for a moment; a leak of the cycles stays.
  let after = descriptors();
  for (let i = 0; i < 10 && after > afterFirst; i++) { await sleep(250); after = Math.min(after, descriptors()); }
  console.log(`  descriptors: ${afterFirst} after the first cycle, ${after} after all`);
  check(after <= afterFirst, "after the cycles the program holds no more descriptors than after the first",
    `${afterFirst} after the first, ${after} after all`);
}

async function main() {
  console.log(`counts: ${JSON.stringify(COUNTS)}, a draft behind ${AHEAD}, ${TRAILING} trailing`);
  await slowClients();
  await flood();
  await cycles();
  console.log(`  exchanges tried again after this process stalled: ${stalls}`);
  finish();
}
main().catch(async (error) => {
  const refused = await probe("refused:", 200).catch(() => null);
  console.log(`FAILED ${error.message}${refused === null ? "" : `; the page reported: ${refused}`}`);
  process.exit(1);
});
