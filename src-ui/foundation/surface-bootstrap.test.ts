import { describe, expect, it } from "vitest";
import bootstrap from "../public/assets/surface-bootstrap.js?raw";
import { parseSurfaceFragment, surfaceRootClasses } from "./surface";

// The bootstrap script runs before the module and repeats the surface rule; the two must never disagree.
describe("surface bootstrap script", () => {
  const hashes = [
    "",
    "#surface=live-panel&panel=summary",
    "#surface=live-panel&panel=translation",
    "#surface=live-panel&panel=nope",
    "#surface=recording-control",
    "#session=x&surface=recording-control",
  ];
  it.each(hashes)("marks the same classes as the module for %s", (hash) => {
    document.documentElement.className = "";
    document.body.className = "";
    window.location.hash = hash;
    new Function(bootstrap)();
    const expected = surfaceRootClasses(parseSurfaceFragment(hash));
    expect(document.documentElement.className).toBe(expected.html ?? "");
    expect(document.body.className).toBe(expected.body ?? "");
  });
});
