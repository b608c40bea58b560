// A user of the real note page, in the case the test put first in this file (CASE): "export" prepares the verified
// note's WebVTT export in the export box and says what the local core serves at the prepared address (its SHA-256
// and size); "play" presses a transcript row's play button and says what the player played from there.
waiting.ms = 180_000;
// What it waited for, so a failure says which step never came.
waiting.gaveUp = (find, state = () => "") => report("timeout:" + find.toString() + state());
// The element `find` gives once it has stayed the same one for `ms`: the note page may render anew while the
// workspace's first reads come in, and an element of the old render neither changes nor takes clicks.
async function settled(find, ms = 3000) {
  let seen = null;
  let since = Date.now();
  return until(() => {
    const now = find();
    if (now !== seen) [seen, since] = [now, Date.now()];
    return now && Date.now() - since >= ms ? now : null;
  });
}
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const nameOf = (element) => (element.getAttribute("aria-label") ?? element.textContent ?? "").trim();
const button = (within, match) => [...within.querySelectorAll("button")].find((b) => match(nameOf(b)) && !b.disabled);
const ranges = (times) => (times ? [...Array(times.length).keys()].map((i) => `${times.start(i)}-${times.end(i)}`).join(" ") || "nothing" : "nothing");
const hex = (buffer) => [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, "0")).join("");

async function exportWebVtt() {
  open(`#page=note&meeting=${MEETING}&tab=overview`);
  const box = await settled(() => document.querySelector("section[aria-label='オンデマンド書き出し']"));
  const select = await until(() => box.querySelector("select[aria-label='書き出し形式']"));
  // React follows the element's own value setter, not an assignment it cannot see.
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "vtt");
  select.dispatchEvent(new Event("change", { bubbles: true }));
  await until(() => select.value === "vtt");
  const shown = () => ` (the box ${box.isConnected ? "is in the page" : "was replaced"}: ${box.textContent.slice(-120)})`;
  (await until(() => button(box, (name) => name === "この形式を準備して保存"), 180_000, shown)).click();
  await until(() => box.textContent.includes("準備完了（サイズ:"), 180_000, shown);
  const served = await (await fetch(`/api/v1/meetings/${MEETING}/exports/vtt`, { cache: "no-store" })).arrayBuffer();
  report(`exported:${hex(await crypto.subtle.digest("SHA-256", served))}:${served.byteLength}`);
}

// The segment at 00:00:04 of the demo note. The test clicks its play button with the real mouse, where this reports
// it: WebKit plays sound only for a user's gesture, which a script's click is not. The player must reach the
// segment's start and go on from there.
async function playFromSegment() {
  open(`#page=note&meeting=${MEETING}&tab=transcript`);
  const audio = () => document.querySelector("#meeting-audio audio");
  await settled(audio);
  const play = await settled(() => button(document, (name) => name.startsWith("00:00:04から再生")));
  play.scrollIntoView({ block: "center" });
  // Where the button stays for half a second, so the click lands on it while the rest of the note still lays out.
  const centre = () => {
    const box = play.getBoundingClientRect();
    return `${Math.round(box.x + box.width / 2)},${Math.round(box.y + box.height / 2)}`;
  };
  let seen = centre();
  let still = 0;
  await until(() => {
    const now = centre();
    still = now === seen ? still + 1 : 0;
    seen = now;
    return still >= 5;
  });
  report(`button:${seen}`);
  const player = () =>
    ` (the player at ${audio()?.currentTime} s, ${audio()?.paused ? "paused" : "playing"}, played ${ranges(audio()?.played)}, ` +
    `ready state ${audio()?.readyState}, ` +
    `error ${audio()?.error?.code ?? "none"}; the page says "${document.querySelector("#meeting-audio [role=status]")?.textContent ?? ""}")`;
  // What the player played from the segment's start on, from its own record: the ranges stay, where a look at the
  // position every 100 ms can miss all six seconds up to the end on a loaded machine that runs this page seldom.
  const fromSegment = () => {
    const played = audio()?.played;
    for (let i = 0; played && i < played.length; i++)
      if (played.start(i) >= 4 && played.end(i) > played.start(i)) return [played.start(i), played.end(i)];
    return null;
  };
  const [reached, later] = await until(fromSegment, undefined, player);
  // Standing paused short of the end is a stop; the end itself is not.
  report(`played:${reached}:${later}:${audio().paused && !audio().ended}`);
}

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  await (CASE === "play" ? playFromSegment() : exportWebVtt());
})();
