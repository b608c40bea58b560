// A user of the real profile page: opens it and reads the current storage location once the host has answered,
// then exports the insights page's CSV.
const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === name && !b.disabled);

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  open("#page=profile");
  // The line carries the full path as its title once the host's answer arrived.
  const root = await until(() => document.querySelector(".pv-storage-summary span[title]")?.getAttribute("title"));
  const shown = document.querySelector(".pv-storage-summary span[title]")?.textContent;
  report("root:" + (shown === root ? root : "title and text differ"));
  open("#page=insights");
  (await until(() => button("CSVエクスポート"))).click();
  report("csv");
})();
