// Runs each browser test file of e2e/ in a network namespace of its own (each binds 127.0.0.1:8765 for its
// stand-in), one after another, and fails when any of them fails.
import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";

const folder = new URL("../e2e/", import.meta.url).pathname;
const netns = new URL("../../tests/support/in-netns.sh", import.meta.url).pathname;
const files = readdirSync(folder).filter((name) => name.endsWith(".e2e.mjs")).sort();
let failed = 0;
for (const name of files) {
  console.log(`# ${name}`);
  const result = spawnSync("bash", [netns, process.execPath, folder + name], { stdio: "inherit", env: process.env });
  if (result.status !== 0) failed += 1;
}
console.log(`e2e: ${files.length - failed} of ${files.length} test files passed`);
process.exit(failed ? 1 : 0);
