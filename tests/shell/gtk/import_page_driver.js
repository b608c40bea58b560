// A user of the real meeting data transfer page: opens it and tells where "アップロード" is for the test's click (a
// file chooser opens only on a user's own gesture), receives the picked file, and after the program's
// restart reports what the page settled. The phase survives the restart in local storage.
const PENDING_IMPORT = "vornai.vizez.pending-import.v1";
// The page's errors say why it gave up.
waiting.gaveUp = () => report("timeout:" + [...document.querySelectorAll("[role=alert]")].map((node) => node.textContent).join(" / "));
const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === name && !b.disabled);

// Read before the page's own start-up check can settle it: the record the first run left.
const left = localStorage.getItem(PENDING_IMPORT);
// The restored notice shares its place with later ones (the imported meeting's FINAL watch): every text is kept.
const notices = [];
new MutationObserver(() => {
  for (const node of document.querySelectorAll("[role=status], [role=alert]")) {
    const text = node.textContent ?? "";
    if (text && !notices.includes(text)) notices.push(text);
  }
}).observe(document, { subtree: true, childList: true, characterData: true });

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  if (localStorage.getItem("driver.phase") === "sent") {
    await report("left:" + (left ?? "none"));
    const settled = await until(() => notices.find((text) => text.startsWith("前回の")));
    await report("selected:" + (document.querySelector("[data-selected-meeting]")?.getAttribute("data-selected-meeting") ?? "none"));
    await report("record:" + (localStorage.getItem(PENDING_IMPORT) === null ? "gone" : "kept"));
    await report("notice:" + settled);
    return;
  }
  open("#page=upload");
  // The drop zone's own button, not the side bar's page link of the same name.
  const upload = await until(() => [...document.querySelectorAll(".pv-drop-zone button")].find((b) => b.textContent?.trim() === "アップロード" && !b.disabled));
  upload.scrollIntoView({ block: "center" });
  await sleep(300);
  const box = upload.getBoundingClientRect();
  await report(`upload:${Math.round(box.x + box.width / 2)},${Math.round(box.y + box.height / 2)}`);
  const receive = await until(() => button("1件をこの端末へ受け取る"));
  await report("picked:" + [...document.querySelectorAll(".pv-import-queue tbody td")].map((cell) => cell.textContent).join("|"));
  localStorage.setItem("driver.phase", "sent");
  receive.click();
  // The row shows its bar from the start: a small body may be sent before any progress event.
  await until(() => localStorage.getItem(PENDING_IMPORT) && [...document.querySelectorAll(".pv-import-queue td")].some((cell) => cell.textContent === "端末へ保存中" && cell.querySelector("progress")));
  report("pending:" + localStorage.getItem(PENDING_IMPORT));
})();
