import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { isUuidV7 } from "../foundation";
import { errorAnswer, installFakeLocalApi, ok, type ApiAnswer, type ApiTable, type FakeLocalApi } from "../test-support/fake-local-api";
import { useNoteWorkspace, type NoteWorkspace, type SaveTarget } from "./note-workspace";
import { SegmentEditor } from "./segment-editor";
import { EDIT_TEXTS } from "./texts";
import { detail, MEETING, OTHER_MEETING, REVISION, segment, segmentId } from "./testing/note-fixtures";

const M = `/api/v1/meetings/${MEETING}`;
const NEW_REVISION = "019a2b3e-0001-7000-8000-000000000002";
const OLD_A = "019a2b3e-0001-7000-8000-00000000000a";
const OLD_B = "019a2b3e-0001-7000-8000-00000000000b";

let api: FakeLocalApi | null = null;
afterEach(() => {
  cleanup();
  api?.uninstall();
  api = null;
});

type Shown = { notes: NoteWorkspace; error: string; notice: string; select: (id: string) => void };

async function open(routes: ApiTable, withEditor = false) {
  api = installFakeLocalApi({ [`GET ${M}`]: ok(detail()), [`GET /api/v1/meetings/${OTHER_MEETING}`]: ok({ ...detail(), meeting: { ...detail().meeting, meeting_id: OTHER_MEETING } }), "GET /api/v1/meetings": ok({ meetings: [] }), ...routes });
  const shown = {} as Shown;
  function Harness() {
    const [selected, setSelected] = useState(MEETING);
    const [error, setError] = useState("");
    const [notice, setNotice] = useState("");
    const notes = useNoteWorkspace({
      sessionReady: true,
      runtimeInstanceId: "r-1",
      selectedMeetingId: selected,
      reload: 0,
      setGeneralError: setError,
      setNotice,
      replaceMeeting: () => {},
      loadMeetingList: async () => {},
      adoptRecording: () => {},
    });
    Object.assign(shown, { notes, error, notice, select: setSelected });
    const first = notes.detail?.segments[0];
    return withEditor && first ? <SegmentEditor segment={first} editable={notes.editor.editable} meetingId={notes.editor.meetingId} revisionId={notes.editor.revisionId} operations={notes.editor} /> : null;
  }
  render(<Harness />);
  await waitFor(() => expect(shown.notes.detailState).toBe("ready"));
  return shown;
}

const target = (index: number, extra: Partial<SaveTarget> = {}): SaveTarget => ({ meeting_id: MEETING, revision_id: REVISION, segment_id: segmentId(index), sequence: index, edit_version: 0, origin: "debounce", ...extra });
const draftAnswer = (index: number, text: string, editVersion = 1) => ({ meeting_id: MEETING, base_revision_id: REVISION, segment_id: segmentId(index), edit_version: editVersion, effective_text: text, draft: true, saved_at: "2026-11-11T00:00:00Z" });
const draftPath = (index: number) => `PUT ${M}/segments/${segmentId(index)}/draft`;
const failureOf = async (promise: Promise<unknown>) => promise.then(() => "", (failure: Error) => failure.message);

describe("detail load", () => {
  it("refuses a detail that fails the template check", async () => {
    api = installFakeLocalApi({ [`GET ${M}`]: ok({ ...detail(), note_template_assignment: { schema_version: 2 } }) });
    let shown: { state: string; error: string } = { state: "", error: "" };
    function Harness() {
      const [error, setError] = useState("");
      const notes = useNoteWorkspace({ sessionReady: true, runtimeInstanceId: "r", selectedMeetingId: MEETING, reload: 0, setGeneralError: setError, setNotice: () => {}, replaceMeeting: () => {}, loadMeetingList: async () => {}, adoptRecording: () => {} });
      shown = { state: notes.detailState, error };
      return null;
    }
    render(<Harness />);
    await waitFor(() => expect(shown.state).toBe("error"));
    expect(shown.error).toBe("会議テンプレートのsnapshotまたは根拠情報を検証できませんでした。");
  });
});

describe("autosave", () => {
  it("sends the text as typed and accepts the trimmed answer, raising the draft count once per segment", async () => {
    const shown = await open({
      [draftPath(1)]: (request) => {
        const body = request.body as { after_text: string; expected_edit_version: number };
        return ok(draftAnswer(1, body.after_text.trim(), body.expected_edit_version + 1));
      },
    });
    await act(() => shown.notes.editor.onAutosave(1, " 直した ", target(1)));
    expect(api!.requests.at(-1)?.body).toEqual({ expected_revision_id: REVISION, expected_edit_version: 0, after_text: " 直した ", change_reason: "文字起こしを自動保存" });
    const saved = shown.notes.detail!.segments[1]!;
    expect([saved.effective_text, saved.edit_version, saved.draft, shown.notes.editor.draftPendingCount, shown.notes.editor.draftStatus]).toEqual(["直した", 1, true, 1, "pending"]);
    await act(() => shown.notes.editor.onAutosave(1, "もう一度", target(1)));
    expect(api!.requests.at(-1)?.body).toMatchObject({ expected_edit_version: 1 });
    expect(shown.notes.editor.draftPendingCount).toBe(1);
  });

  it.each([
    ["an answer that keeps the edit version", draftAnswer(1, "直した", 0)],
    ["an answer for another segment", draftAnswer(2, "直した")],
    ["an answer with other text", draftAnswer(1, "別")],
    ["an answer without draft", { ...draftAnswer(1, "直した"), draft: false }],
  ])("refuses %s and leaves the detail", async (_name, body) => {
    const shown = await open({ [draftPath(1)]: ok(body) });
    expect(await failureOf(shown.notes.editor.onAutosave(1, "直した", target(1)))).toBe(EDIT_TEXTS.answerUnsafe);
    expect(shown.notes.detail!.segments[1]!.draft).toBe(false);
  });

  it.each([
    ["another meeting", target(1, { meeting_id: OTHER_MEETING }), EDIT_TEXTS.meetingGone],
    ["another revision", target(1, { revision_id: NEW_REVISION }), EDIT_TEXTS.revisionGone],
    ["a sequence not loaded", target(9, { sequence: 9 }), EDIT_TEXTS.notInLatest],
    ["a replaced segment", target(1, { segment_id: segmentId(7) }), EDIT_TEXTS.segmentReplaced],
  ])("refuses a save that names %s before sending", async (_name, saveTarget, text) => {
    const shown = await open({});
    expect(await failureOf(shown.notes.editor.onAutosave(saveTarget.sequence ?? 0, "x", saveTarget))).toBe(text);
    expect(api!.paths().filter((path) => path.startsWith("PUT"))).toEqual([]);
  });

  it("runs saves of one segment one after another and skips a text already saved", async () => {
    const releases: Array<() => void> = [];
    let open_ = 0;
    let most = 0;
    const shown = await open({
      [draftPath(1)]: (request) =>
        new Promise((resolve) => {
          open_ += 1;
          most = Math.max(most, open_);
          const body = request.body as { after_text: string; expected_edit_version: number };
          releases.push(() => {
            open_ -= 1;
            resolve(ok(draftAnswer(1, body.after_text, body.expected_edit_version + 1)));
          });
        }),
    });
    let first!: Promise<void>, second!: Promise<void>, third!: Promise<void>;
    act(() => {
      first = shown.notes.editor.onAutosave(1, "一", target(1));
      second = shown.notes.editor.onAutosave(1, "二", target(1));
      third = shown.notes.editor.onAutosave(1, "二", target(1));
    });
    await waitFor(() => expect(releases).toHaveLength(1));
    await act(async () => {
      releases[0]!();
      await first;
    });
    await waitFor(() => expect(releases).toHaveLength(2));
    await act(async () => {
      releases[1]!();
      await second;
      await third;
    });
    expect(most).toBe(1);
    expect(api!.paths().filter((path) => path.startsWith("PUT"))).toHaveLength(2);
  });

  it("fails a save still queued when another meeting is shown", async () => {
    let release: () => void = () => {};
    const shown = await open({ [draftPath(1)]: () => new Promise((resolve) => (release = () => resolve(ok(draftAnswer(1, "一"))))) });
    let queued!: Promise<void>;
    act(() => {
      void shown.notes.editor.onAutosave(1, "一", target(1)).catch(() => {});
      queued = shown.notes.editor.onAutosave(1, "二", target(1));
    });
    act(() => shown.select(OTHER_MEETING));
    release();
    expect(await failureOf(queued)).toBe(EDIT_TEXTS.changedWhileQueued);
  });
});

describe("save as a revision", () => {
  const pending = () => ({ ...detail(), draft_pending_count: 1, draft_status: "pending" });
  it.each([
    ["kind verified", { ...detail(), revision_id: NEW_REVISION }],
    ["one draft still pending", { ...detail(), revision_id: NEW_REVISION, revision_kind: "human", draft_pending_count: 1 }],
    ["the same revision", { ...detail(), revision_kind: "human" }],
  ])("refuses an answer with %s", async (_name, body) => {
    const shown = await open({ [`GET ${M}`]: ok(pending()), [`POST ${M}/transcript/drafts/materialize`]: ok(body) });
    await act(() => shown.notes.editor.onMaterializeDrafts());
    expect(shown.notes.editor.materializeError).toBe(EDIT_TEXTS.materializeUnsafe);
    expect(shown.notes.detail!.revision_id).toBe(REVISION);
  });

  it("stores a human revision from the beginning with its notice, and refuses while input is unsent", async () => {
    const shown = await open({ [`GET ${M}`]: ok(pending()), [`POST ${M}/transcript/drafts/materialize`]: ok({ ...detail(), revision_id: NEW_REVISION, revision_kind: "HUMAN" }) });
    act(() => shown.notes.editor.onDirtyChange(segmentId(0), true));
    await act(() => shown.notes.editor.onMaterializeDrafts());
    expect(shown.notes.editor.materializeError).toBe(EDIT_TEXTS.unsentInput);
    expect(api!.paths().some((path) => path.startsWith("POST"))).toBe(false);
    act(() => shown.notes.editor.onDirtyChange(segmentId(0), false));
    await act(() => shown.notes.editor.onMaterializeDrafts());
    expect(api!.requests.at(-1)?.body).toEqual({ expected_revision_id: REVISION, change_reason: "自動保存した文字起こしを版として確定" });
    expect([shown.notes.detail!.revision_id, shown.notice]).toEqual([NEW_REVISION, EDIT_TEXTS.materialized]);
  });
});

describe("revision changes and history", () => {
  const changed = ok({ ...detail(), revision_id: NEW_REVISION, revision_kind: "human" });

  it("restores only a revision that was viewed or compared", async () => {
    const shown = await open({
      [`GET ${M}/transcript-revisions/${OLD_A}`]: ok({ revision_id: OLD_A, kind: "verified", change_reason: "", segments: [], next_after_sequence: null }),
      [`POST ${M}/transcript-revisions/${OLD_A}/restore`]: changed,
      [`GET ${M}/transcript-revisions/diff`]: ok({ from_revision_id: OLD_B, to_revision_id: REVISION, total_changes: 0, changes: [], next_offset: null }),
    });
    await act(() => shown.notes.editor.onRestoreRevision(OLD_A));
    expect(shown.notes.editor.historyError).toBe(EDIT_TEXTS.restoreUnchecked);
    await act(() => shown.notes.editor.onPreviewRevision(OLD_A));
    await act(() => shown.notes.editor.onRestoreRevision(OLD_B));
    expect(shown.notes.editor.historyError).toBe(EDIT_TEXTS.restoreUnchecked);
    expect(api!.paths().filter((path) => path.startsWith("POST"))).toEqual([]);
    await act(() => shown.notes.editor.onRestoreRevision(OLD_A));
    expect(api!.requests.at(-1)?.body).toEqual({ expected_revision_id: REVISION, change_reason: "確認した過去版を新しい版として復元" });
    expect(shown.notes.detail!.revision_id).toBe(NEW_REVISION);
    await act(() => shown.notes.editor.onShowDiff(OLD_B));
    expect(api!.requests.at(-1)?.path).toBe(`${M}/transcript-revisions/diff`);
  });

  it("refuses every change while drafts are pending and checks the new revision", async () => {
    const shown = await open({ [`GET ${M}`]: ok({ ...detail(), draft_pending_count: 2 }), [`POST ${M}/segments/${segmentId(1)}/timing`]: changed });
    expect(await failureOf(shown.notes.editor.onAdjustTiming(1, 0, 10))).toBe("2件の自動保存済み下書きを先に「版として保存」してください。");
    const final = await open({ [`POST ${M}/segments/${segmentId(1)}/timing`]: ok({ ...detail(), revision_id: NEW_REVISION, revision_kind: "final" }) });
    expect(await failureOf(final.notes.editor.onAdjustTiming(1, 0, 10))).toBe(EDIT_TEXTS.changeUnsafe);
  });

  it("sends the split and merge requests for the loaded segments", async () => {
    const shown = await open({ [`POST ${M}/segments/${segmentId(1)}/split`]: changed, [`POST ${M}/transcript/merge`]: ok({ ...detail(), revision_id: "019a2b3e-0001-7000-8000-000000000003", revision_kind: "human" }) });
    await act(() => shown.notes.editor.onSplit(1, 5_000_000, "前", "後"));
    expect(api!.requests.at(-1)?.body).toEqual({ expected_revision_id: REVISION, split_at_us: 5_000_000, left_text: "前", right_text: "後", confirmed_with_audio: false, change_reason: "文字起こし区間を分割" });
    expect(shown.notice).toBe("区間を分割し、新しい版へ保存しました。");
    await act(() => shown.notes.editor.onMergeNext(0, "結合"));
    expect(api!.requests.at(-1)?.body).toEqual({ expected_revision_id: NEW_REVISION, segment_ids: [segmentId(0), segmentId(1)], merged_text: "結合", confirmed_with_audio: false, change_reason: "連続する文字起こし区間を結合" });
  });
});

describe("paging and tags", () => {
  it("keeps the window when a page answer fails its check", async () => {
    const shown = await open({ [`GET ${M}`]: ok(detail({}, 250)), [`GET ${M}/transcript-revisions/${REVISION}`]: ok({ revision_id: REVISION, segments: [segment(200), segment(201)], next_after_sequence: 202 }) });
    expect(await act(() => shown.notes.editor.onLoadNextSegmentPage())).toBe(false);
    expect(shown.notes.editor.segmentPageError).toBe("文字起こしページの応答を安全に確認できませんでした。");
    expect(shown.notes.detail!.segments).toHaveLength(200);
    expect(shown.notes.editor.hasPreviousSegmentPage).toBe(false);
  });

  it("refuses 21 tags before any request and sends the version with a UUIDv7 operation id", async () => {
    const shown = await open({ [`PUT ${M}/projects`]: ok({}) });
    const ids = Array.from({ length: 21 }, (_, index) => `p-${index}`);
    expect(await act(() => shown.notes.updateMeetingProjects(MEETING, ids, 1))).toBe(false);
    expect(shown.error).toBe("プロジェクトタグは最大20件まで選択できます。");
    expect(api!.paths().some((path) => path.startsWith("PUT"))).toBe(false);
    expect(await act(() => shown.notes.updateMeetingProjects(MEETING, ["p-1", "p-1", "p-2"], 1))).toBe(true);
    const sent = api!.requests.find((request) => request.method === "PUT")!.body as { expected_version: number; project_ids: string[]; operation_id: string };
    expect([sent.expected_version, sent.project_ids, isUuidV7(sent.operation_id)]).toEqual([1, ["p-1", "p-2"], true]);
  });

  it("keeps the conflict of a stale tag version as the general error", async () => {
    const shown = await open({ [`PUT ${M}/projects`]: errorAnswer(409, { detail: { code: "version_conflict", current_version: 2 } }) });
    expect(await act(() => shown.notes.updateMeetingProjects(MEETING, ["p-1"], 1))).toBe(false);
    expect(shown.error).not.toBe("");
  });
});

describe("close of the main window", () => {
  it("sends a pending editor's draft and settles within the limit even while that save hangs", async () => {
    const shown = await open({ [draftPath(0)]: () => new Promise(() => {}) }, true);
    fireEvent.change(screen.getByLabelText("佐藤の発言本文"), { target: { value: "本文0を直す" } });
    expect(await act(() => shown.notes.flushBeforeExit(1_000))).toBe(true);
    expect(api!.requests.find((request) => request.method === "PUT")?.body).toMatchObject({ after_text: "本文0を直す" });
  });

  it("also sends what was typed while the first save was on its way, before it settles", async () => {
    let answerFirst: () => void = () => {};
    const shown = await open(
      {
        [draftPath(0)]: (request) => {
          const body = request.body as { after_text: string; expected_edit_version: number };
          const answer = ok(draftAnswer(0, body.after_text, body.expected_edit_version + 1));
          return body.after_text === "本文0x" ? new Promise<ApiAnswer>((resolve) => (answerFirst = () => resolve(answer))) : answer;
        },
      },
      true,
    );
    const field = screen.getByLabelText("佐藤の発言本文");
    fireEvent.change(field, { target: { value: "本文0x" } });
    let settled = false;
    const flushing = shown.notes.flushBeforeExit(1_000).then(() => (settled = true));
    fireEvent.change(field, { target: { value: "本文0xyz" } });
    await waitFor(() => expect(api!.requests.filter((request) => request.method === "PUT")).toHaveLength(1));
    await act(async () => answerFirst());
    await act(() => flushing);
    expect(settled).toBe(true);
    const sent = api!.requests.filter((request) => request.method === "PUT").map((request) => (request.body as { after_text: string }).after_text);
    expect(sent).toEqual(["本文0x", "本文0xyz"]);
  });

  it("also sends a key that arrives just after the first save settled, once typing paused", async () => {
    const shown = await open({ [draftPath(0)]: (request) => {
      const body = request.body as { after_text: string; expected_edit_version: number };
      return ok(draftAnswer(0, body.after_text, body.expected_edit_version + 1));
    } }, true);
    const field = screen.getByLabelText("佐藤の発言本文");
    fireEvent.change(field, { target: { value: "本文0x" } });
    const flushing = shown.notes.flushBeforeExit(1_000);
    await waitFor(() => expect(api!.requests.filter((request) => request.method === "PUT")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    fireEvent.change(field, { target: { value: "本文0xy" } });
    await act(() => flushing);
    const sent = api!.requests.filter((request) => request.method === "PUT").map((request) => (request.body as { after_text: string }).after_text);
    expect(sent).toEqual(["本文0x", "本文0xy"]);
  });

  it("exits at once when no editor holds input", async () => {
    const shown = await open({}, true);
    expect(await shown.notes.flushBeforeExit(1_000)).toBe(false);
  });
});
