// A user of the real workspace page, in the case MODE that the test writes before this script: "recording" starts
// a recording on the record page with the microphone alone; "note" opens the verified note in edit mode with the
// caret at the end of the first segment's text and says when the typed "xyz" arrived.
const nameOf = (element) => (element.getAttribute("aria-label") ?? element.textContent ?? "").trim();
const button = (name) => [...document.querySelectorAll("button")].find((b) => nameOf(b) === name && !b.disabled);
const checkbox = (label) => [...document.querySelectorAll("label")].find((l) => l.textContent?.trim() === label)?.querySelector("input[type=checkbox]");

async function startRecording() {
  open("#page=record");
  // A driver that gives up says what the page showed: its fragment, the start button's state and any message.
  waiting.gaveUp = () => {
    const start = document.querySelector(".pv-record-actions button.primary");
    const shown = [...document.querySelectorAll("[role=alert], [role=status]")].map((element) => element.textContent?.trim()).filter(Boolean);
    report(`timeout: ${location.hash}; start ${start ? `"${start.textContent}"${start.disabled ? " disabled" : ""}` : "missing"}; ${shown.join(" / ")}`);
  };
  // The page locks its controls while it measures the device by itself, which it may begin just as the page shows;
  // a press on the locked box does nothing, so the box is pressed once it can be, until it shows unchecked.
  await until(() => {
    const computerAudio = checkbox("端末音声も録音する");
    if (computerAudio?.checked && !computerAudio.disabled) computerAudio.click();
    return computerAudio && !computerAudio.checked;
  });
  // As a user would when a press seems lost, press again while the button still offers the start, three times at
  // most (a press while a start runs is refused, so a second one never starts twice).
  const live = () => document.querySelector(".pv-live-view[data-meeting]");
  for (let presses = 0; presses < 3 && !live(); presses += 1) {
    const found = await until(() => live() || button("デバイス確認後に開始"));
    if (found === live()) break;
    found.click();
    for (let looks = 0; looks < 20 && button("デバイス確認後に開始") && !live(); looks += 1) await sleep(100);
  }
  report("live:" + (await until(live)).getAttribute("data-meeting"));
}

async function editNote() {
  open("#page=note&meeting=019a2b3c-4001-7a00-8b00-000000000001&tab=transcript");
  // A fragment that arrives by "hashchange" opens the note on its first tab.
  (await until(() => document.querySelector("#note-tab-transcript"))).click();
  (await until(() => button("文字起こしを編集"))).click();
  const field = await until(() => document.querySelector("textarea[aria-label$='の発言本文']:not([disabled])"));
  const row = field.closest("[id^='transcript-segment-']");
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  await until(() => document.activeElement === field);
  report("focused:" + (row ? row.id.slice("transcript-segment-".length) : ""));
  // The web view hands keys over one at a time; the test closes once the page holds all it typed.
  for (;;) {
    if (field.value.endsWith("xyz")) return report("typed");
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  await (MODE === "recording" ? startRecording() : editNote());
})();
