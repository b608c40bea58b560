// The page probe on a large meeting page (20,000 buttons, 200,000 text nodes in its status surface) as the worker
// runs it, against one `document.body.innerText` read of the same page in the same run: medians of both and their
// ratio. Then the renderer's PSS after 6,000 probes of a small meeting page against its PSS after 100 (and after
// one), so that any growth per evaluation shows. Run by bench/page-probe after `make page-scripts`.
import { readdirSync, readFileSync } from "node:fs";

const here = new URL(".", import.meta.url).pathname;
process.env.CHROMIUM ??= "/usr/lib/chromium/chromium";
const { launchTestBrowser } = await import(`${here}../src-ui/e2e/browser.mjs`);
const { filledScript } = await import(`${here}../tests/local_meeting_bot_automation/page_scripts/filled_scripts.mjs`);

const MEET = "https://meet.vornai.localhost/abc-defg-hij";
const probe = filledScript("probe");

const RUNS = Number(process.env.PROBE_RUNS ?? 31);
const MEMORY_PROBES = Number(process.env.PROBE_MEMORY_RUNS ?? 6000);

// Built by the page itself, so that the fixture costs no transfer.
const LARGE = `<!doctype html><html><body><main id="m"><button>Ask to join</button></main><script>
  const main = document.getElementById("m");
  const buttons = document.createDocumentFragment();
  for (let i = 0; i < 20000; ++i) { const b = document.createElement("button"); b.textContent = "Control " + i; buttons.append(b); }
  main.append(buttons);
  const status = document.createElement("div");
  status.setAttribute("role", "status");
  for (let i = 0; i < 200000; ++i) status.append(document.createTextNode("w" + (i % 10) + " "));
  main.append(status);
</script></body></html>`;
const SMALL = `<!doctype html><html><body><main><input aria-label="Your name"><button>Ask to join</button>
  <div role="status">Someone will let you in soon</div></main></body></html>`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function open(browser, body) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.route("**/*", (route) => route.fulfill({ status: 200, contentType: "text/html", body }));
  await page.goto(MEET);
  const cdp = await context.newCDPSession(page);
  const evaluate = async (expression) => {
    const tree = await cdp.send("Page.getFrameTree");
    const world = await cdp.send("Page.createIsolatedWorld", {
      frameId: tree.frameTree.frame.id, worldName: "vornai-meeting-automation-v1", grantUniveralAccess: false });
    const started = performance.now();
    const result = await cdp.send("Runtime.evaluate", { expression, contextId: world.executionContextId,
      awaitPromise: true, returnByValue: true, userGesture: true });
    if (result.exceptionDetails) throw new Error(result.exceptionDetails.text);
    return { value: result.result.value, ms: performance.now() - started };
  };
  // Garbage the renderer has not collected yet is no growth: both PSS readings follow a full collection.
  const collect = () => cdp.send("HeapProfiler.collectGarbage");
  return { context, evaluate, collect };
}

// The PSS of every renderer below the given process, in KiB.
function rendererPss(ancestor) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  let total = 0;
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      try {
        if (readFileSync(`/proc/${child}/cmdline`, "utf8").includes("--type=renderer")) {
          const rollup = readFileSync(`/proc/${child}/smaps_rollup`, "utf8");
          total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
        }
      } catch {
        // ended meanwhile
      }
      walk(child);
    }
  };
  walk(ancestor);
  return total;
}

const browser = await launchTestBrowser();
try {
  const large = await open(browser, LARGE);
  const probes = [];
  const reads = [];
  for (let i = 0; i < RUNS; ++i) {
    probes.push((await large.evaluate(probe)).ms);
    reads.push((await large.evaluate("document.body.innerText.length")).ms);
  }
  const answer = (await large.evaluate(probe)).value;
  console.log(`large page: probe median ${median(probes).toFixed(2)} ms, innerText median ${median(reads).toFixed(2)} ms,` +
    ` ratio ${(median(probes) / median(reads)).toFixed(3)} (answer variant ${answer.variant}, bits ${answer.bits})`);
  await large.context.close();

  const small = await open(browser, SMALL);
  // The browser is this process's child; its renderers lie below it.
  const pid = process.pid;
  // After 100 probes the renderer has settled (code compiled, caches filled): growth past it is what a long
  // meeting accumulates.
  const marks = new Map([[1, 0], [Math.min(100, MEMORY_PROBES), 0], [MEMORY_PROBES, 0]]);
  for (let i = 1; i <= MEMORY_PROBES; ++i) {
    await small.evaluate(probe);
    if (!marks.has(i)) continue;
    await small.collect();
    marks.set(i, rendererPss(pid));
  }
  const [[, after_one], [settled, after_settled], [, after_all]] = [...marks];
  console.log(`renderer PSS: ${after_one} KiB after one probe, ${after_settled} KiB after ${settled},` +
    ` ${after_all} KiB after ${MEMORY_PROBES}; ratio ${(after_all / after_settled).toFixed(3)} to after ${settled},` +
    ` ${(after_all / after_one).toFixed(3)} to after one`);
  await small.context.close();
} finally {
  await browser.close();
}
