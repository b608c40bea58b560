import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeLocalApi, ok, type ApiAnswer, type ApiRequest, type FakeLocalApi } from "../test-support/fake-local-api";
import { aggregate, evidence, ID, OTHER, tracker } from "../test-support/insight-fixtures";
import { TOPIC_TRACKER_TEXTS, TopicTrackersCard } from "./topic-trackers-card";

const LIST = "GET /api/v1/topic-trackers";
const aggregatePath = (id: string) => `GET /api/v1/topic-trackers/${id}/aggregate`;
const list = (...items: unknown[]) => ok({ items, total: items.length, processing_route: "local" });
const PROJECTS = [{ project_id: "019a2b3c-5000-7a00-8b00-000000000002", name: "採用" }];

let api: FakeLocalApi;
beforeEach(() => {
  api = installFakeLocalApi({
    [LIST]: list(tracker(), tracker({ topic_tracker_id: OTHER, name: "納期", keywords: ["納期"], aliases: [] })),
    [aggregatePath(ID)]: ok(aggregate()),
    [aggregatePath(OTHER)]: ok(aggregate({ tracker: tracker({ topic_tracker_id: OTHER, name: "納期", keywords: ["納期"], aliases: [] }), mention_count: 0, evidence: [], trend: [] })),
  });
});
afterEach(() => {
  cleanup();
  api.uninstall();
});

async function show(onOpenEvidence = vi.fn()) {
  render(<TopicTrackersCard projects={PROJECTS} onOpenEvidence={onOpenEvidence} />);
  await screen.findByRole("button", { name: /納期/ });
  return onOpenEvidence;
}

const sent = (method: string): ApiRequest | undefined => api.requests.filter((request) => request.method === method).at(-1);

describe("the topic trackers card", () => {
  it("selects the first tracker and shows its counts, trend and evidence, which open the note", async () => {
    const open = await show();
    expect(await screen.findByText("2回", { selector: "dd" })).toBeTruthy();
    expect(screen.getByText("全Project")).toBeTruthy();
    expect(screen.getByText("11/12")).toBeTruthy();
    expect(screen.getByText("採用・候補者・candidate")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "文字起こしへ" }));
    fireEvent.click(screen.getByRole("button", { name: "この位置を再生" }));
    expect(open.mock.calls.map(([item, target]) => [item.segment_id, target])).toEqual([
      [evidence().segment_id, "transcript"],
      [evidence().segment_id, "audio"],
    ]);
    expect(api.requests.find((request) => request.path.endsWith("/aggregate"))?.query).toBe("?evidence_limit=100");
  });

  it.each<[string, unknown, string]>([
    ["updating", { state: "updating", expected_segment_count: 10, indexed_segment_count: 4 }, TOPIC_TRACKER_TEXTS.updating],
    ["stale", { state: "stale", expected_segment_count: 10, indexed_segment_count: 9 }, "索引に差分があります（9/10区間）。再読み込みしてください。"],
  ])("warns while the index is %s", async (_state, index, text) => {
    api.route(aggregatePath(ID), ok(aggregate({ index, evidence_truncated: true })));
    await show();
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByText(TOPIC_TRACKER_TEXTS.truncated)).toBeTruthy();
  });

  it.each<[string, ApiAnswer]>([
    ["evidence that ends where it starts", ok(aggregate({ evidence: [evidence({ end_us: 0 })] }))],
    ["a nested path", ok(aggregate({ index: { state: "ready", expected_segment_count: 1, indexed_segment_count: 1, path: "/x" } }))],
    ["an error answer", { status: 500, body: { detail: { code: "index_failed", message: "/secret/path" } } }],
  ])("shows the aggregate failure text for %s, never the details", async (_name, answer) => {
    api.route(aggregatePath(ID), answer);
    await show();
    expect(await screen.findByText(TOPIC_TRACKER_TEXTS.aggregateFailed)).toBeTruthy();
    expect(screen.queryByText(/secret/)).toBeNull();
    expect(screen.queryByText("根拠となる発言")).toBeNull();
  });

  it.each<[string, ApiAnswer]>([
    ["a total that differs", ok({ items: [tracker()], total: 2, processing_route: "local" })],
    ["a repeated id", list(tracker(), tracker())],
  ])("fails to load a list with %s, and the reload asks again", async (_name, answer) => {
    api.route(LIST, answer);
    render(<TopicTrackersCard projects={PROJECTS} onOpenEvidence={vi.fn()} />);
    expect(await screen.findByText(TOPIC_TRACKER_TEXTS.listFailed)).toBeTruthy();
    api.route(LIST, list(tracker()));
    fireEvent.click(screen.getByRole("button", { name: "再読み込み" }));
    expect(await screen.findByRole("button", { name: /^採用/ })).toBeTruthy();
    expect(screen.queryByText(TOPIC_TRACKER_TEXTS.listFailed)).toBeNull();
  });

  it("drops a late aggregate of a tracker no longer selected", async () => {
    let release: (answer: ApiAnswer) => void = () => {};
    api.route(aggregatePath(ID), () => new Promise<ApiAnswer>((resolve) => (release = resolve)));
    await show();
    fireEvent.click(screen.getByRole("button", { name: /納期/ }));
    expect(await screen.findByText(TOPIC_TRACKER_TEXTS.noMentions)).toBeTruthy();
    await act(async () => release(ok(aggregate())));
    expect(screen.queryByText("根拠となる発言")).toBeNull();
    expect(screen.getByText(TOPIC_TRACKER_TEXTS.noMentions)).toBeTruthy();
  });

  it("creates from the typed lists with local day bounds, puts the tracker first and selects it", async () => {
    const created = tracker({ topic_tracker_id: "019a2b3c-9000-7a00-8b00-000000000003", name: "採用計画", record_version: 1 });
    api.route("POST /api/v1/topic-trackers", { status: 201, body: created });
    api.route(aggregatePath(created.topic_tracker_id), ok(aggregate({ tracker: created })));
    await show();
    const create = screen.getByRole("button", { name: "追跡を作成" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("表示名"), { target: { value: "採用計画" } });
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("キーワード"), { target: { value: "採用、候補者" } });
    fireEvent.change(screen.getByLabelText("Project"), { target: { value: PROJECTS[0]?.project_id } });
    fireEvent.change(screen.getByLabelText("開始日"), { target: { value: "2025-04-01" } });
    fireEvent.click(create);
    const selected = await screen.findByRole("button", { name: /^採用計画/, pressed: true });
    expect(selected.closest("li")?.previousElementSibling).toBeNull();
    const body = sent("POST")?.body as Record<string, unknown>;
    expect(body).toMatchObject({ name: "採用計画", keywords: ["採用", "候補者"], aliases: [], project_id: PROJECTS[0]?.project_id, started_at_to: null, change_reason: "追跡トピックを作成" });
    expect(String(body.started_at_from)).toMatch(/^2025-04-01T00:00:00\.000[+-]\d\d:\d\d$/);
    expect((screen.getByLabelText("表示名") as HTMLInputElement).value).toBe("");
  });

  it("edits without a change sending the same lists and the version it saw", async () => {
    api.route(`PATCH /api/v1/topic-trackers/${ID}`, ok(tracker({ record_version: 3 })));
    await show();
    fireEvent.click(await screen.findByRole("button", { name: "編集" }));
    expect(screen.getByText("追跡条件を編集")).toBeTruthy();
    expect((screen.getByLabelText("キーワード") as HTMLTextAreaElement).value).toBe("採用、候補者");
    fireEvent.click(screen.getByRole("button", { name: "変更を保存" }));
    await screen.findByText("新しい追跡トピック");
    expect(sent("PATCH")?.body).toMatchObject({ keywords: ["採用", "候補者"], aliases: ["candidate"], expected_version: 2, change_reason: "追跡トピックを編集" });
  });

  it("keeps a tracker whose delete answer has an unchanged version", async () => {
    api.route(`DELETE /api/v1/topic-trackers/${ID}`, ok({ topic_tracker_id: ID, deleted: true, record_version: 2, processing_route: "local" }));
    await show();
    fireEvent.click(await screen.findByRole("button", { name: "削除" }));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("「採用」を削除します。会議・文字起こし・原音は削除されません。")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "削除する" }));
    expect(await screen.findByText(TOPIC_TRACKER_TEXTS.deleteFailed)).toBeTruthy();
    expect(screen.getByRole("button", { name: /^採用/ })).toBeTruthy();
    expect(sent("DELETE")?.body).toEqual({ expected_version: 2, change_reason: "追跡トピックを削除" });
  });

  it("deleting the last tracker leaves no selection and no aggregate", async () => {
    api.route(LIST, list(tracker()));
    api.route(`DELETE /api/v1/topic-trackers/${ID}`, ok({ topic_tracker_id: ID, deleted: true, record_version: 3, processing_route: "local" }));
    render(<TopicTrackersCard projects={PROJECTS} onOpenEvidence={vi.fn()} />);
    fireEvent.click(await screen.findByRole("button", { name: "削除" }));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "削除する" }));
    expect(await screen.findByText("追跡トピックはまだありません。")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "編集" })).toBeNull();
    expect(screen.queryByText("根拠となる発言")).toBeNull();
  });
});
