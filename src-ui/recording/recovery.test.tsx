import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { STORAGE_KEYS } from "../foundation";
import { installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import {
  candidateFingerprint,
  checkRecoveryList,
  checkRecoveryProof,
  isActionable,
  recoveryNoticeKey,
  RECOVERY_TEXTS,
  type RecordingRecoveryCandidate,
} from "./recovery-checks";
import { RecoveryNotice, RecoveryPage } from "./recovery-page";
import { useRecordingRecovery } from "./recovery-workspace";

const SHA_A = "a".repeat(64);
const SHA_B = "b".repeat(64);
const SHA_C = "c".repeat(64);
const ID = "01890a5d-ac96-774b-bcce-b302099a8057";
const OTHER_ID = "01890a5d-ac96-774b-bcce-b302099a8058";

function candidate(changes: Partial<Record<keyof RecordingRecoveryCandidate, unknown>> = {}): RecordingRecoveryCandidate {
  return {
    schema_version: 1,
    meeting_id: ID,
    status: "safe",
    detected_at: "2026-12-16T10:00:00Z",
    committed_chunks: 12,
    recoverable_frames: 48_000,
    duration_us: 3_723_000_000,
    manifest_records_sha256: SHA_A,
    recovery_version: SHA_B,
    can_finalize: true,
    requires_user_confirmation: true,
    manifest_repaired: false,
    repaired_issue: null,
    quarantine_path: null,
    raw_chunks_modified: false,
    registered_meeting: true,
    recover_via_application: true,
    recommended_action: "recover",
    issues: [],
    ignored_partial_files: [],
    orphan_chunk_files: [],
    unexpected_entries: [],
    ...changes,
  } as RecordingRecoveryCandidate;
}

function proof(of: RecordingRecoveryCandidate, changes: Record<string, unknown> = {}) {
  return {
    meeting_id: of.meeting_id,
    active: false,
    state: "captured",
    duration_us: of.duration_us,
    diagnostics: { chunks_committed: of.committed_chunks },
    original_audio_sha256: SHA_C,
    recovery: {
      schema_version: 1,
      meeting_id: of.meeting_id,
      status: "recovered",
      committed_chunks: of.committed_chunks,
      duration_us: of.duration_us,
      manifest_records_sha256: of.manifest_records_sha256,
      recovery_version: SHA_C,
      confirmed_manifest_records_sha256: of.manifest_records_sha256,
      confirmed_recovery_version: of.recovery_version,
      original_audio_sha256: SHA_C,
      raw_chunks_modified: false,
      ...changes,
    },
  };
}

describe("recovery list checks", () => {
  it.each<[string, unknown, string | null]>([
    ["a valid list", { recoveries: [candidate(), candidate({ meeting_id: OTHER_ID, status: "in_use", recovery_version: null })] }, null],
    ["an upper-case meeting id", { recoveries: [candidate({ meeting_id: ID.toUpperCase() })] }, null],
    ["no list", {}, RECOVERY_TEXTS.listInvalid],
    ["a list of 10,001", { recoveries: Array.from({ length: 10_001 }, () => 0) }, RECOVERY_TEXTS.listInvalid],
    ["schema version 2", { recoveries: [candidate({ schema_version: 2 })] }, RECOVERY_TEXTS.entryInvalid],
    ["a version 4 id", { recoveries: [candidate({ meeting_id: "01890a5d-ac96-474b-bcce-b302099a8057" })] }, RECOVERY_TEXTS.entryInvalid],
    ["a status with a capital", { recoveries: [candidate({ status: "Safe" })] }, RECOVERY_TEXTS.entryInvalid],
    ["an upper-case digest", { recoveries: [candidate({ manifest_records_sha256: SHA_A.toUpperCase() })] }, RECOVERY_TEXTS.entryInvalid],
    ["a negative chunk count", { recoveries: [candidate({ committed_chunks: -1 })] }, RECOVERY_TEXTS.entryInvalid],
    ["an issue without a code", { recoveries: [candidate({ issues: [{ message: "x", sequence: null }] })] }, RECOVERY_TEXTS.entryInvalid],
    ["a repaired issue of 513", { recoveries: [candidate({ repaired_issue: "x".repeat(513) })] }, RECOVERY_TEXTS.entryInvalid],
    ["one meeting listed twice", { recoveries: [candidate(), candidate({ status: "in_use" })] }, RECOVERY_TEXTS.duplicate],
  ])("%s", (_name, answer, refusal) => {
    if (refusal === null) expect(checkRecoveryList(answer)).toHaveLength((answer as { recoveries: unknown[] }).recoveries.length);
    else expect(() => checkRecoveryList(answer)).toThrow(refusal);
  });
});

describe("actionable candidates", () => {
  it.each<[string, Partial<Record<keyof RecordingRecoveryCandidate, unknown>>, boolean]>([
    ["safe", {}, true],
    ["ready to finalize", { status: "ready_to_finalize" }, true],
    ["a recoverable prefix", { status: "recoverable_prefix" }, true],
    ["in use", { status: "in_use" }, false],
    ["blocked", { status: "blocked" }, false],
    ["not finalizable", { can_finalize: false }, false],
    ["without confirmation", { requires_user_confirmation: false }, false],
    ["unregistered", { registered_meeting: false }, false],
    ["recovered elsewhere", { recover_via_application: false }, false],
    ["raw chunks modified", { raw_chunks_modified: true }, false],
    ["no manifest digest", { manifest_records_sha256: null }, false],
    ["no recovery version", { recovery_version: null }, false],
  ])("%s", (_name, changes, expected) => {
    expect(isActionable(candidate(changes))).toBe(expected);
  });
});

describe("fingerprint and notice key", () => {
  it("changes with what would be recovered, not with the detection time or the advice", () => {
    const base = candidateFingerprint(candidate());
    expect(candidateFingerprint(candidate({ detected_at: "later", recommended_action: "other" }))).toBe(base);
    for (const changes of [{ recovery_version: SHA_C }, { duration_us: 1 }, { orphan_chunk_files: ["x"] }, { issues: [{ code: "c", message: "m", sequence: 1 }] }])
      expect(candidateFingerprint(candidate(changes))).not.toBe(base);
  });

  it("joins sorted entries, so the order of the list does not matter", () => {
    const first = candidate();
    const second = candidate({ meeting_id: OTHER_ID, recovery_version: null, manifest_records_sha256: null, status: "in_use" });
    expect(recoveryNoticeKey([second, first])).toBe(recoveryNoticeKey([first, second]));
    expect(recoveryNoticeKey([second])).toBe(`${OTHER_ID}::in_use::3723000000:12`);
    expect(recoveryNoticeKey([])).toBe("");
  });
});

describe("recover proof", () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ["the full proof", {}, true],
    ["another confirmed version", { confirmed_recovery_version: SHA_C }, false],
    ["another confirmed manifest", { confirmed_manifest_records_sha256: SHA_B }, false],
    ["modified raw chunks", { raw_chunks_modified: true }, false],
    ["another audio digest", { original_audio_sha256: SHA_A }, false],
    ["status pending", { status: "pending" }, false],
  ])("%s", (_name, changes, holds) => {
    const of = candidate();
    expect(checkRecoveryProof(proof(of, changes), of)).toBe(holds ? SHA_C : null);
  });

  it("refuses an active recording or another duration at the top", () => {
    const of = candidate();
    expect(checkRecoveryProof({ ...proof(of), active: true }, of)).toBeNull();
    expect(checkRecoveryProof({ ...proof(of), duration_us: 1 }, of)).toBeNull();
    expect(checkRecoveryProof({ ...proof(of), diagnostics: { chunks_committed: 11 } }, of)).toBeNull();
  });
});

describe("recovering a candidate", () => {
  let api: FakeLocalApi;
  afterEach(() => api.uninstall());

  function mount(lists: unknown[], recoverAnswer: unknown = null) {
    const notices: string[] = [];
    let meetingLoads = 0;
    api = installFakeLocalApi({
      "GET /api/v1/recording-recoveries": () => ok(lists.length > 1 ? lists.shift() : lists[0]),
      [`POST /api/v1/recordings/${ID}/recover`]: () => ok(recoverAnswer),
    });
    const hook = renderHook(() =>
      useRecordingRecovery({
        mounted: () => true,
        loadMeetingList: async () => void (meetingLoads += 1),
        setNotice: (text) => notices.push(text),
        openRecoveredMeeting: () => {},
      }),
    );
    return { hook, notices, meetingLoads: () => meetingLoads };
  }

  async function confirmAll(hook: ReturnType<typeof mount>["hook"], of: RecordingRecoveryCandidate) {
    await act(async () => void (await hook.result.current.load()));
    act(() => hook.result.current.acknowledge(of, true));
    act(() => hook.result.current.review(of));
    act(() => hook.result.current.confirm(of, true));
  }

  it("sends the fresh versions once and keeps the proven digest", async () => {
    const of = candidate();
    const { hook, notices, meetingLoads } = mount([{ recoveries: [of] }, { recoveries: [of] }, { recoveries: [] }], proof(of));
    await confirmAll(hook, of);
    await act(async () => hook.result.current.recover(of));
    const sent = api.requests.filter((request) => request.method === "POST");
    expect(sent.map((request) => request.body)).toEqual([
      { accept_recoverable_prefix: true, expected_manifest_records_sha256: SHA_A, expected_recovery_version: SHA_B },
    ]);
    expect(hook.result.current.success).toEqual({ meetingId: ID, originalAudioSha256: SHA_C });
    expect(hook.result.current.candidates).toEqual([]);
    expect(hook.result.current.state).toBe("ready");
    expect(notices).toEqual([RECOVERY_TEXTS.recovered]);
    expect(meetingLoads()).toBe(1);
  });

  it("sends nothing without all three marks, and the marks need the final check after review", async () => {
    const of = candidate();
    const { hook } = mount([{ recoveries: [of] }], proof(of));
    await act(async () => void (await hook.result.current.load()));
    act(() => hook.result.current.confirm(of, true));
    expect(hook.result.current.marks.confirmed).toBeNull();
    act(() => hook.result.current.acknowledge(of, true));
    act(() => hook.result.current.review(of));
    act(() => hook.result.current.acknowledge(of, false));
    await act(async () => hook.result.current.recover(of));
    expect(api.requests.filter((request) => request.method === "POST")).toEqual([]);
  });

  it("refuses a candidate whose version changed after the confirmation without sending", async () => {
    const of = candidate();
    const { hook } = mount([{ recoveries: [of] }, { recoveries: [candidate({ recovery_version: SHA_C })] }], proof(of));
    await confirmAll(hook, of);
    await act(async () => hook.result.current.recover(of));
    expect(api.requests.filter((request) => request.method === "POST")).toEqual([]);
    expect(hook.result.current.error).toBe(RECOVERY_TEXTS.notStartedPrefix + RECOVERY_TEXTS.changed);
    expect(hook.result.current.marks).toEqual({ acknowledged: null, reviewed: null, confirmed: null });
    expect(hook.result.current.running).toBeNull();
  });

  it("refuses a proof of another confirmed version, reads the list again and does not resend", async () => {
    const of = candidate();
    const { hook } = mount([{ recoveries: [of] }, { recoveries: [of] }, { recoveries: [of] }], proof(of, { confirmed_recovery_version: SHA_C }));
    await confirmAll(hook, of);
    await act(async () => hook.result.current.recover(of));
    expect(api.requests.filter((request) => request.method === "POST")).toHaveLength(1);
    expect(hook.result.current.error).toBe(RECOVERY_TEXTS.sentPrefix + RECOVERY_TEXTS.proofInvalid);
    expect(api.paths().filter((path) => path === "GET /api/v1/recording-recoveries")).toHaveLength(3);
    expect(hook.result.current.state).toBe("ready");
    expect(hook.result.current.success).toBeNull();
  });

  it("a list refused for a repeated meeting shows its own text", async () => {
    const { hook } = mount([{ recoveries: [candidate(), candidate()] }]);
    await act(async () => void (await hook.result.current.load()));
    expect(hook.result.current.state).toBe("error");
    expect(hook.result.current.error).toBe(RECOVERY_TEXTS.duplicate);
  });
});

describe("recovery page", () => {
  let api: FakeLocalApi;
  afterEach(() => {
    api?.uninstall();
    window.localStorage.clear();
  });

  function Page() {
    const recovery = useRecordingRecovery({ mounted: () => true, loadMeetingList: async () => {}, setNotice: () => {}, openRecoveredMeeting: () => {} });
    return (
      <>
        <button type="button" onClick={() => void recovery.load()}>
          load
        </button>
        <RecoveryPage recovery={recovery} sessionReady onBackToRecord={() => {}} />
      </>
    );
  }

  it("shows no confirmation steps for a recording in use, and two steps for a safe one", async () => {
    api = installFakeLocalApi({
      "GET /api/v1/recording-recoveries": ok({ recoveries: [candidate(), candidate({ meeting_id: OTHER_ID, status: "in_use" })] }),
    });
    render(<Page />);
    await act(async () => fireEvent.click(screen.getByText("load")));
    const cards = document.querySelectorAll<HTMLElement>(".pv-recovery-card");
    expect(cards[1]?.textContent).toContain("録音処理が使用中です。処理を終了してから再確認してください。");
    expect(cards[1]?.querySelector("input")).toBeNull();
    expect(cards[0]?.textContent).toContain("1:02:03");
    const finish = screen.getByRole("button", { name: "確認した範囲で原音を確定" });
    expect(finish).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByLabelText(/確定済みの音声断片だけから原音を作り/));
    fireEvent.click(screen.getByRole("button", { name: "復旧内容を再確認" }));
    fireEvent.click(screen.getByLabelText("復旧される範囲と、末尾が含まれない可能性を理解しました"));
    expect(finish).toHaveProperty("disabled", false);
  });

  it("the notice stays closed for the dismissed key and comes back for a new candidate", () => {
    const first = [candidate()];
    const { unmount } = render(<RecoveryNotice candidates={first} onOpen={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "中断された録音のお知らせを閉じる" }));
    expect(screen.queryByText("中断された録音があります")).toBeNull();
    expect(window.localStorage.getItem(STORAGE_KEYS.productRecoveryNoticeDismissed)).toBe(recoveryNoticeKey(first));
    unmount();
    const { rerender } = render(<RecoveryNotice candidates={first} onOpen={() => {}} />);
    expect(screen.queryByText("中断された録音があります")).toBeNull();
    rerender(<RecoveryNotice candidates={[...first, candidate({ meeting_id: OTHER_ID })]} onOpen={() => {}} />);
    expect(screen.getByText("2件の保存済み範囲を確認できます。閉じても録音データは削除されません。")).toBeTruthy();
  });
});
