// A user of the real profile page: opens it and reads the current storage location once the host has answered,
// then exports the insights page's CSV; each step is reported by fetching "/probe/<step>".
const report = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(find, ms = 120_000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const found = find();
    if (found) return found;
  }
  report("timeout");
  throw new Error("the driver waited in vain");
}
const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === name && !b.disabled);

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  window.history.replaceState(null, "", "#page=profile");
  window.dispatchEvent(new HashChangeEvent("hashchange"));
  // The line carries the full path as its title once the host's answer arrived.
  const root = await until(() => document.querySelector(".pv-storage-summary span[title]")?.getAttribute("title"));
  const shown = document.querySelector(".pv-storage-summary span[title]")?.textContent;
  report("root:" + (shown === root ? root : "title and text differ"));
  window.history.replaceState(null, "", "#page=insights");
  window.dispatchEvent(new HashChangeEvent("hashchange"));
  (await until(() => button("CSVエクスポート"))).click();
  report("csv");
})();
