// The program embeds exactly these five assets, and its content security policy refuses inline script or style.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { gzipSync } from "node:zlib";

const dist = new URL("../dist/", import.meta.url).pathname;
const files = [];
(function walk(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push("/" + relative(dist, path));
  }
})(dist);
files.sort();

const patterns = [
  /^\/assets\/index-[A-Za-z0-9_-]+\.css$/,
  /^\/assets\/index-[A-Za-z0-9_-]+\.js$/,
  /^\/assets\/surface-bootstrap\.js$/,
  /^\/assets\/vizez-mark\.svg$/,
  /^\/index\.html$/,
];
const problems = [];
// Matched as a set: the hashes decide how the two index files sort.
if (files.length !== patterns.length || !patterns.every((p) => files.filter((file) => p.test(file)).length === 1)) {
  problems.push(`dist holds ${JSON.stringify(files)}, not the five embedded assets`);
}
const html = readFileSync(join(dist, "index.html"), "utf8");
if (/<script(?![^>]*\bsrc=)[^>]*>/i.test(html)) problems.push("index.html has an inline script");
if (/<style[\s>]/i.test(html) || /\sstyle=/i.test(html)) problems.push("index.html has an inline style");
const order = ["charset", "surface-bootstrap.js", "viewport", "theme-color", "vizez-mark.svg", "<title>", "/assets/index-", ".css"];
let at = -1;
for (const mark of order) {
  const found = html.indexOf(mark, at + 1);
  if (found < 0) problems.push(`index.html lacks ${mark} in its place`);
  else at = found;
}
// What the page downloads: its script and its stylesheet, compressed as a server would send them.
const GZIP_LIMIT = 300 * 1024;
const shipped = files.filter((file) => /^\/assets\/index-.*\.(js|css)$/.test(file));
const gzipped = shipped.reduce((sum, file) => sum + gzipSync(readFileSync(join(dist, file))).length, 0);
console.log(`dist: script and stylesheet ${(gzipped / 1024).toFixed(1)} KB gzip (limit ${GZIP_LIMIT / 1024} KB)`);
if (gzipped > GZIP_LIMIT) problems.push(`the script and stylesheet are ${gzipped} bytes gzip, above ${GZIP_LIMIT}`);
if (problems.length) {
  console.error(problems.join("\n"));
  process.exit(1);
}
console.log(`dist: ${files.join(" ")}`);
