// @vitest-environment node
import { describe, expect, it } from "vitest";
import { LocalErrorAnswer } from "../foundation";
import {
  actionListPath,
  checkActionList,
  checkHistory,
  checkMeetingEvidence,
  describeActionError,
  evidenceGate,
  evidenceTime,
  isStale,
  NO_FILTERS,
  pagingText,
  StaleEvidenceError,
  statusChoices,
  type LocalAction,
} from "./actions-model";

const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const REVISION = "019a2b3e-0001-7000-8000-000000000001";
const OLD_REVISION = "019a2b3e-0001-7000-8000-000000000000";
const ACTION = "019a2b3c-9000-7a00-8b00-000000000001";
const USER = "019a2b3c-8000-7a00-8b00-000000000001";

function evidence(extra: Record<string, unknown> = {}) {
  return {
    meeting_id: MEETING,
    revision_id: REVISION,
    segment_id: "019a2b3d-0001-7000-8000-000000000000",
    sequence: 0,
    start_us: 0,
    end_us: 3_500_000,
    text_snapshot: "今週の進捗を共有します。",
    evidence_sha256: "a".repeat(64),
    audio_url: `/api/v1/meetings/${MEETING}/audio`,
    ...extra,
  };
}

function action(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    action_id: ACTION,
    meeting_id: MEETING,
    meeting_title: "週次定例",
    project_id: null,
    title: "資料を更新",
    description: "",
    owner_participant_id: null,
    owner_display_name: null,
    due_date: "2026-12-24",
    status: "DRAFT",
    priority: "NORMAL",
    source_kind: "AI_EXTRACTED",
    suggested_owner_text: "佐藤",
    suggested_due_text: null,
    evidence: [evidence()],
    record_version: 1,
    created_by: USER,
    confirmed_by: null,
    created_at: "2026-11-11T02:00:00Z",
    updated_at: "2026-11-11T02:00:00Z",
    stale_evidence: false,
    owner_unassigned: true,
    overdue: false,
    processing_route: "local",
    ...extra,
  };
}

const list = (items: unknown[], extra: Record<string, unknown> = {}) => ({ processing_route: "local", items, total: items.length, limit: 50, offset: 0, ...extra });

describe("action list check", () => {
  const cases: Array<[string, unknown]> = [
    ["a member path inside the evidence", list([action({ evidence: [{ ...evidence(), detail: { path: "C:\\x" } }] })])],
    ["evidence whose audio names another meeting", list([action({ evidence: [evidence({ audio_url: "/api/v1/meetings/019a2b3c-4002-7a00-8b00-000000000002/audio" })] })])],
    ["evidence of another meeting", list([action({ evidence: [evidence({ meeting_id: "019a2b3c-4002-7a00-8b00-000000000002" })] })])],
    ["no evidence", list([action({ evidence: [] })])],
    ["evidence that ends at its start", list([action({ evidence: [evidence({ end_us: 0 })] })])],
    ["a due date with a time", list([action({ due_date: "2026-12-24T00:00" })])],
    ["an unknown status", list([action({ status: "OPEN" })])],
    ["record version 0", list([action({ record_version: 0 })])],
    ["a blank title", list([action({ title: " " })])],
    ["a cloud route", list([action()], { processing_route: "cloud" })],
    ["a total that is not a count", list([action()], { total: -1 })],
  ];
  it.each(cases)("refuses the whole list with %s", (_name, answer) => expect(() => checkActionList(answer)).toThrow("local_action_response_invalid"));
  it("accepts upper-case ids and a null audio address", () => {
    expect(checkActionList(list([action({ action_id: ACTION.toUpperCase(), evidence: [evidence({ audio_url: null })] })])).items).toHaveLength(1);
  });
});

describe("history and evidence checks", () => {
  const entry = (from: number, to: number) => ({ action_event_id: "019a2b3c-9100-7a00-8b00-000000000001", from_version: from, to_version: to, event_type: "UPDATED", actor_id: USER, change_reason: "更新", occurred_at: "2026-11-11T02:00:00Z" });
  it("refuses a history entry from version 2 to version 4", () => {
    expect(() => checkHistory({ action_id: ACTION, items: [entry(2, 4)] }, ACTION)).toThrow("local_action_history_invalid");
    expect(checkHistory({ action_id: ACTION, items: [entry(0, 1), entry(1, 2)] }, ACTION)).toHaveLength(2);
    expect(() => checkHistory({ action_id: "019a2b3c-9000-7a00-8b00-000000000002", items: [] }, ACTION)).toThrow("local_action_history_invalid");
  });
  it("reads the meeting's segments as evidence and refuses another meeting or a blank text", () => {
    const segment = { segment_id: "019a2b3d-0001-7000-8000-000000000000", sequence: 0, start_us: 0, end_us: 10, text: "本文" };
    expect(checkMeetingEvidence({ meeting: { meeting_id: MEETING }, revision_id: REVISION, segments: [segment] }, MEETING).segments).toEqual([segment]);
    expect(() => checkMeetingEvidence({ meeting: { meeting_id: MEETING }, revision_id: REVISION, segments: [{ ...segment, text: "" }] }, MEETING)).toThrow("local_action_evidence_invalid");
    expect(() => checkMeetingEvidence({ meeting: { meeting_id: "other" }, revision_id: REVISION, segments: [] }, MEETING)).toThrow("local_action_evidence_invalid");
  });
});

describe("status choices, stale rule and gate", () => {
  it.each([
    ["DRAFT", ["DRAFT", "CONFIRMED", "DISCARDED"]],
    ["DISCARDED", ["DISCARDED"]],
    ["BLOCKED", ["CONFIRMED", "IN_PROGRESS", "BLOCKED", "DONE", "DISCARDED"]],
  ] as const)("%s offers %j", (status, choices) => expect(statusChoices(status)).toEqual(choices));

  const item = action() as LocalAction;
  it.each([
    ["evidence on the note's revision", item, REVISION, false],
    ["the local core's own flag", { ...item, stale_evidence: true }, REVISION, true],
    ["evidence on an old revision though the local core says otherwise", item, "019a2b3e-0001-7000-8000-000000000002", true],
    ["a note without revision", item, null, true],
  ] as const)("%s", (_name, value, revision, stale) => expect(isStale(value as LocalAction, revision)).toBe(stale));

  it("opens the gate only for evidence of the note's meeting and revision", () => {
    const loaded = { meetingId: MEETING, revisionId: REVISION, segments: [] };
    expect(evidenceGate(loaded, MEETING, REVISION)).toBe(true);
    expect(evidenceGate({ ...loaded, revisionId: OLD_REVISION }, MEETING, REVISION)).toBe(false);
    expect(evidenceGate(loaded, MEETING, null)).toBe(false);
    expect(evidenceGate(null, MEETING, REVISION)).toBe(false);
  });
});

describe("list query, paging and texts", () => {
  it("adds the filters in their order, only when set", () => {
    expect(actionListPath(MEETING, 0, NO_FILTERS)).toBe(`/api/v1/actions?limit=50&offset=0&meeting_id=${MEETING}`);
    expect(actionListPath(MEETING, 50, { ...NO_FILTERS, status: "DONE", dueTo: "2026-12-31", overdue: true, staleEvidence: true })).toBe(
      `/api/v1/actions?limit=50&offset=50&meeting_id=${MEETING}&status=DONE&due_to=2026-12-31&overdue=true&stale_evidence=true`,
    );
  });
  it.each([
    [100, 120, "101–120 / 120"],
    [0, 120, "1–50 / 120"],
  ])("offset %d of %d reads %s", (offset, total, text) => expect(pagingText(offset, total)).toBe(text));
  it.each([
    [0, "0:00"],
    [65_900_000, "1:05"],
    [3_725_000_000, "62:05"],
  ])("%d µs reads %s", (us, text) => expect(evidenceTime(us)).toBe(text));
  it.each([
    ["action_version_conflict", "別の画面で更新されました。一覧を更新してから、変更をやり直してください。"],
    ["action_evidence_stale", "根拠の文字起こし版が変わりました。現在版から候補を更新してください。"],
    ["action_confirmation_required", "下書きを確認済みにしてから進行状態へ変更してください。"],
    ["workspace_permission_denied", "このワークスペースではToDoを編集する権限がありません。"],
    ["something_else", "ToDoを安全に更新できませんでした。録音・原音・文字起こしは変更していません。"],
  ])("describes %s", (code, text) => expect(describeActionError(new LocalErrorAnswer(409, { detail: { code } }))).toBe(text));
  it("describes a stale refusal made by the page", () => expect(describeActionError(new StaleEvidenceError())).toBe("根拠の文字起こし版が変わりました。現在版から候補を更新してください。"));
});
