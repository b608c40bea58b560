// The process, token and health contract and the serving of the web UI, against the built launcher.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { checkArguments, checkEnvironment } from "../src/contract.js";
import { parseKnobs } from "../src/knobs.js";
import { sha256, uuidV7 } from "../src/session.js";
import { eventually, get, start, tokenOf } from "./launch.js";

test("a well-behaved start answers the health contract to the token and 401 to anything else", async () => {
  const core = start();
  const token = await eventually(() => tokenOf(core.root));
  assert.match(token, /^[A-Za-z0-9_-]{43,128}$/);
  assert.equal(statSync(join(core.root, "cache", "api-session.token")).mode & 0o777, 0o600);

  const healthy = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  assert.equal(healthy.status, 200);
  assert.match(String(healthy.headers["content-type"]), /^application\/json/);
  const body = JSON.parse(healthy.body);
  assert.equal(body.status, "ok");
  assert.equal(body.scope, "loopback_only");
  assert.equal(body.session_auth, "required");
  assert.ok(typeof body.workspace_id === "string" && body.workspace_id.length > 0);
  assert.match(body.runtime_instance_id, /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(healthy.headers["transfer-encoding"], undefined);
  assert.equal(healthy.headers.connection, "close");

  const refused: Record<string, string>[] = [{}, { "x-vornai-session": token.slice(1) + "A" }, { cookie: "vornai_local_session=guess" }];
  for (const headers of refused)
    assert.equal((await get("/api/v1/health", headers)).status, 401, JSON.stringify(headers));

  // The page's first health call with the token opens a session held in an HttpOnly, SameSite=Strict cookie.
  const first = await get("/api/v1/health", { "x-vornai-session": token });
  const cookie = String(first.headers["set-cookie"]);
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  const later = await get("/api/v1/health", { cookie: cookie.split(";")[0] ?? "" });
  assert.equal(later.status, 200);

  const page = await get("/");
  assert.equal(page.status, 200);
  assert.match(String(page.headers["content-type"]), /^text\/html/);
  assert.match(page.body.toLowerCase(), /<html/);
  assert.equal(page.headers["cache-control"], "no-store");

  const report = readFileSync(join(core.home, "program", "local-core-report.json"), "utf8");
  assert.ok(!report.includes(token), "the report never holds the token");
  const parsed = JSON.parse(report);
  assert.deepEqual(parsed.token_sha256, [sha256(token)]);
  assert.equal(parsed.arguments[6], core.root);
  assert.equal(Object.keys(parsed.environment).length, 10);
  assert.equal(parsed.working_directory, join(core.home, "program"));
  assert.ok(parsed.requests.some((r: { path: string; status: number }) => r.path === "/" && r.status === 200));
});

test("with the starting knob the first answer is 503 starting, then the contract", async () => {
  const core = start({ starting_ms: 400 });
  const token = await eventually(() => tokenOf(core.root));
  const first = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  assert.equal(first.status, 503);
  assert.match(String(first.headers["content-type"]), /^application\/json/);
  assert.deepEqual(JSON.parse(first.body), { status: "starting" });
  const ready = await eventually(async () => {
    const reply = await get("/api/v1/health", { "x-vornai-session": token });
    return reply.status === 200 ? reply : undefined;
  });
  assert.equal(JSON.parse(ready.body).status, "ok");
});

test("a host fault in the environment or the arguments ends the start with a line naming it", async () => {
  for (const variable of ["TEMP", "VORNAI_NATIVE_ASCII_TEMP"]) {
    const core = start(undefined, variable);
    assert.notEqual(await core.exited, 0);
    assert.match(core.stderr(), new RegExp(`missing environment variable ${variable}`));
    assert.ok(!existsSync(join(core.root, "cache", "api-session.token")));
  }
});

test("the end of standard input does not stop it", async () => {
  const core = start();
  const token = await eventually(() => tokenOf(core.root));
  core.child.stdin?.end();
  await new Promise((resolve) => setTimeout(resolve, 200));
  const reply = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  assert.equal(reply.status, 200);
  assert.equal(core.child.exitCode, null);
});

test("knobs: early exit, exit 0 leaving a serving child, never listening, bad token", async () => {
  const early = start({ exit_after_ms: 50, exit_code: 7 });
  assert.equal(await early.exited, 7);

  const leaving = start({ exit_leaving_child: true });
  assert.equal(await leaving.exited, 0);
  const token = await eventually(() => tokenOf(leaving.root));
  const reply = await eventually(() => get("/api/v1/health", { "x-vornai-session": token }));
  assert.equal(reply.status, 200);
  const child = JSON.parse(readFileSync(join(leaving.home, "program", "local-core-report.json"), "utf8")).pid;
  process.kill(child, "SIGKILL");
  await eventually(async () => ((await get("/").catch(() => undefined)) === undefined ? true : undefined));

  const silent = start({ never_listen: true, token: "short" });
  assert.equal(await eventually(() => tokenOf(silent.root)), "short");
  await new Promise((resolve) => setTimeout(resolve, 200));
  await assert.rejects(get("/"));
});

test("an empty cache_control knob sends no Cache-Control header, so a cache may keep the page", async () => {
  start({ cache_control: "" });
  const page = await eventually(() => get("/"));
  assert.equal(page.status, 200);
  assert.equal(page.headers["cache-control"], undefined);
});

test("argument, environment and knob checks name the first mismatch", () => {
  const root = mkdtempSync(join(tmpdir(), "local-core-unit-"));
  const good = ["serve", "--host", "127.0.0.1", "--port", "8765", "--data-dir", root, "--managed-asr-pack", "/pack"];
  const cases: Array<[string[], RegExp | null]> = [
    [good, null],
    [good.slice(0, 8), /expected 9 arguments/],
    [good.map((a) => (a === "8765" ? "8766" : a)), /argument 5 is "8766"/],
    [good.map((a) => (a === root ? "relative" : a)), /--data-dir/],
  ];
  for (const [args, problem] of cases) {
    const checked = checkArguments(args);
    if (problem === null) assert.ok(checked.ok);
    else assert.match(checked.ok ? "" : checked.problem, problem);
  }
  const cache = join(root, "cache");
  const env = {
    PYTHONUTF8: "1", PYTHONNOUSERSITE: "1", PYTHONDONTWRITEBYTECODE: "1", TEMP: cache, TMP: cache, TMPDIR: cache,
    SYSTEMROOT: "/", USERPROFILE: root, LOCALAPPDATA: root, VORNAI_NATIVE_ASCII_TEMP: root,
  };
  assert.equal(checkEnvironment(env, root), null);
  assert.match(checkEnvironment({ ...env, PATH: "/bin" }, root) ?? "", /unexpected environment variable PATH/);
  assert.match(checkEnvironment({ ...env, TMP: root }, root) ?? "", /TMP is/);
  assert.match(checkEnvironment({ ...env, VORNAI_NATIVE_ASCII_TEMP: "/tmp/é" }, root) ?? "", /ASCII/);
  assert.throws(() => parseKnobs('{"starting_msec": 5}'), /unknown knob starting_msec/);
  assert.throws(() => parseKnobs('{"starting_ms": "5"}'), /wrong type/);
  assert.equal(parseKnobs('{"starting_ms": 5}').starting_ms, 5);
  assert.throws(() => parseKnobs('{"listen_port": 8766}'), /needs lenient/);
  assert.throws(() => parseKnobs('{"lenient": true, "listen_port": 70000}'), /port number/);
  assert.equal(parseKnobs('{"lenient": true, "listen_port": 8766}').listen_port, 8766);
  assert.throws(() => parseKnobs('{"faults": {}}'), /knob faults: the fault rules must be a list/);
  assert.throws(() => parseKnobs('{"faults": [{"method": "POST", "path": "/x", "kind": "hold"}]}'), /knob faults: rule 0 has an unknown kind/);
  assert.equal(parseKnobs('{"faults": [{"method": "POST", "path": "/x", "kind": "delay", "delay_ms": 5}]}').faults[0]?.delay_ms, 5);
  assert.match(uuidV7(0x0123456789ab), /^01234567-89ab-7/);
  rmSync(root, { recursive: true, force: true });
});

test("serves the built web UI beside it with the page policy, and no path outside its assets", async () => {
  const core = start();
  const web = join(core.home, "program", "web");
  mkdirSync(join(web, "assets"), { recursive: true });
  writeFileSync(join(web, "index.html"), "<!doctype html><html><script type=\"module\" src=\"/assets/index-a.js\"></script></html>");
  writeFileSync(join(web, "assets", "index-a.js"), "console.log(1);");
  writeFileSync(join(core.home, "secret.txt"), "outside");
  await eventually(() => tokenOf(core.root));
  const page = await eventually(() => get("/"));
  assert.equal(
    page.headers["content-security-policy"],
    "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:8765; media-src 'self' " +
      "http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src 'self'; frame-src 'none'; object-src 'none'; " +
      "base-uri 'none'; form-action 'self'",
  );
  assert.match(page.body, /index-a\.js/);
  const script = await get("/assets/index-a.js");
  assert.equal(script.status, 200);
  assert.match(String(script.headers["content-type"]), /^text\/javascript/);
  for (const path of ["/assets/../../secret.txt", "/assets/%2e%2e/%2e%2e/secret.txt", "/assets/missing.js", "/assets/.hidden.js"])
    assert.equal((await get(path)).status, 404, path);
});
