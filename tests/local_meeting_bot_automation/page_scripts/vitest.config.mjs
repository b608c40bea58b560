// The page-script tables: the built scripts in Debian's chromium, driven over a CDP session exactly as the worker
// drives them. Run with `npm --prefix src-ui run test:page-scripts`; the config imports nothing, since it lies
// outside the web UI's node_modules, and points playwright-core there.
import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const ui = fileURLToPath(new URL("../../../src-ui/", import.meta.url));

export default {
  root: here,
  resolve: { alias: { "playwright-core": `${ui}node_modules/playwright-core/index.mjs` } },
  test: {
    include: ["*.test.ts"],
    environment: "node",
    // A browser beside the compilers of other builds may take seconds per page; never a wrong answer.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Each file drives a browser of its own; Vitest would keep a core for itself and run them one after another on two.
    maxWorkers: availableParallelism(),
    minWorkers: availableParallelism(),
  },
};
