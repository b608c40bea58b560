// What the host must give the local core: nine arguments and exactly ten environment variables.
import { existsSync, statSync } from "node:fs";
import { isAbsolute, join } from "node:path";

export const HOST = "127.0.0.1";
export const PORT = 8765;

export const VARIABLES = [
  "PYTHONUTF8",
  "PYTHONNOUSERSITE",
  "PYTHONDONTWRITEBYTECODE",
  "TEMP",
  "TMP",
  "TMPDIR",
  "SYSTEMROOT",
  "USERPROFILE",
  "LOCALAPPDATA",
  "VORNAI_NATIVE_ASCII_TEMP",
] as const;

export interface Launch {
  dataRoot: string;
  packPath: string;
}

export type Checked = { ok: true; launch: Launch } | { ok: false; problem: string };

function isFolder(path: string): boolean {
  return existsSync(path) && statSync(path).isDirectory();
}

// Checks the command line; the first mismatch is named so that a host fault shows at once.
export function checkArguments(args: readonly string[]): Checked {
  const fixed = ["serve", "--host", HOST, "--port", String(PORT), "--data-dir", undefined, "--managed-asr-pack"];
  if (args.length !== 9) return { ok: false, problem: `expected 9 arguments, got ${args.length}` };
  for (const [index, expected] of fixed.entries()) {
    if (expected !== undefined && args[index] !== expected)
      return { ok: false, problem: `argument ${index + 1} is ${JSON.stringify(args[index])}, expected ${JSON.stringify(expected)}` };
  }
  const dataRoot = args[6] ?? "";
  const packPath = args[8] ?? "";
  if (!isAbsolute(dataRoot) || !isFolder(dataRoot))
    return { ok: false, problem: `--data-dir ${JSON.stringify(dataRoot)} is not an existing absolute folder` };
  if (!isAbsolute(packPath)) return { ok: false, problem: `--managed-asr-pack ${JSON.stringify(packPath)} is not absolute` };
  return { ok: true, launch: { dataRoot, packPath } };
}

// Checks that the environment holds exactly the ten variables with the values the host derives from the data root.
export function checkEnvironment(env: Readonly<Record<string, string | undefined>>, dataRoot: string): string | null {
  for (const name of VARIABLES) if (env[name] === undefined) return `missing environment variable ${name}`;
  for (const name of Object.keys(env))
    if (!(VARIABLES as readonly string[]).includes(name)) return `unexpected environment variable ${name}`;
  const cache = join(dataRoot, "cache");
  const expected: Record<string, string> = {
    PYTHONUTF8: "1",
    PYTHONNOUSERSITE: "1",
    PYTHONDONTWRITEBYTECODE: "1",
    TEMP: cache,
    TMP: cache,
    TMPDIR: cache,
    USERPROFILE: dataRoot,
    LOCALAPPDATA: dataRoot,
  };
  for (const [name, value] of Object.entries(expected))
    if (env[name] !== value) return `environment variable ${name} is ${JSON.stringify(env[name])}, expected ${JSON.stringify(value)}`;
  if (env.SYSTEMROOT === "") return "environment variable SYSTEMROOT is empty";
  const nativeTemp = env.VORNAI_NATIVE_ASCII_TEMP ?? "";
  if (!/^[\x20-\x7e]+$/.test(nativeTemp) || !isAbsolute(nativeTemp) || !isFolder(nativeTemp))
    return `environment variable VORNAI_NATIVE_ASCII_TEMP ${JSON.stringify(nativeTemp)} is not an existing ASCII folder`;
  return null;
}
