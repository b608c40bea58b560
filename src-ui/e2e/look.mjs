// Every view in both themes at 1440 × 900 and at the window's minimum 900 × 620: no visible control keeps the
// browser's own look (its computed style matches an unstyled twin rendered in the same page), nothing scrolls
// sideways at the minimum, no two controls touch, and axe finds nothing serious or critical.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createBrowserSuite, expect } from "./support.mjs";
import { SECONDARY_HOST, walkViews } from "./views.mjs";

// VIEWS, a regular expression, looks at only the views whose names it matches.
const only = new RegExp(process.env.VIEWS ?? ".");
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Runs in the page: the findings of the look in the view as it stands.
function lookFindings(minimum) {
  const CONTROLS = "button, input:not([type=hidden]), select, textarea, summary, [role=button], [role=tab], [role=switch]";
  const COMPARED = [
    "appearance", "background-color", "background-image", "border-top-width", "border-top-style", "border-top-color",
    "border-top-left-radius", "padding-top", "padding-left", "accent-color", "box-shadow",
  ];
  const twins = new Map();
  // The unstyled twin lives in a shadow root, where no page rule reaches, in the control's own colour scheme.
  const twinStyle = (control) => {
    const scheme = getComputedStyle(control).colorScheme;
    const kind = control.tagName === "INPUT" ? `input:${control.type}` : control.tagName.toLowerCase();
    const key = `${kind}|${scheme}`;
    if (!twins.has(key)) {
      const host = document.createElement("div");
      // Through the style object: the content security policy refuses a style attribute.
      host.style.cssText = `all: initial; color-scheme: ${scheme}; position: fixed; left: -9999px; top: 0`;
      const twin = document.createElement(control.tagName);
      if (control.tagName === "INPUT") twin.type = control.type;
      if (control.tagName === "SUMMARY") {
        const details = document.createElement("details");
        details.append(twin);
        host.attachShadow({ mode: "open" }).append(details);
      } else host.attachShadow({ mode: "open" }).append(twin);
      twin.textContent = control.tagName === "BUTTON" || control.tagName === "SUMMARY" ? "x" : "";
      document.body.append(host);
      const style = getComputedStyle(twin);
      twins.set(key, Object.fromEntries(COMPARED.map((name) => [name, style.getPropertyValue(name)])));
      host.remove();
    }
    return twins.get(key);
  };
  const place = (element) => {
    const parent = element.closest("[class]:not(button)");
    return parent && parent !== element ? ` in .${parent.className.split(" ")[0]}` : "";
  };
  const name = (element) =>
    `${element.tagName.toLowerCase()}${element.id ? "#" + element.id : ""}${place(element)} "${(element.getAttribute("aria-label") ?? element.textContent ?? element.getAttribute("placeholder") ?? "").trim().slice(0, 40)}"`;
  const shown = [...document.querySelectorAll(CONTROLS)].filter((element) => {
    const rect = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    if (!(rect.width > 2 && rect.height > 2 && style.visibility === "visible" && style.opacity !== "0" && element.checkVisibility())) return false;
    // A control under another box (a live pane over another) is not seen; one outside the window may be scrolled to.
    const [x, y] = [rect.left + rect.width / 2, rect.top + rect.height / 2];
    if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) return true;
    const top = document.elementFromPoint(x, y);
    const label = element.closest("label");
    return top === null || element.contains(top) || top.contains(element) || (label !== null && label.contains(top));
  });
  const findings = [];
  for (const control of shown) {
    if (!["BUTTON", "INPUT", "SELECT", "TEXTAREA"].includes(control.tagName)) continue;
    const style = getComputedStyle(control);
    const twin = twinStyle(control);
    if (COMPARED.every((property) => style.getPropertyValue(property) === twin[property])) findings.push(`default look: ${name(control)}`);
  }
  if (minimum && document.scrollingElement.scrollWidth > window.innerWidth)
    findings.push(`scrolls sideways: ${document.scrollingElement.scrollWidth} > ${window.innerWidth}`);
  // Two controls touch when their boxes meet along one side while overlapping along the other. Not a pair: a
  // control inside another (a field's clear button), a secondary window's resize grip, which sits on the window's
  // edge over whatever scrolls beneath it, and controls on different floating layers (a live pane the user moved
  // over another): the one beneath is hidden, not crowded.
  const layer = (element) => {
    for (let at = element.parentElement; at; at = at.parentElement) if (["absolute", "fixed"].includes(getComputedStyle(at).position)) return at;
    return null;
  };
  const boxes = shown.filter((element) => !element.matches(".companion-resize-handle")).map((element) => [element, element.getBoundingClientRect()]);
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, ra] = boxes[i];
      const [b, rb] = boxes[j];
      if (a.contains(b) || b.contains(a) || layer(a) !== layer(b)) continue;
      const across = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const down = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (across > -1 && down > -1 && (across > 1 || down > 1)) findings.push(`touch: ${name(a)} and ${name(b)}`);
    }
  return findings;
}

// The accessible names the program's own texts give, which axe's name rule would have follow the visible text: the
// storage shortcut's, the notes rows', the input level button's, a transcript row's time, the search's clear, the
// recording control's stop.
const OWN_NAMES = [/^保存先設定を開く（現在は/, /を開く$/, /^クリックして入力レベルを計測$/, /^\d\d:\d\d:\d\dから再生（/, /^検索語を消す$/, /^録音を停止して原音を保存$/];

async function axeFindings(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async (own) => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
      .flatMap((violation) =>
        violation.nodes
          .filter((node) => {
            if (violation.id !== "label-content-name-mismatch") return true;
            const element = document.querySelector(node.target.join(" "));
            // A choice named by its own visible title and described by the rest of its text names what it shows.
            const title = element?.getAttribute("aria-labelledby");
            if (title && element.querySelector(`[id="${title}"]`)) return false;
            const label = element?.getAttribute("aria-label") ?? "";
            return !own.some((pattern) => new RegExp(pattern).test(label));
          })
          .map((node) => `${violation.id}: ${node.target.join(" ")} ${node.failureSummary?.split("\n").slice(-1)[0] ?? ""}`),
      );
  }, OWN_NAMES.map((pattern) => pattern.source));
}

// One theme's walk as a browser suite of its own: a file per theme (look-light, look-dark), so that the two walks,
// each minutes long, run at once where there are cores for both.
export async function runLook(theme) {
  const { test, run } = createBrowserSuite();
  test(`every view keeps the one look in the ${theme} theme`, async (helpers) => {
    await helpers.desktopHost(SECONDARY_HOST);
    const findings = [];
    let visited = 0;
    await walkViews(helpers, theme, async (page, view, size) => {
      visited += 1;
      const minimum = size.width === 900 && !view.surface;
      const seen = [...(await page.evaluate(lookFindings, minimum)), ...(await axeFindings(page))];
      findings.push(...seen.map((finding) => `${view.name} ${size.name}: ${finding}`));
    }, only);
    console.log(`${visited} views looked at`);
    for (const finding of findings) console.log(`  ${finding}`);
    expect(findings.length === 0, `${findings.length} findings`);
  });
  await run();
}
