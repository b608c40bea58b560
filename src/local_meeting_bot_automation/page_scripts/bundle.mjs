// Bundles the four page scripts with the web UI's esbuild into dist/<name>.js, each one JavaScript expression: an
// arrow function called at once whose module's default export is the script's value. Nothing is declared outside
// it and nothing is written to globals, so the browser's reuse of one isolated world per document cannot carry
// anything from one evaluation to the next. A file is rewritten only when its bytes change.
//   node bundle.mjs   (run by the Makefile's rule, with src-ui's node_modules installed)
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, "../../../src-ui");
const require = createRequire(join(ui, "package.json"));
const esbuild = require("esbuild");

export const ENTRIES = ["probe", "prejoin", "join", "leave"];
const GLOBAL = "__vornaiPageScript";
const HEAD = `var ${GLOBAL} = (() => {`;
const TAIL = "})();\n";

const STRICT = '"use strict";\n';

function expression(name, bundled) {
  // The strict directive esbuild puts first for strict TypeScript moves into the function it applies to.
  const strict = bundled.startsWith(STRICT);
  const body = strict ? bundled.slice(STRICT.length) : bundled;
  if (!body.startsWith(HEAD) || !body.endsWith(TAIL))
    throw new Error(`${name}: esbuild's output does not have the expected shape`);
  const text = `(() => {${strict ? ' "use strict";' : ""}${body.slice(HEAD.length, -TAIL.length)}})().default`;
  // One expression: it must parse where only an expression can stand.
  new Function(`return (${text}\n);`);
  return text;
}

mkdirSync(join(here, "dist"), { recursive: true });
for (const name of ENTRIES) {
  const result = esbuild.buildSync({
    entryPoints: [join(here, `${name}.ts`)],
    bundle: true,
    write: false,
    format: "iife",
    globalName: GLOBAL,
    target: "chrome120",
    charset: "utf8",
    legalComments: "none",
    logLevel: "error",
  });
  const text = expression(name, result.outputFiles[0].text);
  const file = join(here, "dist", `${name}.js`);
  let current = null;
  try {
    current = readFileSync(file, "utf8");
  } catch {
    // first build
  }
  if (current !== text) writeFileSync(file, text);
}
