// The fixture store, its state file and the control endpoints that only a knob file turns on.
import assert from "node:assert/strict";
import { test } from "node:test";
import { parseKnobs } from "../src/knobs.js";
import { eventually, get, reportOf, start, tokenOf } from "./launch.js";

const json = { "content-type": "application/json" };

async function sessionCookie(root: string): Promise<string> {
  const token = await eventually(() => tokenOf(root));
  const opened = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  return String(opened.headers["set-cookie"]).split(";")[0] ?? "";
}

test("without the control knob the control paths are unknown and the API still wants the session", async () => {
  const core = start();
  await eventually(() => tokenOf(core.root));
  await eventually(() => get("/"));
  for (const [method, path] of [["GET", "/__control/requests"], ["GET", "/__control/store"], ["PUT", "/__control/store/notes"]])
    assert.equal((await get(path ?? "", json, method, method === "PUT" ? "{}" : undefined)).status, 404, `${method} ${path}`);
  assert.deepEqual(JSON.parse((await get("/api/v1/anything")).body), { detail: "valid local session capability required" });
  assert.equal((await get("/api/v1/anything")).status, 401);
  assert.equal((await get("/api/v1/anything", { cookie: await sessionCookie(core.root) })).status, 404);
});

test("the store starts from the state file and a control call replaces an entry", async () => {
  const state = JSON.stringify({ notes: [{ id: "n1" }], workspace: { name: "w" } });
  start({ control: true, state_file: "state.json" }, undefined, { "state.json": state });
  const read = await eventually(() => get("/__control/store"));
  assert.deepEqual(JSON.parse(read.body), { notes: [{ id: "n1" }], workspace: { name: "w" } });

  const replaced = await get("/__control/store/notes", json, "PUT", JSON.stringify([]));
  assert.equal(replaced.status, 200);
  assert.deepEqual(JSON.parse((await get("/__control/store")).body), { notes: [], workspace: { name: "w" } });
  // A name is one path segment, percent-decoded.
  await get("/__control/store/a%20b", json, "PUT", "1");
  assert.equal(JSON.parse((await get("/__control/store")).body)["a b"], 1);

  const refused: Array<[Record<string, string>, string]> = [
    [json, "{not json"],
    [{ "content-type": "text/plain" }, "[]"],
    [{}, "[]"],
  ];
  for (const [headers, body] of refused) {
    const reply = await get("/__control/store/notes", headers, "PUT", body);
    assert.equal(reply.status, 400, `${JSON.stringify(headers)} ${body}`);
    assert.equal(JSON.parse(reply.body).detail.code, "invalid_request");
  }
  assert.deepEqual(JSON.parse((await get("/__control/store")).body).notes, [], "a refused body changes nothing");
});

test("the request log holds the pages' requests, not the tests' control calls", async () => {
  const core = start({ control: true });
  await eventually(() => tokenOf(core.root));
  await eventually(() => get("/"));
  await get("/api/v1/health");
  await get("/__control/store");
  const log = JSON.parse((await get("/__control/requests")).body);
  const seen = log.map((r: { method: string; path: string; status: number }) => `${r.method} ${r.path} ${r.status}`);
  assert.ok(seen.includes("GET / 200") && seen.includes("GET /api/v1/health 401"), JSON.stringify(seen));
  assert.ok(!seen.some((line: string) => line.includes("/__control/")), JSON.stringify(seen));
  assert.deepEqual(log, reportOf(core).requests);
});

test("a state file that is missing or not one JSON object stops the start with a line naming it", async () => {
  for (const content of [undefined, "[1, 2]", "{broken"]) {
    const core = start({ state_file: "state.json" }, undefined, content === undefined ? {} : { "state.json": content });
    assert.notEqual(await core.exited, 0, String(content));
    assert.match(core.stderr(), /bad state file "state\.json"/);
  }
});

test("the new knobs are checked like the others", () => {
  const cases: Array<[string, RegExp | null]> = [
    ['{"control": true, "state_file": "s.json", "recording_lock": "rec-1"}', null],
    ['{"control": 1}', /wrong type/],
    ['{"state_file": 5}', /state_file has the wrong type/],
    ['{"recording_lock": 5}', /recording_lock has the wrong type/],
    ['{"recording_lock": "../outside"}', /one session folder/],
    ['{"recording_lock": ".."}', /one session folder/],
    ['{"recording_lock": ""}', /one session folder/],
  ];
  for (const [text, problem] of cases) {
    if (problem === null) assert.equal(parseKnobs(text).recording_lock, "rec-1");
    else assert.throws(() => parseKnobs(text), problem, text);
  }
});

test("a page driver beside the launcher is added to the page as one more module, and its steps are logged", async () => {
  const core = start({ page_driver: "driver.js" }, undefined, { "driver.js": 'fetch("/probe/started");' });
  await eventually(() => tokenOf(core.root));
  const page = await eventually(() => get("/"));
  assert.match(page.body, /<script type="module" src="\/__driver\/page-driver.js"><\/script><\/head>/);
  const script = await get("/__driver/page-driver.js");
  assert.equal(script.body, 'fetch("/probe/started");');
  assert.equal((await get("/probe/started")).status, 200);
  assert.ok(reportOf(core).requests.some((r: { path: string }) => r.path === "/probe/started"));
  assert.throws(() => parseKnobs('{"page_driver": "../x.js"}'), /one script file/);
});
