// The open note as the page mounts it (notes list, then the note): the reprocess takes its baseline and body from
// the shown note, a background FINAL lands in the shown note, the banner and the busy button belong to the
// meeting's own job, the share card, and the note read again after an approved proposal.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backgroundProcessingOf, type FinalProcessingReceipt } from "../recording";
import { ok, type ApiTable } from "../test-support/fake-local-api";
import { RECEIPT } from "../test-support/recording-fixtures";
import { cleanupWorkspace, renderWorkspace, settle } from "../test-support/render-workspace";
import { detail, MEETING, OTHER_MEETING, REVISION } from "./testing/note-fixtures";
import { comment, decided, list, proposal, recordId } from "./testing/review-fixtures";

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
  vi.useRealTimers();
});

const M = `/api/v1/meetings/${MEETING}`;
const O = `/api/v1/meetings/${OTHER_MEETING}`;
const NEW_REVISION = "019a2b3e-0001-7000-8000-000000000002";
const BANNER = "保存済み原音からFINAL文字起こしを処理しています";
const COMPLETED: FinalProcessingReceipt = { ...RECEIPT, terminal_revision_id: REVISION, baseline_final_count: 1 };
const running = (change: Partial<FinalProcessingReceipt> = {}): FinalProcessingReceipt => ({
  ...COMPLETED,
  status: "running",
  completed_at: null,
  terminal_revision_id: null,
  ...change,
});
const listed = (meetingId: string, title: string, receipt: FinalProcessingReceipt | null) => ({
  meeting_id: meetingId,
  title,
  status: "captured",
  record_version: 1,
  audio_available: true,
  final_processing: receipt,
});
// A note of the meeting with its receipt where the local core keeps it: on the meeting and beside it.
const noteOf = (meetingId: string, title: string, kind: string, revisionId: string, receipt: FinalProcessingReceipt | null) => {
  const base = detail();
  return { ...base, meeting: { ...base.meeting, meeting_id: meetingId, title, status: "captured", final_processing: receipt }, revision_id: revisionId, revision_kind: kind, minutes: {}, final_processing: receipt };
};
const capabilities = ok({ workspace_kind: "personal", role: "owner", permissions: ["add_comment", "propose_edit", "resolve_review", "edit_transcript"], processing_route: "local" });

async function openFromList(api: ApiTable, title: string) {
  const rendered = await renderWorkspace({ hash: "#page=notes", api });
  fireEvent.click(await screen.findByRole("button", { name: `${title}を開く` }));
  await screen.findByRole("heading", { name: title, level: 1 });
  await settle();
  return rendered;
}

// Lets the FINAL watch's pauses pass until the page shows what is waited for.
async function passUntil(check: () => void, seconds = 20) {
  for (let step = 0; step < seconds; step++) {
    try {
      check();
      return;
    } catch {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1_000);
      });
    }
  }
  check();
}

const reprocessButton = (name: RegExp | string) => screen.getByRole("button", { name });

describe("reprocess of a listed note", () => {
  it("sends the shown FINAL's body with a key kept per meeting, and an old receipt as the answer is no success", async () => {
    const answered = { final_processing: COMPLETED };
    const rendered = await openFromList(
      {
        "GET /api/v1/meetings": ok({ meetings: [listed(MEETING, "週次定例", COMPLETED)] }),
        [`GET ${M}`]: ok(noteOf(MEETING, "週次定例", "final", REVISION, COMPLETED)),
        [`POST ${M}/process`]: ok(answered),
        [`GET ${M}/final-processing`]: ok(answered),
      },
      "週次定例",
    );
    const problem = "原音は保存済みです。FINAL処理receiptを確認できませんでした。保存済みの状態を再確認してから再処理してください。";
    for (let round = 0; round < 2; round++) {
      await act(async () => fireEvent.click(reprocessButton("新しいFINALを再生成")));
      expect(reprocessButton("再処理中").hasAttribute("disabled")).toBe(true);
      await passUntil(() => expect(screen.getByText(problem)).toBeTruthy());
    }
    expect(screen.queryByText(/保存済みの原音から(新しいFINAL版|FINAL文字起こしと議事録を再生成)/)).toBeNull();
    const bodies = rendered.api.requests.filter((request) => request.method === "POST" && request.path === `${M}/process`).map((request) => request.body);
    // Each click's request and its resubmissions while polling carry the same body, the key included.
    expect(bodies.length).toBeGreaterThanOrEqual(2);
    expect(bodies[0]).toEqual({ reprocess_existing_final: true, idempotency_key: expect.stringMatching(new RegExp(`^desktop-final-reprocess-v1:${MEETING}:[0-9a-f-]{36}$`)) });
    for (const body of bodies) expect(body).toEqual(bodies[0]);
    await waitFor(() => expect(reprocessButton("新しいFINALを再生成").hasAttribute("disabled")).toBe(false));
  });
});

describe("a FINAL job in the background", () => {
  it("shows its banner and busy button on its own note only, and its proven result in the open note at once", async () => {
    let finished = false;
    const job = running({ job_id: "job-8", updated_at: "u1" });
    const done: FinalProcessingReceipt = { ...COMPLETED, job_id: "job-8", terminal_revision_id: NEW_REVISION, baseline_final_count: 0 };
    const rendered = await openFromList(
      {
        "GET /api/v1/meetings": () => ok({ meetings: [listed(MEETING, "朝会", finished ? done : job), listed(OTHER_MEETING, "週次定例", COMPLETED)] }),
        [`GET ${M}`]: () => ok(finished ? noteOf(MEETING, "朝会", "final", NEW_REVISION, done) : noteOf(MEETING, "朝会", "live", REVISION, job)),
        [`GET ${O}`]: ok(noteOf(OTHER_MEETING, "週次定例", "final", REVISION, COMPLETED)),
        [`POST ${M}/process`]: ok({ final_processing: job }),
        [`GET ${M}/final-processing`]: () => ok({ final_processing: finished ? done : job }),
      },
      "週次定例",
    );
    expect(screen.queryByText(BANNER)).toBeNull();
    expect(reprocessButton("新しいFINALを再生成").hasAttribute("disabled")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "ノート一覧に戻る" }));
    fireEvent.click(await screen.findByRole("button", { name: "朝会を開く" }));
    await screen.findByRole("heading", { name: "朝会", level: 1 });
    expect(await screen.findByText(BANNER)).toBeTruthy();
    expect(screen.getByText("バックグラウンドで継続します。このノートを開いたまま待つ必要はありません。")).toBeTruthy();
    expect(reprocessButton("再処理中").hasAttribute("disabled")).toBe(true);
    expect(screen.getByText("録音中の文字起こし")).toBeTruthy();
    const detailReads = () => rendered.api.paths().filter((path) => path === `GET ${M}`).length;
    const readsBefore = detailReads();

    finished = true;
    await passUntil(() => expect(screen.getByText("最終文字起こし")).toBeTruthy());
    expect(screen.getByText("原音は保存済みです。FINAL文字起こしと議事録のローカル処理が完了しました。")).toBeTruthy();
    expect(screen.queryByText(BANNER)).toBeNull();
    expect(reprocessButton("新しいFINALを再生成").hasAttribute("disabled")).toBe(false);
    // The watch's own proof read is the one that shows the result: nothing asked the page to load again.
    expect(detailReads() - readsBefore).toBe(1);
  });

  it.each([
    ["its own stop in flight", MEETING, { meeting_id: MEETING, final_processing: null }, undefined, "録音停止と原音保存を進めています"],
    ["another meeting's stop", OTHER_MEETING, { meeting_id: MEETING, final_processing: null }, undefined, null],
    ["another meeting's stop beside its own running job", OTHER_MEETING, { meeting_id: MEETING, final_processing: running() }, undefined, BANNER],
    ["a queued job in the shown detail", null, { meeting_id: MEETING, final_processing: running({ status: "queued", started_at: null }) }, undefined, BANNER],
    ["a running job in the list entry while the detail has none", null, { meeting_id: MEETING, final_processing: null }, { meeting_id: MEETING, final_processing: running() }, BANNER],
    ["a completed job in the detail over a running one listed", null, { meeting_id: MEETING, final_processing: COMPLETED }, { meeting_id: MEETING, final_processing: running() }, null],
    ["the detail of another meeting", null, { meeting_id: OTHER_MEETING, final_processing: running() }, undefined, null],
  ])("says for the selected meeting what %s means", (_name, stopping, meeting, entry, title) => {
    const shown = { meeting, final_processing: meeting.final_processing };
    expect(backgroundProcessingOf(MEETING, stopping, shown, entry)?.title ?? null).toBe(title);
  });
});

describe("the automatic title", () => {
  it("renames a listed note under a default title from its summary once it is opened", async () => {
    const shown = { ...detail(), meeting: { ...detail().meeting, title: "無題" }, minutes: { summary: ["- 要約: 新製品の価格を決定した。次回は発売日を確認"] } };
    const rendered = await openFromList(
      {
        "GET /api/v1/meetings": ok({ meetings: [listed(MEETING, "無題", null)] }),
        [`GET ${M}`]: ok(shown),
        [`PATCH ${M}/catalog`]: ok({ ...shown.meeting, title: "新製品の価格を決定した。", record_version: 2 }),
      },
      "無題",
    );
    await waitFor(() => expect(rendered.api.requests.filter((request) => request.method === "PATCH").map((request) => request.body)).toEqual([{ expected_version: 1, title: "新製品の価格を決定した。" }]));
  });
});

describe("the overview's share card and the review tab", () => {
  it("offers the share card, which opens the review tab", async () => {
    await openFromList(
      {
        [`GET ${M}`]: ok(detail()),
        "GET /api/v1/meetings": ok({ meetings: [listed(MEETING, "週次定例", null)] }),
        "GET /api/v1/session/capabilities": capabilities,
        [`GET ${M}/comments`]: ok(list([])),
        [`GET ${M}/proposals`]: ok(list([])),
      },
      "週次定例",
    );
    const card = screen.getByRole("heading", { name: "この会議を共有" }).closest("section")!;
    expect(within(card).getByText("期限付きの共有・コメント・修正案はレビュータブで管理します。公開リンクは利用できません（外部に接続しません）。")).toBeTruthy();
    fireEvent.click(within(card).getByRole("button", { name: "レビュータブを開く" }));
    await waitFor(() => expect(screen.getByRole("tab", { name: "レビュー" }).getAttribute("aria-selected")).toBe("true"));
  });

  it("reads the note again after an approved proposal, so the next comment goes against the new revision", async () => {
    let approved = false;
    const rendered = await openFromList(
      {
        "GET /api/v1/meetings": ok({ meetings: [listed(MEETING, "週次定例", null)] }),
        [`GET ${M}`]: () => ok(detail({ revision_id: approved ? NEW_REVISION : REVISION, revision_kind: approved ? "human" : "verified" })),
        "GET /api/v1/session/capabilities": capabilities,
        [`GET ${M}/comments`]: ok(list([])),
        [`GET ${M}/proposals`]: () => ok(list([approved ? proposal({ status: "APPROVED", ...decided, applied_revision_id: NEW_REVISION, record_version: 2 }) : proposal()])),
        [`POST ${M}/proposals/${recordId(50)}/decision`]: () => {
          approved = true;
          return ok(proposal({ status: "APPROVED", ...decided, applied_revision_id: NEW_REVISION, record_version: 2 }));
        },
        [`POST ${M}/comments`]: (request) => ok(comment(3, { anchored_revision_id: (request.body as { anchored_revision_id: string }).anchored_revision_id, body: "確認済み" })),
      },
      "週次定例",
    );
    fireEvent.click(screen.getByRole("tab", { name: "レビュー" }));
    fireEvent.click(await screen.findByRole("button", { name: "反映…" }));
    fireEvent.click(within(screen.getByRole("alertdialog", { name: "修正案を反映しますか？" })).getByRole("button", { name: "反映する" }));
    await waitFor(() => expect(rendered.api.paths().filter((path) => path === `GET ${M}`)).toHaveLength(2));
    await screen.findByText("反映済み");
    fireEvent.change(await screen.findByRole("textbox", { name: "この会議へのコメント" }), { target: { value: "確認済み" } });
    fireEvent.click(screen.getByRole("button", { name: "コメントを追加" }));
    await waitFor(() => expect(rendered.api.requests.some((request) => request.method === "POST" && request.path === `${M}/comments`)).toBe(true));
    const posted = rendered.api.requests.find((request) => request.method === "POST" && request.path === `${M}/comments`);
    expect((posted?.body as { anchored_revision_id: string }).anchored_revision_id).toBe(NEW_REVISION);
  });
});
