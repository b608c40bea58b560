// Lint rule: the web UI renders everything from the local core, the host or a file as text, so no source may hand
// markup to the browser's HTML parser. Runs over every source file of the UI except tests (their fixtures build
// DOM on purpose).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { pathToFileURL } from "node:url";
import ts from "typescript";

const BANNED_PROPERTIES = new Set(["innerHTML", "outerHTML", "srcdoc"]);
const BANNED_CALLS = new Set(["insertAdjacentHTML", "createContextualFragment", "parseFromString", "write", "writeln"]);
const DOCUMENT_ONLY_CALLS = new Set(["write", "writeln"]);

export function findRawHtml(text, fileName) {
  const kind = fileName.endsWith(".tsx") || fileName.endsWith(".jsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, kind);
  const problems = [];
  const report = (node, what) => {
    const { line } = source.getLineAndCharacterOfPosition(node.getStart(source));
    problems.push(`${fileName}:${line + 1}: ${what}`);
  };
  const propertyName = (node) => {
    if (ts.isPropertyAccessExpression(node)) return node.name.text;
    if (ts.isElementAccessExpression(node) && ts.isStringLiteralLike(node.argumentExpression)) {
      return node.argumentExpression.text;
    }
    return null;
  };
  const visit = (node) => {
    if (ts.isJsxAttribute(node) && node.name.getText(source) === "dangerouslySetInnerHTML") {
      report(node, "dangerouslySetInnerHTML");
    }
    const name = propertyName(node);
    if (name && BANNED_PROPERTIES.has(name)) report(node, name);
    if (ts.isCallExpression(node)) {
      const called = propertyName(node.expression);
      const target = ts.isPropertyAccessExpression(node.expression) ? node.expression.expression.getText(source) : "";
      if (called && BANNED_CALLS.has(called) && (!DOCUMENT_ONLY_CALLS.has(called) || /document$/.test(target))) {
        report(node, `${called}()`);
      }
    }
    if (ts.isPropertyAssignment(node) && ts.isIdentifier(node.name) && node.name.text === "dangerouslySetInnerHTML") {
      report(node, "dangerouslySetInnerHTML");
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return problems;
}

function sourceFiles(root) {
  const files = [];
  (function walk(dir) {
    for (const name of readdirSync(dir)) {
      if (name === "node_modules" || name === "dist" || name === "scripts") continue;
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(tsx?|jsx?|mjs)$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts")) files.push(path);
    }
  })(root);
  return files;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const root = new URL("..", import.meta.url).pathname;
  const problems = sourceFiles(root).flatMap((file) => findRawHtml(readFileSync(file, "utf8"), relative(root, file)));
  if (problems.length) {
    console.error(`raw HTML insertion is not allowed:\n${problems.join("\n")}`);
    process.exit(1);
  }
}
