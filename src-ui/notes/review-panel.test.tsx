import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type ApiTable, type FakeLocalApi } from "../test-support/fake-local-api";
import { ReviewPackageInspector } from "./package-inspector";
import { ReviewPanel } from "./review-panel";
import { ShareDrawer } from "./share-drawer";
import { comment, decided, list, MEETING, preview, proposal, recordId, REVISION, share, summary } from "./testing/review-fixtures";

const M = `/api/v1/meetings/${MEETING}`;
const ALL = ["add_comment", "propose_edit", "resolve_review", "edit_transcript", "manage_shares", "export", "play_audio"];
const capabilities = (permissions = ALL) => ok({ workspace_kind: "personal", role: "owner", permissions, processing_route: "local" });
const SEGMENTS = [
  { segment_id: "019a2b3d-0001-7000-8005-000000000005", sequence: 5, text: "見積もりの前提を確認させてください。" },
  { segment_id: "019a2b3d-0001-7000-8006-000000000006", sequence: 6, text: "次回までに資料を更新します。" },
];
const LINKED = recordId(2);

let api: FakeLocalApi;
afterEach(() => {
  cleanup();
  api?.uninstall();
  vi.restoreAllMocks();
});

function table(extra: ApiTable = {}): ApiTable {
  return {
    "GET /api/v1/session/capabilities": capabilities(),
    [`GET ${M}/comments`]: ok(list([comment(1), comment(2, { body: "数値を確認" })])),
    [`GET ${M}/proposals`]: ok(list([proposal({ comment_id: LINKED })])),
    [`GET ${M}/shares`]: ok(list([share(), share({ share_id: recordId(61), state: "expired" })])),
    ...extra,
  };
}

function panel() {
  return render(<ReviewPanel meetingId={MEETING} meetingTitle="週次定例" revisionId={REVISION} segments={SEGMENTS} />);
}
const liveSummary = () => screen.getByText(/^レビューコメント: 未解決/).textContent;

describe("the review panel", () => {
  it("shows no control while the capabilities could not be read", async () => {
    api = installFakeLocalApi(table({ "GET /api/v1/session/capabilities": errorAnswer(500, { detail: { code: "internal" } }) }));
    panel();
    await screen.findByText("権限を確認できなかったため、閲覧のみ表示しています。");
    await screen.findByText("改訂案");
    for (const name of ["コメントを追加", "解決にする", "修正案を提出", "反映…", "却下", "取り下げ", "共有を作成", "パッケージ", "取消…"])
      expect(screen.queryByRole("button", { name })).toBeNull();
    expect(api.paths()).not.toContain(`GET ${M}/shares`);
  });

  it("holds each control back until its own permission is granted", async () => {
    api = installFakeLocalApi(table({ "GET /api/v1/session/capabilities": capabilities(["add_comment", "propose_edit"]) }));
    panel();
    await screen.findByRole("button", { name: "コメントを追加" });
    await screen.findByRole("button", { name: "取り下げ" });
    for (const name of ["解決にする", "反映…", "却下", "共有を作成"]) expect(screen.queryByRole("button", { name })).toBeNull();
  });

  it("approves after the confirmation, resolving the linked comment", async () => {
    api = installFakeLocalApi(
      table({ [`POST ${M}/proposals/${recordId(50)}/decision`]: ok(proposal({ comment_id: LINKED, status: "APPROVED", ...decided, applied_revision_id: recordId(70), record_version: 2 })) }),
    );
    panel();
    fireEvent.click(await screen.findByRole("button", { name: "反映…" }));
    const dialog = screen.getByRole("alertdialog", { name: "修正案を反映しますか？" });
    expect(within(dialog).getByText("発言 #5 の本文を置き換えた新しい版を作成します。以前の版は保持されます。")).toBeTruthy();
    expect(api.paths()).not.toContain(`POST ${M}/proposals/${recordId(50)}/decision`);
    fireEvent.click(within(dialog).getByRole("button", { name: "反映する" }));
    await screen.findByText("反映済み");
    expect(api.requests.at(-1)?.body).toEqual({ decision: "approve", expected_version: 1, change_reason: "レビュータブで修正案を反映" });
    expect(liveSummary()).toBe("レビューコメント: 未解決1件、解決済1件。修正案を反映しました。新しい版を作成しました。");
  });

  it("on a superseded decision says so and fetches the proposals again", async () => {
    api = installFakeLocalApi(table({ [`POST ${M}/proposals/${recordId(50)}/decision`]: errorAnswer(409, { detail: { code: "proposal_superseded" } }) }));
    panel();
    fireEvent.click(await screen.findByRole("button", { name: "却下" }));
    await screen.findByText("基準版が変わったため、修正案は反映されませんでした。本文は変更されていません。");
    await waitFor(() => expect(api.paths().filter((path) => path === `GET ${M}/proposals`)).toHaveLength(2));
    expect(liveSummary()).toContain("基準版が変わりました。修正案は反映していません。");
  });

  it("submits a proposal for a chosen segment with its trimmed texts", async () => {
    const created = proposal({ proposal_id: recordId(51), proposed_text: "新しい本文", segment_id: SEGMENTS[1]!.segment_id, segment_sequence: 6 });
    api = installFakeLocalApi(table({ [`POST ${M}/proposals`]: ok(created) }));
    panel();
    const form = await screen.findByRole("form", { name: "修正案を提出" });
    const submit = within(form).getByRole("button", { name: "修正案を提出" }) as HTMLButtonElement;
    fireEvent.change(within(form).getByLabelText("修正後の本文"), { target: { value: "  新しい本文 " } });
    expect(submit.disabled).toBe(true);
    fireEvent.change(within(form).getByLabelText("対象の発言"), { target: { value: SEGMENTS[1]!.segment_id } });
    fireEvent.change(within(form).getByLabelText("理由（任意）"), { target: { value: " 言い換え " } });
    fireEvent.click(submit);
    await screen.findByText("修正案を提出しました。本文は編集者が反映するまで変わりません。");
    expect(api.requests.at(-1)?.body).toEqual({ base_revision_id: REVISION, segment_id: SEGMENTS[1]!.segment_id, proposed_text: "新しい本文", reason: "言い換え", change_reason: "レビュータブで修正案を提出" });
    expect((within(form).getByLabelText("修正後の本文") as HTMLTextAreaElement).value).toBe("");
  });

  it("shows nothing of a share list that fails its check, with a retry", async () => {
    api = installFakeLocalApi(table({ [`GET ${M}/shares`]: ok(list([share({ state: "revoked" })])) }));
    panel();
    const retry = await screen.findByRole("button", { name: "再試行" });
    expect(screen.queryByRole("table")).toBeNull();
    api.route(`GET ${M}/shares`, ok(list([share()])));
    fireEvent.click(retry);
    await screen.findByRole("table");
  });

  it("packages an active share and opens its download; the expired one offers no package", async () => {
    const url = `${M}/exports/review-package.zip?share_id=${recordId(60)}`;
    api = installFakeLocalApi(
      table({
        [`POST ${M}/shares/${recordId(60)}/package`]: ok({ share_id: recordId(60), download_url: url, sha256: "e".repeat(64), size_bytes: 900, audio_included: false, reused_existing: false, revision_id: REVISION, processing_route: "local" }),
      }),
    );
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    panel();
    await screen.findByRole("table");
    expect(screen.getAllByRole("button", { name: "パッケージ" })).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "パッケージ" }));
    await screen.findByText("共有パッケージを準備しました。ダウンロードを開始します。");
    expect([clicked[0]?.getAttribute("href"), clicked[0]?.download, clicked[0]?.rel]).toEqual([url, "", "noopener"]);
  });

  it("does not download a package whose address leaves the exports", async () => {
    api = installFakeLocalApi(
      table({
        [`POST ${M}/shares/${recordId(60)}/package`]: ok({ share_id: recordId(60), download_url: "https://example.com/x.zip", sha256: "e".repeat(64), size_bytes: 900, audio_included: false, reused_existing: false, revision_id: REVISION, processing_route: "local" }),
      }),
    );
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    panel();
    fireEvent.click(await screen.findByRole("button", { name: "パッケージ" }));
    await screen.findByText("レビュー情報を安全に更新できませんでした。録音・原音・文字起こしは変更していません。");
    expect(click).not.toHaveBeenCalled();
  });

  it("revokes after the confirmation and keeps the receiver's files in its notice", async () => {
    api = installFakeLocalApi(table({ [`POST ${M}/shares/${recordId(60)}/revoke`]: ok(share({ state: "revoked", revoked_at: "2026-12-02T00:00:00Z" })) }));
    panel();
    await screen.findByRole("table");
    fireEvent.click(screen.getAllByRole("button", { name: "取消…" })[0]!);
    fireEvent.click(within(screen.getByRole("alertdialog", { name: "共有を取り消しますか？" })).getByRole("button", { name: "取り消す" }));
    await screen.findByText("共有を取り消しました。すでに相手の端末へ保存されたファイルは削除されません。");
    expect(api.requests.at(-1)?.body).toEqual({ change_reason: "レビュータブで共有を取消" });
    expect(screen.getAllByRole("button", { name: "取消…" })).toHaveLength(1);
  });
});

describe("the share drawer", () => {
  const NOW = Date.UTC(2026, 11, 16, 5, 0, 0);
  function drawer(overrides: Partial<Parameters<typeof ShareDrawer>[0]> = {}) {
    const onPreview = vi.fn(async (scope: unknown, includeAudio: boolean) => preview({ scope, include_audio: includeAudio }) as never);
    const onCreate = vi.fn(async () => true);
    const onClose = vi.fn();
    render(<ShareDrawer meetingTitle="週次定例" canIncludeAudio onPreview={onPreview} onCreate={onCreate} onClose={onClose} now={() => NOW} {...overrides} />);
    return { onPreview, onCreate, onClose };
  }
  const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

  it("creates a 30-day share from the preview's content", async () => {
    const { onCreate, onClose } = drawer();
    fireEvent.click(screen.getByLabelText("発言範囲を選択"));
    fireEvent.change(screen.getByLabelText("開始の発言番号"), { target: { value: "2" } });
    fireEvent.change(screen.getByLabelText("終了の発言番号"), { target: { value: "1" } });
    expect((screen.getByRole("button", { name: "内容を確認" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("終了の発言番号"), { target: { value: "4" } });
    click("内容を確認");
    await screen.findByText("発言12件・コメント3件・修正案1件");
    expect(screen.getByText("選択した範囲（発言範囲1件・議事録0件）")).toBeTruthy();
    click("次へ");
    fireEvent.click(screen.getByLabelText("レビュー参加"));
    fireEvent.click(screen.getByLabelText("30日後"));
    click("次へ");
    click("送る準備を作成");
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onCreate).toHaveBeenCalledWith({
      scope: { kind: "sections", segment_ranges: [{ start_sequence: 2, end_sequence: 4 }], minutes_item_keys: [] },
      include_audio: false,
      role: "reviewer",
      expires_at: new Date(NOW + 2_592_000_000).toISOString(),
      content_digest: "d".repeat(64),
    });
  });

  it("turns audio on only through its confirmation, and a change discards the preview", async () => {
    const { onPreview } = drawer();
    const audio = screen.getByLabelText("音声を含める") as HTMLInputElement;
    fireEvent.click(audio);
    fireEvent.click(within(screen.getByRole("alertdialog", { name: "音声を含めて共有しますか？" })).getByRole("button", { name: "キャンセル" }));
    expect(audio.checked).toBe(false);
    click("内容を確認");
    await screen.findByText("含まれません（既定）");
    click("戻る");
    fireEvent.click(screen.getByLabelText("音声を含める"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "音声を含める" }));
    expect((screen.getByLabelText("音声を含める") as HTMLInputElement).checked).toBe(true);
    click("内容を確認");
    await screen.findByText("含まれます（明示指定）");
    expect(onPreview.mock.calls.map((call) => call[1])).toEqual([false, true]);
  });

  it("keeps audio off without the playback permission", () => {
    drawer({ canIncludeAudio: false });
    expect((screen.getByLabelText("音声を含める") as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("音声を含めるには再生権限が必要です。")).toBeTruthy();
  });

  it("offers a new check after a failed preview, and a refused creation says to start again", async () => {
    const onPreview = vi.fn().mockRejectedValueOnce(new Error("x")).mockResolvedValue(preview());
    drawer({ onPreview, onCreate: async () => false });
    click("内容を確認");
    await screen.findByText(/共有内容を確認できませんでした。もう一度お試しください。/);
    click("再確認");
    await screen.findByText("含まれません（既定）");
    click("次へ");
    click("次へ");
    click("送る準備を作成");
    await screen.findByText("送る準備を作成できませんでした。内容確認からやり直してください。");
  });

  it("closes with Escape unless the audio confirmation is open, and gives the focus back", async () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const { onClose } = drawer();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "閉じる" }));
    fireEvent.click(screen.getByLabelText("音声を含める"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("the received package check", () => {
  beforeEach(() => {
    api = installFakeLocalApi({});
  });
  const choose = async (bytes: string) => {
    const input = document.querySelector("input[type=file]") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File([bytes], "share.zip", { type: "application/zip" })] } });
    });
  };

  it.each([
    ["an ok package", ok(summary()), "確認が完了しました。内容を表示しています。ノート一覧には追加していません。"],
    ["an expired package", ok(summary({ status: "expired" })), "この共有ファイルは期限切れです。内容は表示していません。"],
    ["another package format", ok(summary({ package_format: "zip" })), "確認できませんでした。共有ファイルを確認できませんでした。内容は表示していません。"],
    ["no entries", ok(summary({ entry_count: 0 })), "確認できませんでした。共有ファイルを確認できませんでした。内容は表示していません。"],
    ["an invalid file", errorAnswer(422, { detail: { code: "review_package_invalid" } }), "確認できませんでした。共有ファイルの内容を確認できませんでした。内容は表示していません。"],
    ["no permission", errorAnswer(403, { detail: { code: "workspace_permission_denied" } }), "確認できませんでした。この共有ファイルを確認する権限がありません。"],
  ])("%s", async (_name, answer, live) => {
    api.route("POST /api/v1/review-packages/inspect", answer);
    render(<ReviewPackageInspector />);
    await choose("PK");
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe(live));
    expect(screen.queryByText("レビュー参加") !== null).toBe(live.startsWith("確認が完了"));
    expect(screen.queryByText("含まれます（共有ファイル作成時の内容）") !== null).toBe(live.startsWith("確認が完了"));
    expect(api.requests[0]?.init.headers).toEqual({ "content-type": "application/octet-stream" });
  });

  it("refuses an empty file without sending it", async () => {
    render(<ReviewPackageInspector />);
    await choose("");
    expect(screen.getByText("空のファイルは確認できません。")).toBeTruthy();
    expect(api.requests).toHaveLength(0);
  });
});
