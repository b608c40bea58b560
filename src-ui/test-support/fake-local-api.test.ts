// @vitest-environment node
import { afterEach, describe, expect, it } from "vitest";
import { installFakeLocalApi, MISSING_ROUTE, ok, takeUnrouted, type FakeLocalApi } from "./fake-local-api";

let api: FakeLocalApi | null = null;
afterEach(() => {
  api?.uninstall();
  api = null;
});

const status = async (path: string, init?: RequestInit) => (await fetch(path, init)).status;

// Each case hands the unrouted requests over itself, so the fake's own check after the case finds none left.
describe("the fake local API", () => {
  it("answers a routed request and logs it with its parsed body", async () => {
    api = installFakeLocalApi({ "POST /api/v1/projects": ok({ project_id: "p-1" }) });
    const answer = await fetch("/api/v1/projects?x=1", { method: "post", body: JSON.stringify({ name: "営業" }) });
    expect(await answer.json()).toEqual({ project_id: "p-1" });
    expect(api.requests.map(({ method, path, query, body }) => ({ method, path, query, body }))).toEqual([
      { method: "POST", path: "/api/v1/projects", query: "?x=1", body: { name: "営業" } },
    ]);
    expect(takeUnrouted()).toEqual([]);
  });

  it.each<[string, number, string[], () => Promise<number>]>([
    ["an unrouted request in the strict mode", 404, ["GET /api/v1/cloud-account/status"], () => status("/api/v1/cloud-account/status")],
    ["an unrouted request with the strict mode off", 404, [], async () => {
      api?.uninstall();
      api = installFakeLocalApi({}, { strict: false });
      return status("/api/v1/cloud-account/status");
    }],
    ["a route the case declares missing", 404, [], async () => {
      api?.route("GET /api/v1/meeting-assistant/status", MISSING_ROUTE);
      return status("/api/v1/meeting-assistant/status");
    }],
    ["another method on a routed path", 404, ["DELETE /api/v1/glossary"], () => status("/api/v1/glossary", { method: "DELETE" })],
  ])("%s answers %d and is counted as %j", async (_name, answered, counted, send) => {
    api = installFakeLocalApi({ "GET /api/v1/glossary": ok({ terms: [] }) });
    expect(await send()).toBe(answered);
    expect(takeUnrouted()).toEqual(counted);
    expect(takeUnrouted()).toEqual([]);
  });

  it("counts a request made after its fake was uninstalled, which reaches no local core", async () => {
    installFakeLocalApi({ "GET /api/v1/glossary": ok({ terms: [] }) }).uninstall();
    await expect(fetch("/api/v1/glossary")).rejects.toThrow("fetch failed");
    expect(takeUnrouted()).toEqual(["GET /api/v1/glossary after its fake was uninstalled"]);
  });
});
