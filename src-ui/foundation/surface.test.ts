import { afterEach, describe, expect, it } from "vitest";
import { applySurfaceRootClasses, parseSurfaceFragment, surfaceRootClasses, type Surface } from "./surface";

describe("parseSurfaceFragment", () => {
  const cases: Array<[string, Surface]> = [
    ["", { kind: "main" }],
    ["#session=abc", { kind: "main" }],
    ["#surface=live-panel&panel=summary", { kind: "live-panel", panel: "summary" }],
    ["#surface=live-panel&panel=translation", { kind: "live-panel", panel: "translation" }],
    ["#surface=live-panel&panel=other", { kind: "main" }],
    ["#surface=live-panel", { kind: "main" }],
    ["#surface=recording-control", { kind: "recording-control" }],
    ["#surface=unknown", { kind: "main" }],
  ];
  it.each(cases)("%s", (hash, expected) => {
    expect(parseSurfaceFragment(hash)).toEqual(expected);
  });
});

describe("surfaceRootClasses", () => {
  it("marks only the secondary surfaces", () => {
    expect(surfaceRootClasses({ kind: "main" })).toEqual({ html: null, body: null });
    expect(surfaceRootClasses({ kind: "live-panel", panel: "summary" }).html).toBe("companion-panel-window-root");
    expect(surfaceRootClasses({ kind: "recording-control" }).body).toBe("recording-control-window");
  });
});

describe("applySurfaceRootClasses", () => {
  afterEach(() => {
    document.documentElement.className = "";
    document.body.className = "";
  });

  it("adds the root classes to the html element and the body, harmlessly twice", () => {
    document.documentElement.classList.add("companion-panel-window-root");
    applySurfaceRootClasses({ kind: "live-panel", panel: "summary" });
    applySurfaceRootClasses({ kind: "live-panel", panel: "summary" });
    expect(document.documentElement.className).toBe("companion-panel-window-root");
    expect(document.body.className).toBe("companion-panel-window");
    applySurfaceRootClasses({ kind: "main" });
    expect(document.body.className).toBe("companion-panel-window");
  });
});
