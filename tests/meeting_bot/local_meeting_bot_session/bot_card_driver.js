// A user of the real settings page's bot card; the script puts the case and the meeting link before this file as
// CASE and MEETING. The user switches the bot on, fills the card, confirms the notice and starts; the card follows
// the session to JOINED. Then, by case:
//   road          "Botを停止・退出" and the card's end;
//   gate-joined   the audio route check, "録音画面へ進む" and the recording's start on the record page, then its stop;
//   gate-leaving  the same up to the record page, then "Botを退出" on the status line, and the start tried while
//                 the session leaves.
// The gate cases end the session from the card afterwards.
const REMEMBERED = "vornai.vizez.local-meeting-bot-active-session.v1";
// Where the card stood and the page's errors say why it gave up.
waiting.gaveUp = () =>
  report("timeout:" + [window.location.hash, states.join(" "), card()?.querySelector(".pv-meeting-bot-support")?.textContent, ...[...document.querySelectorAll("[role=alert]")].map((node) => node.textContent)].join(" / "));
const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === name && !b.disabled);
// Typed as React sees typing: the element's own value setter, then the event its change handler listens to.
const fill = (element, value) => {
  const own = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(own, "value").set.call(element, value);
  element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
};
const card = () => document.querySelector(".pv-meeting-bot-session[data-state]");
const shown = () => ({
  state: card()?.getAttribute("data-state") ?? null,
  label: card()?.querySelector("[data-state-label]")?.textContent ?? null,
  remembered: localStorage.getItem(REMEMBERED),
  states,
});

// Every state the card showed, in order.
const states = [];
new MutationObserver(() => {
  const state = card()?.getAttribute("data-state");
  if (state && states.at(-1) !== state) states.push(state);
}).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });

// A session still in the meeting is left; one that leaves already is followed to its end.
async function endFromCard() {
  open("#page=settings&section=meeting_bot");
  await until(() => card());
  if (card().getAttribute("data-state") !== "LEAVING") (await until(() => button("Botを停止・退出"))).click();
  await until(() => /^(STOPPED|STOPPED_WITH_WARNINGS|FAILED)$/.test(card()?.getAttribute("data-state") ?? ""));
  // The card's last word stays: nothing follows the ended session.
  await sleep(3_000);
  report("end:" + JSON.stringify(shown()));
}

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  open("#page=settings&section=meeting_bot");
  const toggle = await until(() => document.querySelector(".pv-meeting-bot input[role=switch]:not(:disabled)"));
  if (!toggle.checked) toggle.click();
  // The first page's deadline includes the browser's start, which a loaded machine can outlast: the session then
  // fails "join_verification_failed" and the user starts again after its end, at most twice; a start refused
  // meanwhile counts as one of those.
  const slow = () => card()?.querySelector(".pv-meeting-bot-support")?.textContent?.includes("join_verification_failed");
  const refused = () => [...document.querySelectorAll(".pv-meeting-bot [role=alert]")].some((node) => node.textContent?.startsWith("Bot参加を開始できませんでした"));
  for (let attempt = 1; ; attempt++) {
    fill(await until(() => document.querySelector(".pv-meeting-bot-form select:not(:disabled)")), "google_meet");
    fill(await until(() => document.querySelector(".pv-meeting-bot-form input[type=url]:not(:disabled)")), MEETING);
    const notice = await until(() => document.querySelector(".pv-meeting-bot-notice input:not(:disabled)"));
    if (!notice.checked) notice.click();
    (await until(() => button("VornAI Daruv Botを参加させる"))).click();
    // The browser's first page takes over a minute on a machine loaded far beyond its cores.
    await until(() => card()?.getAttribute("data-state") === "JOINED" || slow() || refused(), 240_000);
    if (card()?.getAttribute("data-state") === "JOINED") break;
    if (attempt === 3) return report("timeout:three starts, none joined");
    report("retry:" + attempt + ":" + (slow() ? "join_verification_failed" : "start refused"));
    if (slow()) await until(() => /^(STOPPED|STOPPED_WITH_WARNINGS)$/.test(card()?.getAttribute("data-state") ?? ""));
    await sleep(3_000);
  }
  report("joined:" + JSON.stringify(shown()));
  if (CASE === "road") {
    await endFromCard();
    return;
  }

  // The local core hears the bot's browser through a headset: the stand-in is told so, as a real one would find it.
  const { sessionId } = JSON.parse(localStorage.getItem(REMEMBERED));
  const session = await window.__VORNAI_DESKTOP__.invoke("get_local_meeting_bot_session", { request: { schemaVersion: 2, sessionId } });
  await fetch("/__control/application-sources", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ source_id: session.applicationSourceId, route_of: "process:4242:1a2b" }),
  });
  report("source:" + session.applicationSourceId);
  (await until(() => button("音声経路を確認"))).click();
  (await until(() => button("録音画面へ進む"))).click();
  await until(() => window.location.hash.startsWith("#page=record") && document.body.textContent.includes("BOT経路/PCM確認済み"));
  const start = () => document.querySelector(".pv-record-actions button.primary");
  await until(() => start() && !start().disabled);
  if (CASE === "gate-joined") {
    start().click();
    await until(() => document.querySelector("[aria-label=録音中]"));
    report("recording:" + window.location.hash);
    // The live view stands in for every page while it records: the recording is stopped before the bot leaves.
    const live = document.querySelector("[aria-label=録音中]");
    (await until(() => [...live.querySelectorAll("button")].find((b) => b.textContent?.trim() === "停止" && !b.disabled))).click();
    // The stop's end moves the page to the note itself; the bot is left after the FINAL processing's notice.
    await until(() => window.location.hash.startsWith("#page=note&meeting=") && document.body.textContent.includes("原音は保存済みです。FINAL文字起こしと議事録のローカル処理が完了しました。"));
  } else {
    (await until(() => button("Botを退出"))).click();
    await until(() => document.querySelector(".pv-meeting-bot-status-line")?.textContent?.includes("Bot退出中"));
    const enabled = !start().disabled;
    start().click();
    const now = await window.__VORNAI_DESKTOP__.invoke("get_local_meeting_bot_session", { request: { schemaVersion: 2, sessionId } });
    await until(() => document.body.textContent.includes("BOT経路の再確認が必要"));
    await sleep(3_000);
    report("attempt:" + JSON.stringify({ enabled, state: now.state, live: document.querySelector("[aria-label=録音中]") !== null }));
  }
  await endFromCard();
})();
