// @vitest-environment node
import { describe, expect, it } from "vitest";
import { aliasRewrite, fragmentParams, initialRoute, noteFocusOf, routeAfterHashChange } from "./routes";

describe("workspace routes", () => {
  it.each([
    ["#page=notes", "home", "notes"],
    ["#page=questions", "home", "search"],
    ["#page=actions", "home", "notes"],
    ["", "notes", "notes"],
    ["", "record", "record"],
    ["#page=nowhere", "notes", "home"],
    ["#page=", "notes", "home"],
    ["#meeting=m-1", "home", "home"],
  ] as const)("the first route of %j with start page %s is %s", (hash, startup, route) => {
    expect(initialRoute(hash, startup)).toBe(route);
  });

  it.each([
    ["#page=settings&section=privacy", "settings"],
    ["#section=privacy", "home"],
    ["", "home"],
    ["#page=questions", "search"],
    ["#page=nowhere", null],
  ])("a hashchange to %j shows %s", (hash, route) => {
    expect(routeAfterHashChange(hash)).toBe(route);
  });

  it.each([
    ["#page=questions&x=1", "#page=search"],
    ["#page=actions", "#page=notes"],
    ["#page=notes", null],
    ["", null],
  ])("rewrites the alias fragment %j to %j", (hash, rewritten) => {
    expect(aliasRewrite(hash)).toBe(rewritten);
  });

  it.each([
    ["tab=todo", { tab: "todo", comment: null }],
    ["target=transcript", { tab: "transcript", comment: null }],
    ["tab=bogus&target=transcript", { tab: "transcript", comment: null }],
    ["target=audio", { tab: "overview", comment: null }],
    ["tab=review&comment=c-9", { tab: "review", comment: "c-9" }],
    ["tab=overview&comment=c-9", { tab: "overview", comment: null }],
    ["", { tab: "overview", comment: null }],
  ])("the note fragment %j opens %j", (query, focus) => {
    expect(noteFocusOf(fragmentParams("#page=note&meeting=m-1&" + query))).toEqual(focus);
  });
});
