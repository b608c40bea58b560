// A user of the real workspace page: finds controls by their role and name and presses them. The steps survive
// the program's restart in local storage and are reported again after it: the restarted local core starts a fresh
// report, which may come before the test read the last ones.
const kept = () => JSON.parse(localStorage.getItem("driver.steps") ?? "[]");
const mark = (step) => {
  localStorage.setItem("driver.steps", JSON.stringify([...kept(), step]));
  return report(step);
};
waiting.gaveUp = () => mark("timeout");
const nameOf = (element) => (element.getAttribute("aria-label") ?? element.textContent ?? "").trim();
const button = (name) => [...document.querySelectorAll("button")].find((b) => nameOf(b) === name && !b.disabled);
const radio = (label) => [...document.querySelectorAll("label")].find((l) => l.textContent?.includes(label))?.querySelector("input[type=radio]");
const described = (term) => [...document.querySelectorAll("dt")].find((dt) => dt.textContent === term)?.nextElementSibling?.textContent;
const currentRoot = () => {
  const label = [...document.querySelectorAll(".pv-storage-current span")].find((s) => s.textContent === "現在の保存先");
  const text = label?.nextElementSibling?.textContent;
  return text && text !== "確認中…" ? text : null;
};

(async () => {
  await until(() => document.querySelector("[data-surface=main][data-session-state=ready]"));
  open("#page=settings&section=privacy");
  if (localStorage.getItem("driver.step") === "applied") {
    for (const step of kept()) await report(step);
    mark("root:" + (await until(currentRoot)));
    return;
  }
  (await until(() => button("フォルダーを選ぶ"))).click();
  mark("chooser");
  const chosen = await until(() => {
    const text = document.querySelector(".pv-storage-chosen")?.textContent;
    return text && text !== "未選択" ? text : null;
  });
  mark("chosen:" + chosen);
  (await until(() => radio("既存データもコピー"))).click();
  (await until(() => button("移動内容を確認"))).click();
  mark("count:" + (await until(() => described("対象ファイル"))).replace(/[^0-9]/g, ""));
  localStorage.setItem("driver.step", "applied");
  (await until(() => button("内容を確認して切り替える"))).click();
  const success = await until(() => [...document.querySelectorAll("[role=status]")].find((s) => s.textContent?.startsWith("保存先を切り替えました")));
  mark("success:" + success.textContent);
})();
