import { describe, expect, it } from "vitest";
import bootstrap from "../public/assets/surface-bootstrap.js?raw";
import { parseSurfaceFragment, surfaceRootClasses } from "./surface";

// The bootstrap script runs before the module and repeats the surface rule; the two must never disagree, and the
// body is the page script's alone.
describe("surface bootstrap script", () => {
  const hashes = [
    "",
    "#surface=live-panel&panel=summary",
    "#surface=live-panel&panel=translation",
    "#surface=live-panel&panel=nope",
    "#surface=live-panel",
    "#surface=recording-control",
    "#session=x&surface=recording-control",
    "#surface=main&panel=summary",
  ];
  it.each(hashes)("marks the same html class as the module for %s", (hash) => {
    document.documentElement.className = "";
    document.body.className = "";
    window.location.hash = hash;
    new Function(bootstrap)();
    const expected = surfaceRootClasses(parseSurfaceFragment(hash));
    expect(document.documentElement.className).toBe(expected.html ?? "");
    expect(document.body.className).toBe("");
  });
});
