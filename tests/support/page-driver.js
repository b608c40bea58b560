// The start that every page driver shares; the test writes it before the driver's own lines, as one module. A
// driver acts as a user of the real page and reports each step by fetching "/probe/<step>", which the stand-in logs.
const report = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// How long until() waits unless told, and what a driver that waited in vain reports (until's further arguments are
// passed on); a driver may change either. The report starts with "timeout": the probes' wait ends on it at once.
const waiting = { ms: 120_000, gaveUp: () => report("timeout") };
// The first value find() gives, looked for every 100 ms; find may answer with a promise.
async function until(find, ms = waiting.ms, ...context) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const found = await find();
    if (found) return found;
  }
  waiting.gaveUp(find, ...context);
  throw new Error("the driver waited in vain");
}
// Shows a fragment of the workspace as the page's own links do.
const open = (fragment) => {
  window.history.replaceState(null, "", fragment);
  window.dispatchEvent(new HashChangeEvent("hashchange"));
};
