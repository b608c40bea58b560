// Waits until the stand-in's report (local-core-report.json) logs what a script test waits for, and prints it:
//   node await-report.js REPORT SECONDS probe PREFIX [GIVE_UP]   the first probe whose text starts with PREFIX: its
//                                                                 rest; exit 3 with the rest of a GIVE_UP probe
//   node await-report.js REPORT SECONDS probe-at PREFIX          that probe's at_ms
//   node await-report.js REPORT SECONDS request PATH             a request of PATH answered 200: its at_ms
//   node await-report.js REPORT SECONDS event SESSION STATES     the first "event:" probe of SESSION in a state
//                                                                 matching the alternatives STATES (a|b): its JSON
//   node await-report.js FILE SECONDS value FUNCTION [ARG...]    the first value that FUNCTION (JavaScript source of
//                                                                 a function of FILE's JSON and the ARGs) gives other
//                                                                 than undefined, null and false; FILE may be any
//                                                                 JSON file or an http:// address answering JSON
// A probe is a request of "/probe/<text, URI-encoded>". SECONDS 0 looks once. Exit 1 when the time runs out.
// One node process polls the report for the whole wait: a node start for every poll kept a core busy beside the
// program under test.
const fs = require("fs");

const [report, seconds, kind, ...args] = process.argv.slice(2);

const probes = (requests) =>
  requests.filter((q) => q.path.startsWith("/probe/")).map((q) => ({ text: decodeURIComponent(q.path.slice(7)), q }));

const matchers = {
  probe: ([prefix, giveUp]) => ({ requests }) => {
    const all = probes(requests);
    const hit = all.find((p) => p.text.startsWith(prefix));
    if (hit) return [0, hit.text.slice(prefix.length)];
    const gaveUp = giveUp === undefined ? undefined : all.find((p) => p.text.startsWith(giveUp));
    return gaveUp && [3, gaveUp.text.slice(giveUp.length)];
  },
  "probe-at": ([prefix]) => ({ requests }) => {
    const hit = probes(requests).find((p) => p.text.startsWith(prefix));
    return hit && [0, hit.q.at_ms];
  },
  request: ([path]) => ({ requests }) => {
    const hit = requests.find((q) => q.path === path && q.status === 200);
    return hit && [0, hit.at_ms];
  },
  event: ([session, states]) => {
    const state = new RegExp("^(" + states + ")$");
    return ({ requests }) => {
      for (const { text } of probes(requests)) {
        if (!text.startsWith("event:")) continue;
        const event = JSON.parse(text.slice(6).replace(/^[0-9]*:/, ""));
        if (event.sessionId === session && state.test(event.state)) return [0, JSON.stringify(event)];
      }
    };
  },
  value: ([source, ...values]) => {
    const given = eval(`(${source})`);
    return (document) => {
      const found = given(document, ...values);
      return found !== undefined && found !== null && found !== false && [0, found];
    };
  },
};

if (!(kind in matchers) || Number.isNaN(Number(seconds))) {
  console.error("usage: await-report.js REPORT SECONDS probe|probe-at|request|event|value ARG...");
  process.exit(2);
}
const match = matchers[kind](args);
const end = Date.now() + Number(seconds) * 1000;
const read = report.startsWith("http://")
  ? async () => (await fetch(report, { signal: AbortSignal.timeout(5000) })).json()
  : async () => JSON.parse(fs.readFileSync(report, "utf8"));
const look = async () => {
  let found;
  try {
    found = match(await read());
  } catch {}  // a report not written yet, or being replaced; an address not answering yet
  if (found) {
    console.log(String(found[1]));
    process.exit(found[0]);
  }
  if (Date.now() >= end) process.exit(1);
  setTimeout(look, 100);
};
look();
