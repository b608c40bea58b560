import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultDisplaySettings } from "../foundation";
import type { MeetingDetail } from "./meeting-detail";
import { NotePage, reprocessLabel, type NoteTabName } from "./note-page";
import type { SearchPreview, TranscriptEditor } from "./note-workspace";
import { NotesListPage } from "./notes-list";
import { detail, segment, segments } from "./testing/note-fixtures";

afterEach(cleanup);

function editorOf(extra: Partial<TranscriptEditor> = {}): TranscriptEditor {
  const none = async () => {};
  return {
    editable: true,
    meetingId: detail().meeting.meeting_id,
    revisionId: detail().revision_id ?? null,
    selectedSequences: new Set(),
    segmentPageLoading: false,
    segmentPageError: "",
    hasNextSegmentPage: false,
    hasPreviousSegmentPage: false,
    dirtySegmentCount: 0,
    draftPendingCount: 0,
    draftStatus: "materialized",
    materializeBusy: false,
    materializeError: "",
    historyItems: [],
    historyNextCursor: null,
    historyLoading: false,
    historyError: "",
    historyDiff: null,
    historyPreview: null,
    historyBusyRevisionId: null,
    onToggleSelected: () => {},
    onDirtyChange: () => {},
    onLoadNextSegmentPage: async () => false,
    onLoadPreviousSegmentPage: async () => false,
    onMaterializeDrafts: none,
    onAutosave: none,
    onDraftFlushFailed: () => {},
    onPreviewSpeaker: async () => ({ revision_id: "", scope: "segment", speaker_ids: [], preview_fingerprint: "", target_count: 0, start_us: 0, end_us: 0, confidence_min: null, confidence_max: null }),
    onApplySpeaker: none,
    onSplit: none,
    onMergeNext: none,
    onAdjustTiming: none,
    onPreviewSearchReplace: async () => ({ revision_id: "", target_count: 0, match_count: 0, previews: [], preview_truncated: false, preview_fingerprint: "" }),
    onApplySearchReplace: none,
    onLoadHistory: none,
    onLoadMoreHistory: none,
    onShowDiff: none,
    onPreviewRevision: none,
    onRestoreRevision: none,
    onLoadMoreRevision: none,
    onLoadMoreDiff: none,
    registerFlush: () => () => {},
    ...extra,
  };
}

function Page({ shown = detail(), editor = editorOf(), tab = "transcript" }: { shown?: MeetingDetail; editor?: TranscriptEditor; tab?: NoteTabName }) {
  const [active, setActive] = useState<NoteTabName>(tab);
  return (
    <NotePage
      projects={[]}
      detail={shown}
      loading={false}
      processing={false}
      displaySettings={defaultDisplaySettings()}
      transcriptEditor={editor}
      activeTab={active}
      onTabChange={setActive}
      onBack={() => {}}
      onRetry={() => {}}
      onReprocess={() => {}}
      onUpdateMeetingProjects={async () => true}
      onNotice={() => {}}
      loadPageAfter={async () => false}
    />
  );
}

describe("note page", () => {
  it("moves between the tabs with the arrow, Home and End keys", () => {
    render(<Page tab="overview" />);
    const seen: string[] = [];
    for (const key of ["ArrowLeft", "ArrowLeft", "Home", "End", "ArrowRight"]) {
      fireEvent.keyDown(document.activeElement === document.body ? screen.getByRole("tab", { selected: true }) : document.activeElement!, { key });
      seen.push(document.activeElement?.id ?? "");
    }
    expect(seen).toEqual(["note-tab-review", "note-tab-todo", "note-tab-overview", "note-tab-review", "note-tab-overview"]);
    expect(screen.getAllByRole("tab").map((tab) => tab.tabIndex)).toEqual([0, -1, -1, -1, -1]);
    expect(screen.getByRole("tab", { name: "文字起こし" }).getAttribute("aria-controls")).toBe("note-transcript");
  });

  it.each([
    [{ status: "processing_final" }, "final", false, null],
    [{ audio_available: undefined }, "final", false, null],
    [{}, "final", false, "新しいFINALを再生成"],
    [{}, "live", false, "文字起こしを再処理"],
    [{}, "live", true, "再処理中"],
  ])("the reprocess button with %j on a %s revision, processing %s: %j", (meeting, kind, processing, label) => {
    const shown = detail({ revision_kind: kind });
    expect(reprocessLabel({ ...shown, meeting: { ...shown.meeting, ...meeting } as MeetingDetail["meeting"] }, processing)).toBe(label);
  });

  it("offers the merge form except for the last loaded segment, and splits at the midpoint by default", async () => {
    const three = detail({ segments: [segment(0, { start_us: 1_000_000, end_us: 2_000_001 }), segment(1), segment(2)] });
    render(<Page shown={three} />);
    fireEvent.click(screen.getByRole("button", { name: "文字起こしを編集" }));
    const forms = (name: string) => screen.queryAllByRole("form", { name }).length;
    expect([forms("次の区間と結合"), forms("区間を分割")]).toEqual([2, 3]);
    expect(document.querySelector(`#transcript-segment-${segment(2).segment_id} form[aria-label='次の区間と結合']`)).toBeNull();
    const split = document.querySelector(`#transcript-segment-${segment(0).segment_id} form[aria-label='区間を分割'] input`) as HTMLInputElement;
    expect([split.value, split.min, split.max]).toEqual(["1.5", "1.001", "1.999"]);
  });

  it("applies the replace with the previewed query, not the edited field", async () => {
    const preview: SearchPreview = { revision_id: "r", target_count: 1, match_count: 2, previews: [{ segment_id: "s", before: "<b>旧</b>", after: "新" }], preview_truncated: true, preview_fingerprint: "f" };
    const apply = vi.fn(async () => {});
    render(<Page editor={editorOf({ onPreviewSearchReplace: async () => preview, onApplySearchReplace: apply })} />);
    fireEvent.click(screen.getByRole("button", { name: "文字起こしを編集" }));
    fireEvent.change(screen.getByLabelText("検索"), { target: { value: "旧" } });
    fireEvent.change(screen.getByLabelText("置換後"), { target: { value: "新" } });
    await act(async () => fireEvent.submit(screen.getByRole("form", { name: "全文を検索・置換" })));
    expect(screen.getByText("1区間・2箇所")).toBeTruthy();
    expect(document.querySelector(".pv-search-preview del")?.textContent).toBe("<b>旧</b>");
    expect(document.querySelector(".pv-search-preview del b")).toBeNull();
    fireEvent.change(screen.getByLabelText("検索"), { target: { value: "別" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "previewどおり一括保存" })));
    expect(apply).toHaveBeenCalledWith({ query: "旧", replacement: "新", case_sensitive: false }, preview);
  });

  it("locks structural edits while drafts are pending and disables the save with unsent input", () => {
    const { rerender } = render(<Page editor={editorOf({ draftPendingCount: 2 })} />);
    fireEvent.click(screen.getByRole("button", { name: "文字起こしを編集" }));
    expect((screen.getByRole("button", { name: "版として保存" }) as HTMLButtonElement).disabled).toBe(false);
    rerender(<Page editor={editorOf({ draftPendingCount: 2, dirtySegmentCount: 1 })} />);
    expect(screen.queryAllByRole("form", { name: "区間を分割" })).toHaveLength(0);
    expect(screen.getAllByText("話者・区間・検索・版操作の前に、自動保存済み下書きを「版として保存」してください。")).toHaveLength(3);
    expect(screen.getByText("未確定の自動保存: 2件")).toBeTruthy();
    expect((screen.getByRole("button", { name: "版として保存" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the next window within the loaded segments, then the page that arrived", async () => {
    let shown = detail({ transcript_next_after_sequence: 399 }, 400);
    const editor = editorOf({
      hasNextSegmentPage: true,
      onLoadNextSegmentPage: async () => {
        shown = { ...shown, segments: segments(400, 200), transcript_page_after_sequence: 199 };
        view.rerender(<Page shown={shown} editor={editor} />);
        return true;
      },
    });
    const view = render(<Page shown={shown} editor={editor} />);
    const range = () => document.querySelector("nav[aria-label='文字起こしページ'] span")?.textContent;
    expect(range()).toBe("0〜199");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "さらに200区間を表示" })));
    expect(range()).toBe("200〜399");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "さらに200区間を表示" })));
    expect(range()).toBe("400〜599");
  });
});

describe("notes list", () => {
  const meetings = [
    { meeting_id: "m-1", title: "週次定例", status: "verified", record_version: 2, project_ids: ["p-1"], duration_us: 61_000_000 },
    { meeting_id: "m-2", title: "採用面談", status: "review_required", record_version: 1, review_required_count: 2, project_ids: ["p-x"] },
  ];
  const view = (query: string, list = meetings) => (
    <NotesListPage meetings={list} projects={[{ project_id: "p-1", name: "ABC営業" }]} query={query} onQuery={() => {}} onOpen={() => {}} onUpload={() => {}} onCreateProject={null} />
  );
  it.each([
    ["", ["週次定例を開く", "採用面談を開く"], "2件"],
    ["abc", ["週次定例を開く"], "1件"],
    ["タグ1件", ["採用面談を開く"], "1件"],
  ])("the query %j shows %j", (query, rows, count) => {
    render(view(query));
    expect(screen.getAllByRole("button", { name: /を開く$/ }).map((row) => row.getAttribute("aria-label"))).toEqual(rows);
    expect(screen.getByText(count)).toBeTruthy();
  });
  it("says when nothing matches and when there are no notes", () => {
    const { rerender } = render(view("zzz"));
    expect(screen.getByText("一致するノートがありません")).toBeTruthy();
    rerender(view("", []));
    expect(screen.getByText("ノートはまだありません")).toBeTruthy();
    expect((screen.getByRole("button", { name: "プロジェクトタグを作成" }) as HTMLButtonElement).title).toBe("プロジェクト作成の接続を準備中です");
  });
});
