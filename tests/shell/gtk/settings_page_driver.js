// A user of the real settings page: exports the settings file, connects the account and waits for the plan, then
// opens the meeting draft handoff, follows the frame's notice of the meeting the web handed over and takes it into
// the form.
const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === name && !b.disabled);

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  open("#page=settings&section=basic");
  (await until(() => button("設定をエクスポート"))).click();
  report("exported:" + window.location.hash);
  open("#page=settings&section=transcription");
  (await until(() => button("アカウントを接続"))).click();
  const code = await until(() => document.querySelector(".pv-account-pairing code")?.textContent);
  report("code:" + code);
  const row = await until(() => {
    const text = document.querySelector("[data-account-row]")?.textContent ?? "";
    return text.includes(" · 残り ") ? text : null;
  });
  report("plan:" + row);
  open("#page=settings&section=meeting_bot");
  (await until(() => button("Webからの受け取りを有効にする"))).click();
  report("handoff:" + (await until(() => document.querySelector(".pv-handoff-pairing input")?.value)));
  // The frame's notice shows on the other pages and leads back to the card.
  open("#page=notes");
  await until(() => document.querySelector(".pv-handoff-notice")?.textContent?.includes("Webから会議URLを受け取りました。"));
  (await until(() => button("会議Botの設定を開く"))).click();
  (await until(() => button("受け取った会議を確認"))).click();
  const url = await until(() => document.querySelector(".pv-meeting-bot-form input[type=url]")?.value);
  report("draft:" + [...document.querySelectorAll(".pv-meeting-bot-form select")][0]?.value + " " + url);
})();
