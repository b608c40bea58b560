// A user of the real workspace and of its live panel windows; the stand-in adds this script to every window's page,
// so it acts by the window's surface. "main" starts a recording on the record page with the microphone alone and an
// empty title, says the live view's title, opens the translation panel, opens the summary panel once the test has
// placed "step-summary.js" among the assets, and says which live row takes the focus; it also counts its own status
// reads of the recording, every fifth said, and each change of its "録音小窓を閉じる" button. The translation panel
// says each focus it sees (numbered, and whether it is the move grip), each grab and release of the grip, and its
// first translation. The summary panel says when an evidence item is there and presses it once the test has placed
// "step-evidence.js". The recording control says when it shows an end reminder, presses its close button for
// "step-close-control.js" and its "終了して保存" for "step-stop.js".
waiting.ms = 240_000;
const nameOf = (element) => (element.getAttribute("aria-label") ?? element.textContent ?? "").trim();
const button = (match) => [...document.querySelectorAll("button")].find((b) => match(nameOf(b)) && !b.disabled);
const checkbox = (label) => [...document.querySelectorAll("label")].find((l) => l.textContent?.trim() === label)?.querySelector("input[type=checkbox]");
const placed = async (name) => (await fetch("/assets/" + name, { cache: "no-store" })).status === 200;

// The status reads that "main" makes of the recording, told from the control window's by the window they run in.
function countStatusReads() {
  const fetchFirst = window.fetch.bind(window);
  let reads = 0;
  window.fetch = async (input, options) => {
    const answer = await fetchFirst(input, options);
    if (/^\/api\/v1\/recordings\/[^/?]+\?live_segments=/.test(String(input)) && ++reads % 5 === 0) report("reads:" + reads);
    return answer;
  };
}

async function mainWindow() {
  countStatusReads();
  let closeShown = false;
  new MutationObserver(() => {
    const shown = button((name) => name === "録音小窓を閉じる") !== undefined;
    if (shown !== closeShown) report("control-visible:" + (closeShown = shown) + ":" + Date.now());
  }).observe(document, { childList: true, subtree: true });
  document.addEventListener("focusin", (event) => {
    const row = event.target;
    if (row instanceof HTMLElement && row.id.startsWith("live-")) report("focused:" + row.id + ":" + row.closest(".pv-live-view")?.getAttribute("data-meeting"));
  });
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  open("#page=record");
  // The record page measures the microphone by itself as it opens and holds its controls meanwhile, and a start in
  // that time is ignored, though a loaded machine may not have drawn the held controls yet: the user acts once the
  // page holds its measurement.
  await until(() => [document.querySelector("[data-card=input-test] .pv-badge")?.textContent?.trim()].find((badge) => badge && badge !== "未測定"));
  const computerAudio = await until(() => checkbox("端末音声も録音する"));
  if (computerAudio.checked) computerAudio.click();
  await until(() => !checkbox("端末音声も録音する")?.checked);
  // The default title takes the meeting tool from the page's own ask as the session became ready, and a start
  // before its answer has none; the desktop answers a page's calls in turn, so once an ask of the driver's own is
  // answered, the page's is too.
  await window.__VORNAI_DESKTOP__.invoke("detect_meeting_tools", {});
  (await until(() => button((name) => name === "デバイス確認後に開始"))).click();
  const live = await until(() => document.querySelector(".pv-live-view[data-meeting]"));
  report("live:" + live.getAttribute("data-meeting"));
  // "会議中" stands until the meeting list with the new meeting has come.
  report("title:" + (await until(() => [document.querySelector(".pv-live-view h1")?.textContent?.trim() ?? ""].find((t) => t !== "" && !t.startsWith("会議中 · ")))));
  (await until(() => button((name) => name === "翻訳の小窓を開く"))).click();
  report("opened:translation");
  await until(() => placed("step-summary.js"), 1_800_000);
  (await until(() => button((name) => name === "要約の小窓を開く"))).click();
  report("opened:summary");
}

async function translationPanel() {
  await until(() => document.querySelector("[data-surface=live-panel]"));
  // The panel is drawn anew for the recording it finds, so the grip is told by its class, never kept.
  const isGrip = (element) => element instanceof Element && element.classList.contains("companion-drag-grip");
  let focuses = 0;
  document.addEventListener("focusin", (event) => {
    focuses += 1;
    report(`focus:${focuses}:${isGrip(event.target) ? "grip" : nameOf(event.target).slice(0, 40)}`);
  });
  document.addEventListener("keydown", (event) => report(`key:${event.key}:${isGrip(event.target) ? "grip" : nameOf(event.target).slice(0, 40)}:${Date.now()}`), true);
  new MutationObserver((changes) => {
    for (const change of changes) if (isGrip(change.target)) report("grabbed:" + change.target.getAttribute("data-keyboard-grabbed"));
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-keyboard-grabbed"] });
  await until(() => document.querySelector(".companion-translation[data-panel-state=content]"));
  report("translated");
}

async function summaryPanel() {
  await until(() => button((name) => name.includes("件の発言 · クリックで原文")));
  report("evidence-ready");
  await until(() => placed("step-evidence.js"), 1_800_000);
  // The panel is drawn anew for each revision of the summary: the item seen earlier may be gone, and a press on it
  // reaches nothing, so the press goes to the item that stands now.
  (await until(() => button((name) => name.includes("件の発言 · クリックで原文")))).click();
  report("evidence-pressed");
}

async function recordingControl() {
  await until(() => document.querySelector("[data-overlay-state=end-reminder]"), 1_800_000);
  report("reminder-shown");
  await until(() => placed("step-close-control.js"), 1_800_000);
  (await until(() => button((name) => name === "録音コントロールを閉じる"))).click();
  report("control-closed");
  await until(() => placed("step-stop.js"), 1_800_000);
  (await until(() => button((name) => name === "終了して保存"))).click();
  report("stop-pressed");
}

const surface = new URLSearchParams(window.location.hash.slice(1));
if (surface.get("surface") === "live-panel") void (surface.get("panel") === "translation" ? translationPanel() : summaryPanel());
else if (surface.get("surface") === "recording-control") void recordingControl();
else if (!surface.has("surface")) void mainWindow();
