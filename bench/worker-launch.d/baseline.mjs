// The baseline of bench/worker-launch: the same chromium with the same eight arguments, then the least a DevTools
// client does to have the meeting page: wait for the port file, attach the page, navigate, read
// document.readyState; then Browser.close and the wait for the browser's exit. Prints {load_ms, close_ms}.
//   node --experimental-websocket baseline.mjs CHROMIUM PROFILE URL
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";

const [chromium, profile, url] = process.argv.slice(2);
const started = performance.now();
const browser = spawn(chromium, [
  "--new-window", "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--disable-background-mode",
  "--remote-debugging-port=0", `--user-data-dir=${profile}`, "about:blank",
], { stdio: "ignore" });
const exited = new Promise((resolve) => browser.once("exit", resolve));

const portFile = `${profile}/DevToolsActivePort`;
let lines = [];
while (lines.length < 2) {
  if (existsSync(portFile)) lines = readFileSync(portFile, "utf8").split("\n").filter(Boolean);
  if (lines.length < 2) await sleep(10);
}
const socket = new WebSocket(`ws://127.0.0.1:${lines[0]}${lines[1]}`);
await new Promise((resolve, reject) => {
  socket.onopen = resolve;
  socket.onerror = reject;
});
let next = 0;
const waiting = new Map();
socket.onmessage = (message) => {
  const data = JSON.parse(message.data);
  if (data.id !== undefined) waiting.get(data.id)?.(data);
};
function call(method, params = {}, sessionId) {
  const id = ++next;
  socket.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
  return new Promise((resolve) => waiting.set(id, resolve));
}

let page;
while (!page) {
  const { result } = await call("Target.getTargets");
  page = result.targetInfos.find((target) => target.type === "page");
  if (!page) await sleep(10);
}
const { result: attached } = await call("Target.attachToTarget", { targetId: page.targetId, flatten: true });
await call("Page.navigate", { url }, attached.sessionId);
await call("Runtime.evaluate", { expression: "document.readyState", returnByValue: true }, attached.sessionId);
const loadMs = performance.now() - started;

const closing = performance.now();
void call("Browser.close");
await exited;
const closeMs = performance.now() - closing;
console.log(JSON.stringify({ load_ms: Math.round(loadMs), close_ms: Math.round(closeMs) }));
process.exit(0);
