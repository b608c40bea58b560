import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { CALENDAR_TEXTS, checkCalendarLists, checkRecordingPreparation, type CalendarCandidate } from "./calendar-checks";
import { useCalendarWorkspace } from "./calendar-workspace";
import { SchedulePage } from "./schedule-page";
import type { RecordingDraft } from "./start-request";

const SOURCE_ID = "01890a5d-ac96-774b-bcce-b302099a8001";
const CANDIDATE_ID = "01890a5d-ac96-774b-bcce-b302099a8002";
const PROJECT_ID = "01890a5d-ac96-774b-bcce-b302099a8003";

const source = (changes: Record<string, unknown> = {}) => ({
  source_id: SOURCE_ID,
  source_kind: "local_ics",
  display_name: "team.ics",
  permission_state: "active",
  allowed_fields: ["title"],
  last_synced_at: "2026-12-16T10:00:00Z",
  record_version: 1,
  ...changes,
});

const candidate = (changes: Record<string, unknown> = {}) =>
  ({
    candidate_id: CANDIDATE_ID,
    source_id: SOURCE_ID,
    source_kind: "local_ics",
    source_name: "team.ics",
    permission_state: "active",
    title: "週次定例",
    starts_at: "2026-12-17T01:00:00Z",
    ends_at: "2026-12-17T02:00:00Z",
    detection_reason: "meeting_link_detected",
    state: "pending",
    snoozed_until: null,
    record_version: 3,
    ...changes,
  }) as CalendarCandidate;

const preparation = (changes: Record<string, unknown> = {}, prefill: Record<string, unknown> = {}) => ({
  candidate_id: CANDIDATE_ID,
  source_id: SOURCE_ID,
  candidate_version: 3,
  starts_recording: false,
  allowed_fields: ["title"],
  prefill: { title: "定例（準備）", participant_ids: [], project_id: PROJECT_ID, template_id: null, ...prefill },
  ...changes,
});

describe("calendar list checks", () => {
  it.each<[string, unknown, unknown, boolean]>([
    ["valid lists", { sources: [source()] }, { candidates: [candidate()] }, true],
    ["an unknown source kind", { sources: [source({ source_kind: "google" })] }, { candidates: [] }, false],
    ["a display name of 121", { sources: [source({ display_name: "x".repeat(121) })] }, { candidates: [] }, false],
    ["five allowed fields", { sources: [source({ allowed_fields: ["title", "participants", "project", "template", "title"] })] }, { candidates: [] }, false],
    ["no allowed field", { sources: [source({ allowed_fields: [] })] }, { candidates: [] }, false],
    ["an unparsable sync time", { sources: [source({ last_synced_at: "soon" })] }, { candidates: [] }, false],
    ["record version 0", { sources: [source({ record_version: 0 })] }, { candidates: [] }, false],
    ["a revoked candidate", { sources: [] }, { candidates: [candidate({ permission_state: "revoked" })] }, false],
    ["an upper-case candidate id", { sources: [] }, { candidates: [candidate({ candidate_id: CANDIDATE_ID.toUpperCase() })] }, false],
    ["a title of 501", { sources: [] }, { candidates: [candidate({ title: "x".repeat(501) })] }, false],
    ["an unknown state", { sources: [] }, { candidates: [candidate({ state: "done" })] }, false],
    ["200 candidates", { sources: [] }, { candidates: Array.from({ length: 200 }, () => candidate()) }, true],
    ["201 candidates", { sources: [] }, { candidates: Array.from({ length: 201 }, () => candidate()) }, false],
    ["1,001 sources", { sources: Array.from({ length: 1_001 }, () => source()) }, { candidates: [] }, false],
  ])("%s", (_name, sources, candidates, valid) => {
    expect(checkCalendarLists(sources, candidates) !== null).toBe(valid);
  });
});

describe("recording preparation check", () => {
  it.each<[string, unknown, boolean]>([
    ["a valid answer", preparation(), true],
    ["starts_recording true", preparation({ starts_recording: true }), false],
    ["starts_recording missing", preparation({ starts_recording: undefined }), false],
    ["another candidate version", preparation({ candidate_version: 4 }), false],
    ["another source", preparation({ source_id: PROJECT_ID }), false],
    ["101 participants", preparation({}, { participant_ids: Array.from({ length: 101 }, () => PROJECT_ID) }), false],
    ["a project id of version 4", preparation({}, { project_id: "01890a5d-ac96-474b-bcce-b302099a8003" }), false],
  ])("%s", (_name, answer, valid) => {
    expect(checkRecordingPreparation(answer, candidate()) !== null).toBe(valid);
  });
});

describe("calendar actions", () => {
  let api: FakeLocalApi;
  afterEach(() => api.uninstall());

  function mount(candidates: unknown[] = [candidate()]) {
    const notices: string[] = [];
    const drafts: RecordingDraft[] = [];
    api = installFakeLocalApi({
      "GET /api/v1/calendar/sources": ok({ sources: [source()] }),
      "GET /api/v1/calendar/candidates": ok({ candidates }),
      "POST /api/v1/calendar/sources/sync": ok({ source: source() }),
    });
    const hook = renderHook(() =>
      useCalendarWorkspace({ mounted: () => true, setNotice: (text) => notices.push(text), openPrepared: (draft) => drafts.push(draft), now: () => Date.UTC(2026, 11, 16, 10) }),
    );
    return { hook, notices, drafts };
  }
  const sent = () => api.requests.filter((request) => request.method !== "GET");

  it("sends a file of 1,048,576 bytes and refuses one more byte before anything is sent", async () => {
    const { hook, notices } = mount();
    await act(async () => hook.result.current.importCalendarFile(new File(["x".repeat(1_048_577)], "big.ics")));
    expect(sent()).toEqual([]);
    expect(hook.result.current.error).toBe(CALENDAR_TEXTS.fileRefused);
    await act(async () => hook.result.current.importCalendarFile(new File([], "empty.ics")));
    expect(sent()).toEqual([]);
    await act(async () => hook.result.current.importCalendarFile(new File(["x".repeat(1_048_576)], "team.ics")));
    expect(hook.result.current.error).toBe("");
    expect(sent()).toHaveLength(1);
    const body = sent()[0]?.body as Record<string, unknown>;
    expect(Object.keys(body)).toEqual(["content", "display_name", "source_kind", "explicitly_approved", "allowed_fields", "fallback_timezone"]);
    expect(body).toMatchObject({ display_name: "team.ics", source_kind: "local_ics", explicitly_approved: true, allowed_fields: ["title"] });
    expect(typeof body.fallback_timezone === "string" && body.fallback_timezone !== "").toBe(true);
    expect(notices).toEqual([CALENDAR_TEXTS.imported]);
    expect(hook.result.current.error).toBe("");
  });

  it("a prepare that does not promise no recording is refused and leaves the draft alone", async () => {
    const { hook, drafts } = mount();
    await act(async () => void (await hook.result.current.loadCalendar()));
    api.route(`POST /api/v1/calendar/candidates/${CANDIDATE_ID}/prepare`, ok(preparation({ starts_recording: true })));
    await act(async () => void (await hook.result.current.prepareCandidate(candidate())));
    expect(drafts).toEqual([]);
    expect(hook.result.current.error).toBe(CALENDAR_TEXTS.preparationInvalid);
    api.route(`POST /api/v1/calendar/candidates/${CANDIDATE_ID}/prepare`, ok(preparation()));
    await act(async () => void (await hook.result.current.prepareCandidate(candidate())));
    expect(drafts).toEqual([{ title: "定例（準備）", projectIds: [PROJECT_ID], sourceCandidateId: CANDIDATE_ID, sourceName: "team.ics" }]);
    expect(sent().map((request) => request.body)).toEqual([{ expected_version: 3 }, { expected_version: 3 }]);
  });

  it("a snooze sends ten minutes on, and a version conflict shows the refusal and keeps the list", async () => {
    const { hook, notices } = mount();
    await act(async () => void (await hook.result.current.loadCalendar()));
    api.route(`POST /api/v1/calendar/candidates/${CANDIDATE_ID}/action`, ok({}));
    await act(async () => hook.result.current.actOnCandidate(candidate(), "snooze"));
    expect(sent()[0]?.body).toEqual({ action: "snooze", expected_version: 3, snoozed_until: "2026-12-16T10:10:00.000Z" });
    expect(notices).toEqual([CALENDAR_TEXTS.snoozed]);
    api.route(`POST /api/v1/calendar/candidates/${CANDIDATE_ID}/action`, errorAnswer(409, { detail: "予定候補が更新されています。" }));
    await act(async () => hook.result.current.actOnCandidate(candidate(), "ignore"));
    expect(sent()[1]?.body).toEqual({ action: "ignore", expected_version: 3 });
    expect(hook.result.current.error).toBe("予定候補が更新されています。");
    expect(hook.result.current.candidates).toHaveLength(1);
    expect(hook.result.current.action).toBeNull();
  });

  it("201 candidates refuse both lists with the list text", async () => {
    const { hook } = mount(Array.from({ length: 201 }, () => candidate()));
    await act(async () => void (await hook.result.current.loadCalendar()));
    expect(hook.result.current.state).toBe("error");
    expect(hook.result.current.error).toBe(CALENDAR_TEXTS.listInvalid);
    expect(hook.result.current.sources).toEqual([]);
  });
});

describe("schedule page", () => {
  let api: FakeLocalApi;
  afterEach(() => api.uninstall());

  it("lists a snoozed candidate with its buttons disabled and a pending one enabled", async () => {
    api = installFakeLocalApi({
      "GET /api/v1/calendar/sources": ok({ sources: [source({ permission_state: "revoked" })] }),
      "GET /api/v1/calendar/candidates": ok({
        candidates: [candidate(), candidate({ candidate_id: PROJECT_ID, state: "snoozed", detection_reason: "calendar_event", snoozed_until: "2026-12-16T10:10:00Z" })],
      }),
    });
    function Page() {
      const calendar = useCalendarWorkspace({ mounted: () => true, setNotice: () => {}, openPrepared: () => {} });
      return (
        <>
          <button type="button" onClick={() => void calendar.loadCalendar()}>
            load
          </button>
          <SchedulePage calendar={calendar} />
        </>
      );
    }
    render(<Page />);
    await act(async () => fireEvent.click(screen.getByText("load")));
    const [pending, snoozed] = Array.from(document.querySelectorAll("[data-candidate]"));
    expect(Array.from(pending?.querySelectorAll("button") ?? []).map((button) => button.disabled)).toEqual([false, false, false]);
    expect(Array.from(snoozed?.querySelectorAll("button") ?? []).map((button) => button.disabled)).toEqual([true, true, true]);
    expect(pending?.textContent).toContain("会議リンクを検出");
    expect(snoozed?.textContent).toContain("予定から検出");
    expect(screen.getByText("停止中")).toBeTruthy();
    expect(screen.getByRole("button", { name: "再開" })).toBeTruthy();
  });
});
