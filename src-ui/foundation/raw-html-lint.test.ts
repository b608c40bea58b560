// @vitest-environment node
import { describe, expect, it } from "vitest";
import { findRawHtml } from "../scripts/raw-html-lint.mjs";

describe("raw HTML lint rule", () => {
  const flagged: Array<[string, string]> = [
    ["<div dangerouslySetInnerHTML={{ __html: text }} />", "dangerouslySetInnerHTML"],
    ["createElement('div', { dangerouslySetInnerHTML: { __html: text } })", "dangerouslySetInnerHTML"],
    ["element.innerHTML = text;", "innerHTML"],
    ["element['outerHTML'] = text;", "outerHTML"],
    ["frame.srcdoc = text;", "srcdoc"],
    ["element.insertAdjacentHTML('beforeend', text);", "insertAdjacentHTML()"],
    ["document.createRange().createContextualFragment(text);", "createContextualFragment()"],
    ["new DOMParser().parseFromString(text, 'text/html');", "parseFromString()"],
    ["document.write(text);", "write()"],
    ["window.document.writeln(text);", "writeln()"],
  ];
  it.each(flagged)("flags %s", (code, what) => {
    const problems = findRawHtml(code, "page.tsx");
    expect(problems).toHaveLength(1);
    expect(problems[0]).toContain(what);
  });

  it.each([
    "<p>{text}</p>",
    "element.textContent = text;",
    "stream.write(chunk);",
    "const innerHTMLNote = 'innerHTML is banned';",
  ])("lets %s pass", (code) => {
    expect(findRawHtml(code, "page.tsx")).toEqual([]);
  });
});
