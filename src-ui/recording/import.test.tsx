import { act, cleanup, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS } from "../foundation";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import {
  addFiles,
  fileRefusal,
  importFingerprint,
  IMPORT_TEXTS,
  readPendingImport,
  releasesOperation,
  removePendingImport,
  writePendingImport,
  type ImportFile,
  type PendingImportRecord,
  type RecordStorage,
} from "./import-checks";
import { useMeetingImport } from "./import-workspace";
import { MeetingDataTransferPage } from "./transfer-page";

const RUNTIME = "01890a5d-ac96-774b-bcce-b302099a8101";
const OTHER_RUNTIME = "01890a5d-ac96-774b-bcce-b302099a8102";
const OPERATION = "01890a5d-ac96-774b-bcce-b302099a8103";

const file = (name: string, size: number, type = "audio/wav"): ImportFile => ({ name, size, lastModified: 1_700_000_000_000, type });

function record(changes: Partial<PendingImportRecord> = {}): PendingImportRecord {
  const base = { fileName: "会議.wav", sizeBytes: 4, lastModified: 1_700_000_000_000, title: "会議", projectId: null, ...changes };
  return {
    schemaVersion: 1,
    operationId: OPERATION,
    createdAt: "2026-12-16T10:00:00.000Z",
    runtimeInstanceId: RUNTIME,
    ...base,
    fingerprint: changes.fingerprint ?? importFingerprint(base.fileName, base.sizeBytes, base.lastModified, base.title, base.projectId),
    ...(changes.operationId ? { operationId: changes.operationId } : {}),
  } as PendingImportRecord;
}

describe("file acceptance", () => {
  it.each<[string, ImportFile, "format" | "size" | null]>([
    ["exactly 2,147,483,648 bytes", file("long.wav", 2_147_483_648), null],
    ["one byte more", file("long.wav", 2_147_483_649), "size"],
    ["an empty file", file("empty.wav", 0), "size"],
    ["an upper-case MP3 name", file("MEETING.MP3", 10, "audio/mpeg"), null],
    ["an m4a", file("a.m4a", 10), null],
    ["an mp4 video", file("a.mp4", 10, "video/mp4"), null],
    ["an AAC file", file("a.aac", 10, "audio/aac"), "format"],
    ["no extension", file("wav", 10), "format"],
  ])("%s", (_name, given, refusal) => {
    expect(fileRefusal(given)).toBe(refusal);
  });

  it("counts each refusal and puts the pending record's file first with its title and project", () => {
    let next = 0;
    const pending = record({ fileName: "b.wav", sizeBytes: 20, title: "前回", projectId: "p-1" });
    const first = addFiles([], [file("a.wav", 10), file("b.wav", 20), file("c.aac", 10), file("d.wav", 0)], pending, () => `r${++next}`, 0);
    expect(first.rows.map((row) => [row.file.name, row.title, row.projectId, row.pendingReplay])).toEqual([
      ["b.wav", "前回", "p-1", true],
      ["a.wav", "a", "", false],
    ]);
    expect(first.refusal).toBe("未対応形式 1件、空または2GB超 1件は受け取り対象へ追加していません。");
    const again = addFiles(first.rows, [file("a.wav", 10)], null, () => `r${++next}`, 0);
    expect(again.rows).toHaveLength(2);
    expect(again.refusal).toBe("同じ選択済みファイル 1件は受け取り対象へ追加していません。");
  });
});

describe("pending import record", () => {
  function memoryStorage(failWrite = false, failRead = false): RecordStorage & { text: Map<string, string> } {
    const text = new Map<string, string>();
    return {
      text,
      getItem: (key) => (failRead ? null : (text.get(key) ?? null)),
      setItem: (key, value) => {
        if (failWrite) throw new DOMException("full", "QuotaExceededError");
        text.set(key, value);
      },
      removeItem: (key) => void text.delete(key),
    };
  }

  it("is written only when it reads back, and a record that fails a rule reads as absent", () => {
    expect(writePendingImport(memoryStorage(true), record())).toBe(false);
    expect(writePendingImport(memoryStorage(false, true), record())).toBe(false);
    const storage = memoryStorage();
    expect(writePendingImport(storage, record())).toBe(true);
    expect(readPendingImport(storage)?.operationId).toBe(OPERATION);
    for (const broken of [{ fingerprint: "[]" }, { runtimeInstanceId: RUNTIME.toUpperCase() }, { sizeBytes: 0 }, { title: "x".repeat(201) }]) {
      storage.text.set(STORAGE_KEYS.pendingImport, JSON.stringify({ ...record(), ...broken }));
      expect(readPendingImport(storage)).toBeNull();
    }
  });

  it("is removed only for its own operation id", () => {
    const storage = memoryStorage();
    writePendingImport(storage, record());
    expect(removePendingImport(storage, "01890a5d-ac96-774b-bcce-b302099a8199")).toBe(true);
    expect(readPendingImport(storage)?.operationId).toBe(OPERATION);
    expect(removePendingImport(storage, OPERATION)).toBe(true);
    expect(readPendingImport(storage)).toBeNull();
  });

  it.each<[number | null, boolean]>([
    [null, false],
    [400, true],
    [404, true],
    [409, true],
    [413, true],
    [408, false],
    [425, false],
    [429, false],
    [500, false],
    [503, false],
  ])("an answer %s without a receipt releases the operation id: %s", (status, released) => {
    expect(releasesOperation(status)).toBe(released);
  });
});

// XMLHttpRequest as the import uses it: one scripted answer per request, or a transport failure.
type Scripted = { status: number; body: unknown } | "transport" | ((operationId: string) => { status: number; body: unknown });
class FakeXhr {
  static answers: Scripted[] = [];
  static sent: Array<{ url: string; body: unknown; headers: Record<string, string> }> = [];
  status = 0;
  responseText = "";
  withCredentials = false;
  upload: { onprogress: ((event: { loaded: number; total: number; lengthComputable: boolean }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  private url = "";
  private headers: Record<string, string> = {};
  open(_method: string, url: string) {
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  getResponseHeader() {
    return "application/json";
  }
  send(body: unknown) {
    FakeXhr.sent.push({ url: this.url, body, headers: this.headers });
    const given = FakeXhr.answers.shift() ?? "transport";
    const answer = typeof given === "function" ? given(new URL(this.url, "http://x").searchParams.get("operation_id") ?? "") : given;
    queueMicrotask(() => {
      this.upload.onprogress?.({ loaded: 2, total: 4, lengthComputable: true });
      if (answer === "transport") return this.onerror?.();
      this.status = answer.status;
      this.responseText = JSON.stringify(answer.body);
      this.onload?.();
    });
  }
}

describe("importing and settling", () => {
  let api: FakeLocalApi;
  const original = globalThis.XMLHttpRequest;
  beforeEach(() => {
    FakeXhr.answers = [];
    FakeXhr.sent = [];
    globalThis.XMLHttpRequest = FakeXhr as unknown as typeof XMLHttpRequest;
    window.localStorage.clear();
  });
  afterEach(() => {
    globalThis.XMLHttpRequest = original;
    api?.uninstall();
    window.localStorage.clear();
  });

  function mount(receipt: "none" | "found" | "fails", runtimeInstanceId: string | null = RUNTIME, sessionReady = false) {
    const notices: string[] = [];
    const opened: string[] = [];
    api = installFakeLocalApi();
    const receiptAnswer = () => {
      const id = readPendingImport(window.localStorage)?.operationId ?? lastOperation();
      if (receipt === "found") return ok({ meeting_id: "m-earlier", import_operation_id: id });
      if (receipt === "fails") return errorAnswer(500, { detail: "down" });
      return errorAnswer(404, { detail: "not_found" });
    };
    const originalFetch = globalThis.fetch;
    globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      const path = String(input);
      if (path.startsWith("/api/v1/meetings/import-receipts/")) {
        const answer = receiptAnswer();
        return new Response(JSON.stringify(answer.body), { status: answer.status ?? 200, headers: { "content-type": "application/json" } });
      }
      return originalFetch(input, init);
    }) as typeof fetch;
    const hook = renderHook(() =>
      useMeetingImport({
        sessionReady,
        runtimeInstanceId,
        mounted: () => true,
        setNotice: (text) => notices.push(text),
        openImported: async (meetingId) => {
          opened.push(meetingId);
          return true;
        },
      }),
    );
    const restore = api.uninstall;
    api.uninstall = () => {
      globalThis.fetch = originalFetch;
      restore();
    };
    return { hook, notices, opened };
  }
  const lastOperation = () => new URL(FakeXhr.sent.at(-1)?.url ?? "/?operation_id=", "http://x").searchParams.get("operation_id") ?? "";
  const audio = () => new File(["RIFF"], "会議.wav", { type: "audio/wav", lastModified: 1_700_000_000_000 });

  async function importOne(hook: ReturnType<typeof mount>["hook"]) {
    act(() => hook.result.current.addFiles([audio()]));
    await act(async () => hook.result.current.receiveAll());
  }

  it.each<[string, Scripted, "none" | "found" | "fails", { status: string; recordKept: boolean; error: string | null; opened: string[] }]>([
    ["a committed answer", (id) => ({ status: 201, body: { meeting_id: "m-new", import_operation_id: id } }), "none", { status: "committed", recordKept: false, error: "", opened: ["m-new"] }],
    ["a transport failure with a receipt", "transport", "found", { status: "committed", recordKept: false, error: "", opened: ["m-earlier"] }],
    ["a transport failure without a receipt", "transport", "none", { status: "failed", recordKept: true, error: IMPORT_TEXTS.unclear, opened: [] }],
    ["a 2xx without a readable receipt, none found", { status: 200, body: { meeting_id: "" } }, "none", { status: "failed", recordKept: true, error: IMPORT_TEXTS.unclear, opened: [] }],
    [
      "a 409 with a receipt",
      { status: 409, body: { detail: { code: "import_operation_conflict" } } },
      "found",
      { status: "failed", recordKept: false, error: IMPORT_TEXTS.restoredNotThis, opened: ["m-earlier"] },
    ],
    ["a 409 without a receipt", { status: 409, body: { detail: "別の内容です" } }, "none", { status: "failed", recordKept: false, error: "別の内容です", opened: [] }],
    ["a 400 without a receipt", { status: 400, body: { detail: { code: "import_request_invalid" } } }, "none", { status: "failed", recordKept: false, error: null, opened: [] }],
    ["a 429 without a receipt", { status: 429, body: { detail: "busy" } }, "none", { status: "failed", recordKept: true, error: "busy", opened: [] }],
    ["a 408 without a receipt", { status: 408, body: { detail: "slow" } }, "none", { status: "failed", recordKept: true, error: "slow", opened: [] }],
    [
      "a 507 with a known code, no receipt",
      { status: 507, body: { detail: { code: "import_storage_unavailable" } } },
      "none",
      { status: "failed", recordKept: true, error: "安全にインポートするためのディスク空き容量が不足しています。保存済みの音声は変更されていません。", opened: [] },
    ],
    ["a 5xx and the receipt read fails", { status: 500, body: { detail: "boom" } }, "fails", { status: "failed", recordKept: true, error: "boom", opened: [] }],
  ])("%s", async (_name, answer, receipt, expected) => {
    const { hook, opened } = mount(receipt);
    FakeXhr.answers = [answer];
    await importOne(hook);
    expect(FakeXhr.sent).toHaveLength(1);
    expect(FakeXhr.sent[0]?.headers["content-type"]).toBe("application/octet-stream");
    expect(hook.result.current.rows[0]?.status).toBe(expected.status);
    expect(readPendingImport(window.localStorage) !== null).toBe(expected.recordKept);
    if (expected.error !== null) expect(hook.result.current.error).toBe(expected.error);
    expect(opened).toEqual(expected.opened);
  });

  it("keeps a failed row whose completion cannot be confirmed and says why on its row", async () => {
    const { hook } = mount("none");
    FakeXhr.answers = ["transport"];
    await importOne(hook);
    const id = hook.result.current.rows[0]!.id;
    await act(async () => hook.result.current.removeRow(id));
    expect(hook.result.current.rows.map((row) => [row.status, row.unreleased])).toEqual([["failed", true]]);
    expect(hook.result.current.error).toBe(IMPORT_TEXTS.discardSameRuntime);
    render(<MeetingDataTransferPage importer={hook.result.current} projects={[]} meetings={[]} workspaceBusy={false} shareInspector={null} />);
    const row = screen.getByRole("row", { name: /会議\.wav/ });
    expect(within(row).getByText("完了状態を確認できないため、この失敗行はまだ外せません。同じ内容で再試行してください。")).toBeTruthy();
    cleanup();
  });

  it("sends nothing when the record cannot be stored or another record waits, and reuses the id on a retry", async () => {
    const { hook } = mount("none");
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await importOne(hook);
    setItem.mockRestore();
    expect(FakeXhr.sent).toEqual([]);
    expect(hook.result.current.error).toBe(IMPORT_TEXTS.recordUnwritable);

    await act(async () => hook.result.current.retryRow(hook.result.current.rows[0]?.id ?? ""));
    await act(async () => hook.result.current.retryRow(hook.result.current.rows[0]?.id ?? ""));
    expect(FakeXhr.sent).toHaveLength(2);
    const ids = FakeXhr.sent.map((sent) => new URL(sent.url, "http://x").searchParams.get("operation_id"));
    expect(ids[0]).toBe(ids[1]);

    act(() => hook.result.current.addFiles([new File(["RIFFRIFF"], "別.wav", { type: "audio/wav", lastModified: 1 })]));
    await act(async () => hook.result.current.retryRow(hook.result.current.rows[1]?.id ?? ""));
    expect(FakeXhr.sent).toHaveLength(2);
    expect(hook.result.current.error).toBe("前回の取り込み確認が残っています。「会議.wav」、ノート名「会議」、未分類を先に再選択してください。");
  });

  it("a sequential run stops at the first failure and sends no later file", async () => {
    const { hook } = mount("none");
    FakeXhr.answers = ["transport"];
    act(() => hook.result.current.addFiles([audio(), new File(["RIFFRIFF"], "二つ目.wav", { type: "audio/wav", lastModified: 2 })]));
    await act(async () => hook.result.current.receiveAll());
    expect(hook.result.current.rows.map((row) => row.status)).toEqual(["failed", "selected"]);
    expect(FakeXhr.sent).toHaveLength(1);
  });

  it.each<[string, string, "none" | "found", string, boolean]>([
    ["another runtime instance without a receipt", OTHER_RUNTIME, "none", IMPORT_TEXTS.startupDropped, false],
    ["the same runtime instance without a receipt", RUNTIME, "none", "", true],
    ["a receipt", OTHER_RUNTIME, "found", IMPORT_TEXTS.restored, false],
  ])("at start-up, %s", async (_name, current, receipt, notice, kept) => {
    writePendingImport(window.localStorage, record());
    const { notices, hook } = mount(receipt, current, true);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(notices).toEqual(notice === "" ? [] : [notice]);
    expect(readPendingImport(window.localStorage) !== null).toBe(kept);
    if (kept) expect(hook.result.current.error).toBe("「会議.wav」の取り込みは完了をまだ確認できません。同じファイルと設定を選ぶと、同じ取り込みIDで安全に再試行できます。");
  });
});
