import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { demoSyncStatus as STATUS } from "../test-support/workspace-fixtures";
import { HistorySyncCard, SYNC_TEXTS } from "./history-sync-card";
import { MCP_TEXTS, McpGrantsCard } from "./mcp-grants-card";

const grant = (id: string, extra: object = {}) => ({
  grant_id: id,
  client_name: "Claude " + id,
  scopes: ["notes", "transcripts"],
  rate_limit_per_minute: 60,
  page_size_limit: 50,
  created_at: "2026-12-16T00:00:00Z",
  expires_at: null,
  revoked: false,
  secret_exposed: false,
  connection: { command: "/opt/core", args: ["mcp-serve", "/data/g.capability"] },
  ...extra,
});

let api: FakeLocalApi | null = null;
afterEach(() => {
  cleanup();
  api?.uninstall();
  api = null;
});

describe("MCP grants card", () => {
  it("refuses a whole list in which one grant carries a secret", async () => {
    api = installFakeLocalApi({ "GET /api/v1/mcp/grants": ok({ grants: [grant("a"), grant("b", { secret: "k" })] }) });
    render(<McpGrantsCard />);
    await screen.findByText(MCP_TEXTS.empty);
    expect(screen.getByRole("alert").textContent).toBe(MCP_TEXTS.listFailed);
    expect(screen.queryByText("Claude a")).toBeNull();
  });

  it("lists a created grant first with its snippets open, and a stopped one without buttons", async () => {
    api = installFakeLocalApi({
      "GET /api/v1/mcp/grants": ok({ grants: [grant("old", { connection: { command: "/opt/core" } })] }),
      "POST /api/v1/mcp/grants": ({ body }) => ok(grant("new", { client_name: (body as { client_name: string }).client_name, scopes: (body as { scopes: string[] }).scopes })),
      "POST /api/v1/mcp/grants/new/revoke": { status: 204 },
    });
    render(<McpGrantsCard />);
    const list = await screen.findByRole("list", { name: "発行済みの連携" });
    // The connection without args gives no snippets and no stop.
    expect(within(list).queryByRole("button")).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: /ノート・議事録/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /ノート・議事録/ }));
    fireEvent.change(screen.getByRole("textbox", { name: "連携の名前（どのAIツールか分かる名前）" }), { target: { value: "  Codex  " } });
    fireEvent.click(screen.getByRole("button", { name: "連携を作成" }));
    await screen.findByText(MCP_TEXTS.created);
    expect(api.requests.at(-1)?.body).toEqual({ client_name: "Codex", scopes: ["transcripts", "evidence", "notes"] });
    const rows = within(list).getAllByRole("listitem");
    expect(rows[0]?.getAttribute("data-grant-id")).toBe("new");
    expect(screen.getByRole("button", { name: "接続設定を隠す" })).toBeTruthy();
    expect(screen.getByLabelText("Codex（config.toml）").textContent).toContain('command = "/opt/core"');
    expect((screen.getByRole("textbox", { name: /連携の名前/ }) as HTMLInputElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "連携を停止" }));
    await screen.findByText(MCP_TEXTS.stopped);
    expect(within(rows[0]!).getByText("停止済み")).toBeTruthy();
    expect(within(rows[0]!).queryByRole("button")).toBeNull();
  });

  it("shows the local core's limit text", async () => {
    api = installFakeLocalApi({
      "GET /api/v1/mcp/grants": ok({ grants: [] }),
      "POST /api/v1/mcp/grants": errorAnswer(409, { detail: { code: "mcp_grant_limit_reached" } }),
    });
    render(<McpGrantsCard />);
    await screen.findByText(MCP_TEXTS.empty);
    fireEvent.change(screen.getByRole("textbox", { name: /連携の名前/ }), { target: { value: "Codex" } });
    fireEvent.click(screen.getByRole("button", { name: "連携を作成" }));
    await screen.findByText("発行できる連携の上限に達しました。使っていない連携を停止してから作成してください。");
  });
});

describe("history sync card", () => {
  const exact = (bytes: number) => {
    const base = '{"pad":"';
    return new File([base + "a".repeat(bytes - base.length - 2) + '"}'], "b.json");
  };
  const chooseBundle = async (file: File) => {
    await act(async () => {
      fireEvent.change(screen.getByLabelText("履歴バンドルのファイル"), { target: { files: [file] } });
    });
  };
  const imports = () => api!.paths().filter((path) => path === "POST /api/v1/sync/product/history/import").length;

  it("shows the counts of the status", async () => {
    api = installFakeLocalApi({ "GET /api/v1/sync/product/status": ok(STATUS) });
    render(<HistorySyncCard />);
    await screen.findByText("送信待ち 5件・受信済み 3件");
    expect(screen.getByText("2件")).toBeTruthy();
  });

  it.each([
    ["0 bytes", new File([], "b.json"), 0],
    ["65,537 bytes", exact(65_537), 0],
    ["65,536 bytes", exact(65_536), 1],
  ])("a bundle of %s is sent %i times", async (_name, file, sent) => {
    api = installFakeLocalApi({ "GET /api/v1/sync/product/status": ok(STATUS), "POST /api/v1/sync/product/history/import": errorAnswer(500, { detail: { code: "sync_internal" } }) });
    expect(file.size === 0 || file.size === 65_536 || file.size === 65_537).toBe(true);
    render(<HistorySyncCard />);
    await screen.findByText("送信待ち 5件・受信済み 3件");
    await chooseBundle(file);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(sent ? SYNC_TEXTS.importNoAnswer : SYNC_TEXTS.bundleUnreadable));
    expect(imports()).toBe(sent);
    expect(document.body.textContent).not.toContain("sync_internal");
  });

  it("keeps the export disabled while the cursor is empty and sends an irregular cursor as typed", async () => {
    api = installFakeLocalApi({ "GET /api/v1/sync/product/status": ok(STATUS), "POST /api/v1/sync/product/history/export": errorAnswer(422, { detail: { code: "sync_cursor_invalid" } }) });
    render(<HistorySyncCard />);
    const cursor = screen.getByRole("textbox", { name: "受信先カーソル" });
    const exportButton = screen.getByRole("button", { name: "履歴を書き出す" }) as HTMLButtonElement;
    fireEvent.change(cursor, { target: { value: "" } });
    expect(exportButton.disabled).toBe(true);
    fireEvent.change(cursor, { target: { value: "a b" } });
    fireEvent.click(exportButton);
    await screen.findByText(SYNC_TEXTS.exportNoAnswer);
    expect(api.requests.at(-1)?.body).toEqual({ cursor_before_token: "a b", limit: 4 });
    expect(document.body.textContent).not.toContain("sync_cursor_invalid");
  });

  it("shows its fixed text when the status is invalid", async () => {
    api = installFakeLocalApi({ "GET /api/v1/sync/product/status": ok({ ...STATUS, transport: { ...STATUS.transport, network_used: true } }) });
    render(<HistorySyncCard />);
    await screen.findByText(SYNC_TEXTS.statusFailed);
    expect(screen.getByText("送信待ち —件・受信済み —件")).toBeTruthy();
    expect(screen.getByText("確認中")).toBeTruthy();
  });
});
