// Build rule: the web UI's feature folders depend on each other only in the open. Foundation imports no feature; a
// feature uses another only through what that feature's index.ts exports; no module and no feature imports itself
// round a cycle. Files outside the feature folders (main.tsx picks the surface) follow the index rule too.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";
import ts from "typescript";

export const FEATURES = ["foundation", "secondary", "workspace", "recording", "notes", "settings", "meeting-bot"];
const SOURCE = /\.(tsx?|mts|jsx?|mjs)$/;
const RESOLVED_SUFFIXES = ["", ".ts", ".tsx", ".mts", ".js", ".mjs", "/index.ts", "/index.tsx"];

function sourceFiles(root) {
  const files = [];
  (function walk(dir) {
    for (const name of readdirSync(dir)) {
      if (name === "node_modules" || name === "dist") continue;
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (SOURCE.test(name)) files.push(path);
    }
  })(root);
  return files;
}

// The module specifiers of one file with their lines: static imports and re-exports, type-only ones included
// (they tie the features together as much as any other), and import() of a literal.
function importsOf(path) {
  const text = readFileSync(path, "utf8");
  const kind = /\.[jt]sx$/.test(path) ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, kind);
  const found = [];
  const add = (literal) => {
    const { line } = source.getLineAndCharacterOfPosition(literal.getStart(source));
    found.push({ specifier: literal.text, line: line + 1 });
  };
  const visit = (node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      add(node.moduleSpecifier);
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword && node.arguments[0] && ts.isStringLiteralLike(node.arguments[0])) {
      add(node.arguments[0]);
    } else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument) && ts.isStringLiteral(node.argument.literal)) {
      add(node.argument.literal);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

// A relative specifier as the bundler resolves it; the bare path when nothing matches (an asset, or a missing file
// that the compiler reports).
function resolveRelative(from, specifier) {
  const base = resolve(dirname(from), specifier.replace(/\?.*$/s, ""));
  for (const suffix of RESOLVED_SUFFIXES) {
    const candidate = base + suffix;
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return base;
}

function featureOf(root, path) {
  const top = relative(root, path).split(sep)[0] ?? "";
  return FEATURES.includes(top) ? top : null;
}

function isIndex(root, path, feature) {
  return [".ts", ".tsx"].some((extension) => path === join(root, feature, "index" + extension));
}

// Every cycle of a graph once, as the path round it; a depth-first walk reports each edge back to the walk's path.
function cycles(graph) {
  const found = new Map();
  const done = new Set();
  const path = [];
  const visit = (node) => {
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      const start = path.indexOf(next);
      if (start !== -1) {
        const round = path.slice(start);
        const key = [...round].sort().join("\n");
        if (!found.has(key)) found.set(key, [...round, next]);
      } else if (!done.has(next)) visit(next);
    }
    path.pop();
    done.add(node);
  };
  for (const node of [...graph.keys()].sort()) if (!done.has(node)) visit(node);
  return [...found.values()];
}

export function findImportProblems(root) {
  const problems = [];
  const modules = new Map();
  const features = new Map();
  const name = (path) => relative(root, path).split(sep).join("/");
  for (const file of sourceFiles(root).sort()) {
    const from = featureOf(root, file);
    modules.set(file, new Set());
    for (const { specifier, line } of importsOf(file)) {
      if (!specifier.startsWith("./") && !specifier.startsWith("../")) continue;
      const target = resolveRelative(file, specifier);
      if (SOURCE.test(target) && existsSync(target)) modules.get(file).add(target);
      const to = featureOf(root, target);
      if (to === null || to === from) continue;
      const where = `${name(file)}:${line}`;
      if (from === "foundation") {
        problems.push(`${where}: foundation imports the feature ${to} ("${specifier}")`);
        continue;
      }
      // A stylesheet exports nothing to hide behind an index; it is imported for its effect.
      if (!isIndex(root, target, to) && !target.endsWith(".css")) {
        problems.push(`${where}: "${specifier}" reaches past ${to}/index.ts`);
      }
      if (from !== null) {
        if (!features.has(from)) features.set(from, new Set());
        features.get(from).add(to);
      }
    }
  }
  for (const round of cycles(features)) problems.push(`features import each other in a cycle: ${round.join(" -> ")}`);
  for (const round of cycles(modules)) problems.push(`modules import each other in a cycle: ${round.map(name).join(" -> ")}`);
  return problems;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const root = resolve(process.argv[2] ?? new URL("..", import.meta.url).pathname);
  const problems = findImportProblems(root);
  if (problems.length) {
    console.error(`imports that break the feature rules:\n${problems.join("\n")}`);
    process.exit(1);
  }
}
