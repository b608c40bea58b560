// @vitest-environment node
// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { findImportProblems } from "../scripts/feature-imports.mjs";

const SCRIPT = fileURLToPath(new URL("../scripts/feature-imports.mjs", import.meta.url));

// A scratch tree: the features' index files (each exporting one name) plus the files of the case.
const roots: string[] = [];
function tree(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), "feature-imports-"));
  roots.push(root);
  const base: Record<string, string> = {
    "foundation/index.ts": 'export { text } from "./text";\n',
    "foundation/text.ts": 'export const text = "t";\n',
    "foundation/styles.css": "p {}\n",
    "secondary/index.ts": 'export { Panel } from "./panel";\n',
    "secondary/panel.tsx": 'import { text } from "../foundation";\nexport const Panel = () => <p>{text}</p>;\n',
    "workspace/index.ts": 'export { Page } from "./page";\n',
    "workspace/page.tsx": 'import { Panel } from "../secondary";\nexport const Page = () => <Panel />;\n',
  };
  for (const [path, text] of Object.entries({ ...base, ...files })) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

afterEach(() => {
  for (const root of roots.splice(0)) rmSync(root, { recursive: true, force: true });
});

describe("feature import rule", () => {
  const refused: Array<[string, Record<string, string>, RegExp]> = [
    ["a feature reaching into another's file", { "workspace/page.tsx": 'import { Panel } from "../secondary/panel";\n' }, /^workspace\/page\.tsx:1: "\.\.\/secondary\/panel" reaches past secondary\/index\.ts$/],
    ["a type-only reach past the index", { "notes/list.ts": 'import type { Panel } from "../secondary/panel.tsx";\n' }, /notes\/list\.ts:1: .* reaches past secondary/],
    ["a re-export past the index", { "notes/index.ts": 'export * from "../workspace/page";\n' }, /notes\/index\.ts:1: .* reaches past workspace/],
    ["a dynamic import past the index", { "settings/load.ts": 'export const load = () => import("../workspace/page");\n' }, /settings\/load\.ts:1: .* reaches past workspace/],
    ["the entry reaching into a feature", { "main.tsx": 'import { Page } from "./workspace/page";\n' }, /^main\.tsx:1: .* reaches past workspace/],
    ["foundation importing a feature's index", { "foundation/text.ts": 'import "../workspace";\nexport const text = "t";\n' }, /^foundation\/text\.ts:1: foundation imports the feature workspace/],
    ["foundation importing a feature's stylesheet", { "foundation/text.ts": 'import "../notes/notes.css";\nexport const text = "t";\n' }, /foundation imports the feature notes/],
    ["two features importing each other", { "secondary/panel.tsx": 'import { Page } from "../workspace";\nexport const Panel = () => <Page />;\n' }, /features import each other in a cycle: (secondary -> workspace -> secondary|workspace -> secondary -> workspace)$/],
    ["a cycle inside a feature", { "notes/a.ts": 'import { b } from "./b";\nexport const a = b;\n', "notes/b.ts": 'import { a } from "./a";\nexport const b = a;\n' }, /modules import each other in a cycle: notes\/a\.ts -> notes\/b\.ts -> notes\/a\.ts$/],
  ];
  it.each(refused)("refuses %s", (_name, files, problem) => {
    const problems = findImportProblems(tree(files));
    expect(problems.some((line) => problem.test(line)), problems.join("\n")).toBe(true);
  });

  it.each<[string, Record<string, string>]>([
    ["features through their index files", {}],
    ["the index named in full, from a nested folder", { "meeting-bot/view/bot.tsx": 'import { Page } from "../../workspace/index";\nimport { text } from "../../foundation/index.ts";\n' }],
    ["the entry importing features and the foundation's stylesheet", { "main.tsx": 'import { Page } from "./workspace";\nimport { Panel } from "./secondary";\nimport "./foundation/styles.css";\n' }],
    ["a feature's own files and packages", { "recording/view.tsx": 'import { useState } from "react";\nimport { Panel } from "../secondary";\nimport { Page } from "../workspace";\nexport { useState, Panel, Page };\n' }],
    ["foundation's own files and folders outside the features", { "foundation/boot.test.ts": 'import script from "../public/boot.js?raw";\nimport { text } from "./text";\nexport { script, text };\n' }],
  ])("lets %s pass", (_name, files) => {
    expect(findImportProblems(tree(files))).toEqual([]);
  });

  // The build runs the script itself; loading the compiler in a fresh node takes seconds on a busy machine.
  it("fails the build step on a broken import", { timeout: 30_000 }, () => {
    const broken = spawnSync(process.execPath, [SCRIPT, tree({ "workspace/page.tsx": 'import { Panel } from "../secondary/panel";\n' })], { encoding: "utf8" });
    expect(broken.status).toBe(1);
    expect(broken.stderr).toContain("reaches past secondary/index.ts");
  });
});
