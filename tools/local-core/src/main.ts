// The stand-in local core. Its launcher runs: node main.js <launcher path> <the host's arguments...>; the knobs
// file is read and the report written in the launcher's folder.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { checkArguments, checkEnvironment, HOST } from "./contract.js";
import { Fixtures, loadFixtures } from "./fixtures.js";
import { Knobs, KNOBS_FILE, loadKnobs } from "./knobs.js";
import { holdRecordingLock } from "./recording-lock.js";
import { ReportWriter } from "./report.js";
import { startServer } from "./server.js";
import { newToken, Sessions, sha256, uuidV7, writeTokenFile } from "./session.js";
import type { Store } from "./store.js";
import { FIXTURE_SETS } from "../fixtures/sets.js";
import { readStateFile, STATE_FILE, writeStateFile, type WorkspaceState } from "./workspace-state.js";

// Marks the second process of the "exit leaving a child" knob; it is removed before anything looks at the
// environment, so the report shows what the host gave.
const LEFT_CHILD_MARK = "VORNAI_STAND_IN_LEFT_CHILD";

function die(message: string, code = 2): never {
  process.stderr.write(`vornai-local-core: ${message}\n`);
  process.exit(code);
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function main(): Promise<void> {
  const [launcher, ...args] = process.argv.slice(2);
  if (launcher === undefined) die("started without its launcher");
  const home = dirname(launcher);
  const leftChild = process.env[LEFT_CHILD_MARK] === "1";
  delete process.env[LEFT_CHILD_MARK];
  const environment = { ...process.env } as Record<string, string>;

  let knobs: Knobs;
  try {
    knobs = loadKnobs(join(home, KNOBS_FILE));
  } catch (error) {
    die(`bad ${KNOBS_FILE}: ${(error as Error).message}`);
  }
  const checked = checkArguments(args);
  if (!checked.ok && !knobs.lenient) die(checked.problem);
  const dataRoot = checked.ok ? checked.launch.dataRoot : (args[6] ?? process.cwd());
  if (!knobs.lenient) {
    const problem = checkEnvironment(environment, dataRoot);
    if (problem !== null) die(problem);
  }

  let fixtures = new Fixtures();
  if (knobs.state_file !== null) {
    try {
      fixtures = loadFixtures(resolve(home, knobs.state_file));
    } catch (error) {
      die(`bad state file ${JSON.stringify(knobs.state_file)}: ${(error as Error).message}`);
    }
  }

  // A kept state wins over the named set, so a restart of the program finds what the pages changed.
  const statePath = join(home, STATE_FILE);
  let state: WorkspaceState;
  try {
    state = (knobs.persist_state ? readStateFile(statePath) : null) ?? (FIXTURE_SETS[knobs.fixture] ?? FIXTURE_SETS.empty!)();
  } catch (error) {
    die(`bad ${STATE_FILE}: ${(error as Error).message}`);
  }

  if (knobs.exit_leaving_child && !leftChild) {
    const child = spawn(process.execPath, [fileURLToPath(import.meta.url), launcher, ...args], {
      env: { ...environment, [LEFT_CHILD_MARK]: "1" },
      stdio: "ignore",
      detached: true,
    });
    child.unref();
    process.exit(0);
  }

  const report = new ReportWriter(home, {
    pid: process.pid,
    arguments: args,
    environment,
    working_directory: process.cwd(),
  });
  report.save();

  await sleep(knobs.start_delay_ms);
  // Held before the token exists, so whoever finds the core ready also finds the recording running.
  if (knobs.recording_lock !== null) {
    try {
      report.report.recording_lock = (await holdRecordingLock(dataRoot, knobs.recording_lock)).path;
    } catch (error) {
      die(`cannot hold the recording lock: ${(error as Error).message}`);
    }
    report.save();
  }
  if (knobs.exit_after_ms !== null) setTimeout(() => process.exit(knobs.exit_code), knobs.exit_after_ms);

  const cache = join(dataRoot, "cache");
  const sessions = new Sessions(knobs.token ?? newToken());
  const writeToken = async () => {
    await sleep(knobs.token_delay_ms);
    mkdirSync(cache, { recursive: true });
    writeTokenFile(cache, sessions.currentToken + knobs.token_trailer);
    report.report.token_sha256.push(sha256(sessions.currentToken));
    report.report.token_written_at_ms ??= Date.now();
    report.save();
    if (knobs.rewrite_token_after_ms !== null) {
      setTimeout(() => {
        sessions.replaceToken(newToken());
        writeTokenFile(cache, sessions.currentToken + knobs.token_trailer);
        report.report.token_sha256.push(sha256(sessions.currentToken));
        report.save();
      }, knobs.rewrite_token_after_ms);
    }
  };
  const store: Store = {
    knobs,
    sessions,
    report,
    fixtures,
    state,
    changed: () => {
      if (knobs.persist_state) writeStateFile(statePath, store.state);
    },
    violations: [],
    faults: knobs.faults.map((rule) => ({ ...rule })),
    runtimeInstanceId: uuidV7(),
    recordings: new Map(),
    listeningSince: 0,
    webFolder: join(home, "web"),
    importFolder: join(dataRoot, "imports"),
  };
  if (knobs.rewrite_token_on_health) {
    // Only the file changes: the host's second read then differs from the token it was answered for.
    store.afterHealthy = () => writeTokenFile(cache, newToken() + knobs.token_trailer);
  }
  const listen = async () => {
    await sleep(knobs.listener_delay_ms);
    if (knobs.never_listen) return;
    store.listeningSince = Date.now();
    try {
      await startServer(store, HOST, knobs.listen_port);
    } catch (error) {
      die(`cannot listen on ${HOST}:${knobs.listen_port}: ${(error as Error).message}`, 3);
    }
    report.report.listening = true;
    report.report.listening_at_ms = Date.now();
    report.save();
  };
  if (knobs.order === "token_first") {
    await writeToken();
    await listen();
  } else {
    await listen();
    await writeToken();
  }
  // Runs until killed; the end of standard input is not a reason to stop.
  setInterval(() => undefined, 1 << 30);
}

void main();
