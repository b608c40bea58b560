// A user of the real note page: prepares the verified note's WebVTT export in the export box and says what the local
// core serves at the prepared address (its SHA-256 and size). Each step is reported by fetching "/probe/<step>".
const report = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(find, ms = 360_000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const found = find();
    if (found) return found;
  }
  report("timeout");
  throw new Error("the driver waited in vain");
}
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const nameOf = (element) => (element.getAttribute("aria-label") ?? element.textContent ?? "").trim();
const button = (within, match) => [...within.querySelectorAll("button")].find((b) => match(nameOf(b)) && !b.disabled);
const open = (fragment) => {
  window.history.replaceState(null, "", fragment);
  window.dispatchEvent(new HashChangeEvent("hashchange"));
};
const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, "0")).join("");

async function exportWebVtt() {
  open(`#page=note&meeting=${MEETING}&tab=overview`);
  const box = await until(() => document.querySelector("section[aria-label='オンデマンド書き出し']"));
  const select = await until(() => box.querySelector("select[aria-label='書き出し形式'], select"));
  // React follows the element's own value setter, not an assignment it cannot see.
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "vtt");
  select.dispatchEvent(new Event("change", { bubbles: true }));
  await until(() => select.value === "vtt");
  (await until(() => button(box, (name) => name === "この形式を準備して保存"))).click();
  await until(() => box.textContent.includes("準備完了（サイズ:"));
  const served = await (await fetch(`/api/v1/meetings/${MEETING}/exports/vtt`, { cache: "no-store" })).arrayBuffer();
  report(`exported:${hex(await crypto.subtle.digest("SHA-256", served))}:${served.byteLength}`);
}

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  await exportWebVtt();
})();
