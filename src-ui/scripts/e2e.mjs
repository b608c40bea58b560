// Runs the browser test files of e2e/ in network namespaces of their own (each binds 127.0.0.1:8765 for its
// stand-in), as many at once as there are cores, and fails when any of them fails. Each file's output is printed
// whole once it ends, so that the files' lines do not interleave.
import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { availableParallelism } from "node:os";

const folder = new URL("../e2e/", import.meta.url).pathname;
const netns = new URL("../../tests/support/in-netns.sh", import.meta.url).pathname;
// The two walks through every view take minutes each, several times any other file: started first, they never leave
// one core waiting on them at the end while the other is idle.
const LONGEST = ["look-dark.e2e.mjs", "look-light.e2e.mjs"];
const files = readdirSync(folder)
  .filter((name) => name.endsWith(".e2e.mjs"))
  .sort((a, b) => (LONGEST.includes(b) ? 1 : 0) - (LONGEST.includes(a) ? 1 : 0) || a.localeCompare(b));

function runFile(name) {
  return new Promise((resolve) => {
    const child = spawn("bash", [netns, process.execPath, folder + name], { env: process.env, stdio: ["ignore", "pipe", "pipe"] });
    const output = [];
    child.stdout.on("data", (chunk) => output.push(chunk));
    child.stderr.on("data", (chunk) => output.push(chunk));
    child.on("close", (status, signal) => {
      process.stdout.write(`# ${name}\n${Buffer.concat(output).toString()}`);
      if (signal) console.log(`${name} ended by ${signal}`);
      resolve(status === 0);
    });
  });
}

let next = 0;
let failed = 0;
async function worker() {
  while (next < files.length) {
    const name = files[next++];
    if (!(await runFile(name))) failed += 1;
  }
}
await Promise.all(Array.from({ length: Math.min(availableParallelism(), files.length) }, worker));
console.log(`e2e: ${files.length - failed} of ${files.length} test files passed`);
process.exit(failed ? 1 : 0);
