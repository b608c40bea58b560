import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { checkGlobalSearchAnswer, GLOBAL_SEARCH_FAILED } from "./global-search";
import { GlobalSearchPage } from "./global-search-page";

const note = (changes: Record<string, unknown> = {}) => ({
  kind: "note",
  id: "hit-1",
  title: "週次定例",
  subtitle: "見積もりの前提を確認させてください。",
  meeting_id: "m-1",
  revision_id: "r-1",
  segment_id: "s-1",
  start_us: 4_000_000,
  end_us: 7_500_000,
  ...changes,
});
const answer = (items: unknown[], truncated = false) => ({ processing_route: "local", truncated, items });

describe("search answer check", () => {
  it.each<[string, unknown, boolean]>([
    ["a note hit with its position", answer([note()]), true],
    ["a project without a subtitle", answer([{ kind: "project", id: "p-1", title: "営業" }]), true],
    ["an empty subtitle and a start of 0", answer([note({ subtitle: "", start_us: 0 })]), true],
    ["an empty title", answer([note(), note({ title: "" })]), false],
    ["a title of 2,001 characters", answer([note({ title: "あ".repeat(2_001) })]), false],
    ["an id of 513 characters", answer([note({ id: "x".repeat(513) })]), false],
    ["an empty id", answer([note({ id: "" })]), false],
    ["an unknown kind", answer([note({ kind: "action" })]), false],
    ["a meeting id of 513 characters", answer([note({ meeting_id: "m".repeat(513) })]), false],
    ["a null segment id", answer([note({ segment_id: null })]), false],
    ["a negative start", answer([note({ start_us: -1 })]), false],
    ["a fractional end", answer([note({ end_us: 1.5 })]), false],
    ["a segment's sequence", answer([note({ sequence: 12 })]), true],
    ["a negative sequence", answer([note({ sequence: -1 })]), false],
    ["another processing route", { ...answer([note()]), processing_route: "cloud" }, false],
    ["no truncation flag", { processing_route: "local", items: [] }, false],
    ["items that are no list", { processing_route: "local", truncated: false, items: {} }, false],
  ])("%s", (_name, value, accepted) => expect(checkGlobalSearchAnswer(value) !== null).toBe(accepted));

  it("keeps the first 100 of 150 hits and counts them as truncated though the answer says not", () => {
    const items = Array.from({ length: 150 }, (_, index) => note({ id: `hit-${index}` }));
    const checked = checkGlobalSearchAnswer(answer(items, false));
    expect(checked?.items.map((item) => item.id)).toEqual(items.slice(0, 100).map((item) => item.id));
    expect(checked?.truncated).toBe(true);
  });
});

describe("search page", () => {
  let api: FakeLocalApi;
  beforeEach(() => {
    vi.useFakeTimers();
    api = installFakeLocalApi();
  });
  afterEach(() => {
    cleanup();
    api.uninstall();
    vi.useRealTimers();
  });

  const page = (query: string, handlers: Partial<{ onQuery: (q: string) => void; onOpenNoteHit: (hit: unknown) => void; onOpenInsights: () => void }> = {}) => (
    <GlobalSearchPage query={query} onQuery={handlers.onQuery ?? (() => {})} onOpenNoteHit={handlers.onOpenNoteHit ?? (() => {})} onOpenInsights={handlers.onOpenInsights ?? (() => {})} />
  );
  const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
  const searches = () => api.requests.filter((request) => request.path === "/api/v1/global-search");

  it("sends only the last of quickly typed queries, 180 ms after the last key, trimmed", async () => {
    api.route("POST /api/v1/global-search", ok(answer([note()])));
    const view = render(page("週"));
    for (const query of ["週次", "週次定", " 週次定例 "]) {
      await advance(100);
      view.rerender(page(query));
    }
    await advance(179);
    expect(searches()).toHaveLength(0);
    expect(screen.getByText("検索中…")).toBeTruthy();
    await advance(1);
    expect(searches().map((request) => request.body)).toEqual([{ query: "週次定例", limit: 100 }]);
    expect(new Headers(searches()[0]?.init.headers).get("content-type")).toBe("application/json");
    await advance(0);
    expect(screen.getByText("見積もりの前提を確認させてください。")).toBeTruthy();
  });

  it("drops the answer of a query that changed while it was on its way", async () => {
    let release: () => void = () => {};
    api.route("POST /api/v1/global-search", (request) =>
      (request.body as { query: string }).query === "古い"
        ? new Promise((resolve) => (release = () => resolve(ok(answer([note({ title: "古い結果" })])))))
        : ok(answer([note({ title: "新しい結果" })])),
    );
    const view = render(page("古い"));
    await advance(180);
    view.rerender(page("新しい"));
    release();
    await advance(180);
    expect(screen.queryByText("古い結果")).toBeNull();
    expect(screen.getByText("新しい結果")).toBeTruthy();
  });

  it("sends nothing for a blank query and asks for one", async () => {
    render(page("   "));
    await advance(500);
    expect(searches()).toHaveLength(0);
    expect(screen.getByText("未入力")).toBeTruthy();
    expect(screen.getByText("検索語を入力してください。")).toBeTruthy();
  });

  it.each<[string, { status?: number; body?: unknown; raw?: string }]>([
    ["an answer with one empty title", ok(answer([note(), note({ title: "" })]))],
    ["an error answer", errorAnswer(500, { detail: "broken" })],
    ["an answer that is no JSON", { status: 200, raw: "<html>" }],
  ])("shows the failure text and no hit for %s", async (_name, reply) => {
    api.route("POST /api/v1/global-search", reply);
    render(page("週次"));
    await advance(180);
    await advance(0);
    expect(screen.getByRole("alert").textContent).toBe(GLOBAL_SEARCH_FAILED);
    expect(screen.queryByText("週次定例")).toBeNull();
  });

  it("labels each kind and gives notes and topics their own open buttons, participants and projects none", async () => {
    const opened: unknown[] = [];
    const insights = vi.fn();
    const cleared: string[] = [];
    api.route(
      "POST /api/v1/global-search",
      ok(
        answer([
          note(),
          { kind: "project", id: "p-1", title: "営業", subtitle: "商談の記録" },
          { kind: "participant", id: "u-1", title: "佐藤 花子" },
          { kind: "topic", id: "t-1", title: "価格改定" },
        ]),
      ),
    );
    render(page("佐藤", { onOpenNoteHit: (hit) => opened.push(hit), onOpenInsights: insights, onQuery: (q) => cleared.push(q) }));
    await advance(180);
    await advance(0);
    const region = screen.getByRole("region", { name: "VornAI Daruv全体で検索" });
    expect(region.querySelector("h1")?.textContent).toBe("VornAI Daruv全体で検索");
    expect(Array.from(region.querySelectorAll(".pv-search-kind")).map((label) => label.textContent)).toEqual(["ノート", "プロジェクト", "参加者", "トピック"]);
    expect(screen.getAllByRole("button", { name: /開く$/ }).map((button) => button.getAttribute("aria-label"))).toEqual(["週次定例を開く", "価格改定のインサイトを開く"]);
    fireEvent.click(screen.getByRole("button", { name: "週次定例を開く" }));
    expect(opened).toEqual([expect.objectContaining({ meeting_id: "m-1", segment_id: "s-1", revision_id: "r-1", start_us: 4_000_000 })]);
    fireEvent.click(screen.getByRole("button", { name: "価格改定のインサイトを開く" }));
    expect(insights).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("結果が多いため、先頭100件を表示しています。")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "検索語を消す" }));
    expect(cleared).toEqual([""]);
  });

  it.each<[string, unknown]>([
    ["the answer says so", answer([note()], true)],
    ["more than 100 hits came", answer(Array.from({ length: 101 }, (_, index) => note({ id: `hit-${index}` })))],
  ])("tells that only the first 100 are shown when %s", async (_name, body) => {
    api.route("POST /api/v1/global-search", ok(body));
    render(page("週次"));
    await advance(180);
    await advance(0);
    expect(screen.getByText("結果が多いため、先頭100件を表示しています。")).toBeTruthy();
    expect(screen.getAllByRole("listitem").length).toBeLessThanOrEqual(100);
  });

  it("says so when nothing was found", async () => {
    api.route("POST /api/v1/global-search", ok(answer([])));
    render(page("どこにもない語"));
    await advance(180);
    await advance(0);
    expect(screen.getByText("検索結果はありません。")).toBeTruthy();
  });
});
