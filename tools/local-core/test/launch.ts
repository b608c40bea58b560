// Starts the built launcher (LOCAL_CORE_LAUNCHER) as the host would and talks to it; the tests that use it bind
// 127.0.0.1:8765, so they run inside a network namespace of their own (tests/support/in-netns.sh), one at a time.
import { ChildProcess, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach } from "node:test";

export const launcher = process.env.LOCAL_CORE_LAUNCHER ?? "";

export interface Reply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

export function get(path: string, headers: Record<string, string> = {}, method = "GET", body?: string): Promise<Reply> {
  return new Promise((resolve, reject) => {
    const call = request({ host: "127.0.0.1", port: 8765, path, method, headers, agent: false }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk: string) => (body += chunk));
      response.on("end", () => resolve({ status: response.statusCode ?? 0, headers: response.headers, body }));
    });
    call.on("error", reject);
    call.end(body);
  });
}

export interface Started {
  child: ChildProcess;
  home: string;
  root: string;
  stderr: () => string;
  exited: Promise<number | null>;
}

const running: Started[] = [];
afterEach(async () => {
  for (const started of running.splice(0)) {
    started.child.kill("SIGKILL");
    await started.exited;
    rmSync(started.home, { recursive: true, force: true });
  }
});

// files: further files placed beside the launcher before it starts (a state file, for one). reuse: the folder of
// an earlier start, whose program folder, knobs and kept files are used again.
export function start(knobs?: object, drop?: string, files: Record<string, string> = {}, reuse?: string): Started {
  const base = reuse ?? mkdtempSync(join(tmpdir(), "local-core-test-"));
  const home = join(base, "program");
  const root = join(base, "data root");
  const nativeTemp = join(base, "native-temp");
  for (const folder of [home, join(root, "cache"), nativeTemp]) mkdirSync(folder, { recursive: true });
  copyFileSync(launcher, join(home, "vornai-local-core"));
  if (knobs !== undefined) writeFileSync(join(home, "local-core-knobs.json"), JSON.stringify(knobs));
  for (const [name, content] of Object.entries(files)) writeFileSync(join(home, name), content);
  const cache = join(root, "cache");
  const env: Record<string, string> = {
    PYTHONUTF8: "1",
    PYTHONNOUSERSITE: "1",
    PYTHONDONTWRITEBYTECODE: "1",
    TEMP: cache,
    TMP: cache,
    TMPDIR: cache,
    SYSTEMROOT: "/",
    USERPROFILE: root,
    LOCALAPPDATA: root,
    VORNAI_NATIVE_ASCII_TEMP: nativeTemp,
  };
  if (drop !== undefined) delete env[drop];
  const args = ["serve", "--host", "127.0.0.1", "--port", "8765", "--data-dir", root, "--managed-asr-pack", join(root, ".packaged-local-asr-unavailable")];
  const child = spawn(join(home, "vornai-local-core"), args, { cwd: home, env, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr?.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  child.stdout?.resume();
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  const started = { child, home: base, root, stderr: () => stderr, exited };
  running.push(started);
  return started;
}

export async function eventually<T>(probe: () => Promise<T | undefined> | T | undefined, limitMs = 5000): Promise<T> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error("timed out");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export const tokenOf = (root: string) => readFileSync(join(root, "cache", "api-session.token"), "utf8");
export const reportOf = (started: Started) =>
  JSON.parse(readFileSync(join(started.home, "program", "local-core-report.json"), "utf8"));
