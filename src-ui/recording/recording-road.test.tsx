import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorAnswer, ok, type ApiAnswer, type ApiRequest } from "../test-support/fake-local-api";
import { axeFindings, cleanupWorkspace, renderWorkspace, settle } from "../test-support/render-workspace";
import { demoAudioDevices } from "../test-support/workspace-fixtures";
import { idleAssistantApi, probeAnswer, RECEIPT, recordingStatus, START_REQUEST_KEYS } from "../test-support/recording-fixtures";

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
});

const ID = "019b0000-0000-7000-8000-000000000001";
const recording = (active: boolean, change: object = {}) => recordingStatus(ID, active, change);
// The record page with the microphone alone, a passing probe and the given routes; resolves once the start was
// pressed, on the way to the live view.
async function recordPage(api: Record<string, ApiAnswer | ((request: ApiRequest) => ApiAnswer)>, probeStatus = "passed") {
  const rendered = await renderWorkspace({
    hash: "#page=record",
    storage: { "vornai.vizez.product-preferences.v1": JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }) },
    api: { "POST /api/v1/audio/devices/mic-1/probe": probeAnswer(probeStatus), ...idleAssistantApi(), ...api },
  });
  await waitFor(() => expect(startButton().hasAttribute("disabled")).toBe(false));
  await act(async () => fireEvent.click(startButton()));
  return rendered;
}
const startButton = () => screen.getByRole("button", { name: /デバイス確認後に開始|デバイスを確認しています/ });
const posts = (requests: ApiRequest[], path: string) => requests.filter((request) => request.method === "POST" && request.path === path);

describe("record page", () => {
  // A listed device is measured once the page opens.
  const measured = { "POST /api/v1/audio/devices/mic-1/probe": probeAnswer("passed") };
  it.each([
    ["a listed default device", true, measured],
    ["no devices", null, { "GET /api/v1/audio/devices": ok({ ...demoAudioDevices, devices: [] }) }],
    ["computer audio without system capability", false, {
      ...measured,
      "GET /api/v1/audio/devices": ok({ ...demoAudioDevices, capture_capabilities: { ...demoAudioDevices.capture_capabilities, system_audio: { capability: "unavailable" } } }),
    }],
  ])("with %s the start button is enabled: %s", async (_name, enabled, api) => {
    await renderWorkspace({ hash: "#page=record", api: api as Record<string, ApiAnswer> });
    if (enabled === null) {
      expect(await screen.findByText("録音デバイスが見つかりません")).toBeTruthy();
      expect(startButton().hasAttribute("disabled")).toBe(true);
      return;
    }
    await waitFor(() => expect(screen.getByRole("combobox", { name: "入力デバイス" })).toBeTruthy());
    await waitFor(() => expect(startButton().hasAttribute("disabled")).toBe(!enabled));
    expect(await axeFindings()).toEqual([]);
  });

  it("probes, sends one start with its keys in order and shows the live view", async () => {
    const rendered = await recordPage({
        "POST /api/v1/recordings": ok(recording(true)),
        [`GET /api/v1/meetings/${ID}`]: ok({ meeting: { meeting_id: ID, title: "12/14 15:30 の会議", status: "recording", record_version: 1 } }),
    });
    const live = await screen.findByRole("region", { name: "録音中" });
    expect(within(live).getByText("こんにちは")).toBeTruthy();
    expect(within(live).getByText("会議アシスタントを開始しました。利用可能なLIVE機能の状態を確認できます。")).toBeTruthy();
    const start = posts(rendered.api.requests, "/api/v1/recordings");
    expect(start).toHaveLength(1);
    expect(Object.keys(start[0]!.body as object)).toEqual(START_REQUEST_KEYS);
    expect((start[0]!.body as { title: string }).title).toMatch(/^\d{1,2}\/\d{1,2} \d{2}:\d{2} の会議$/);
  });

  it.each([
    ["a lost answer adopts the new meeting as restored", { status: 502, raw: "<html>", contentType: "text/html" }, "会議アシスタントをローカル保存状態から復元しました。停止操作を引き続き利用できます。"],
    ["a conflict adopts the running one", errorAnswer(409, { detail: { code: "recording_start_conflict" } }), "会議アシスタントをローカル保存状態から復元しました。停止操作を引き続き利用できます。"],
  ])("%s, never sending the start twice", async (_name, answer, notice) => {
    let listed = false;
    const rendered = await recordPage({
        "POST /api/v1/recordings": () => {
          listed = true;
          return answer as ApiAnswer;
        },
        "GET /api/v1/meetings": () =>
          ok({ meetings: listed ? [{ meeting_id: ID, title: "新", status: "recording", record_version: 1 }] : [] }),
        [`GET /api/v1/recordings/${ID}`]: ok(recording(true)),
        [`GET /api/v1/meetings/${ID}`]: ok({ meeting: { meeting_id: ID, title: "新", status: "recording", record_version: 1 } }),
    });
    expect(await screen.findByText(notice)).toBeTruthy();
    expect(posts(rendered.api.requests, "/api/v1/recordings")).toHaveLength(1);
  });

  // The page's own measure sets busy from an effect, and a press can land before the render that follows it: the
  // start must already show the measure then, or the press looks taken and is dropped. The measure's answer is held
  // and the start pressed the moment the measure's request goes out.
  it("shows the start busy from the moment its own measure is sent, and starts once it is answered", async () => {
    let answer!: (reply: ApiAnswer) => void;
    let pressedOn = "";
    const rendered = await renderWorkspace({
      hash: "#page=record",
      storage: { "vornai.vizez.product-preferences.v1": JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }) },
      api: {
        "POST /api/v1/audio/devices/mic-1/probe": () => {
          const start = startButton();
          pressedOn = start.textContent + (start.hasAttribute("disabled") ? " (disabled)" : "");
          fireEvent.click(start);
          return new Promise<ApiAnswer>((resolve) => (answer = resolve));
        },
        "POST /api/v1/recordings": ok(recording(true)),
        [`GET /api/v1/meetings/${ID}`]: ok({ meeting: { meeting_id: ID, title: "t", status: "recording", record_version: 1 } }),
        ...idleAssistantApi(),
      },
    });
    await waitFor(() => expect(pressedOn).not.toBe(""));
    expect(pressedOn).toBe("デバイスを確認しています (disabled)");
    await settle();
    expect(posts(rendered.api.requests, "/api/v1/recordings")).toHaveLength(0);
    await act(async () => answer(probeAnswer("passed")));
    await waitFor(() => expect(startButton().hasAttribute("disabled")).toBe(false));
    await act(async () => fireEvent.click(startButton()));
    expect(await screen.findByRole("region", { name: "録音中" })).toBeTruthy();
    expect(posts(rendered.api.requests, "/api/v1/recordings")).toHaveLength(1);
    expect(posts(rendered.api.requests, "/api/v1/audio/devices/mic-1/probe")).toHaveLength(1);
  });

  it("shows the microphone text and starts nothing when the probe is not usable", async () => {
    const rendered = await renderWorkspace({
      hash: "#page=record",
      storage: { "vornai.vizez.product-preferences.v1": JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }) },
      api: { "POST /api/v1/audio/devices/mic-1/probe": probeAnswer("failed") },
    });
    await waitFor(() => expect(startButton().hasAttribute("disabled")).toBe(false));
    await act(async () => fireEvent.click(startButton()));
    expect(await screen.findByText("マイク入力を確認できません。接続を確認してもう一度お試しください。")).toBeTruthy();
    expect(posts(rendered.api.requests, "/api/v1/recordings")).toHaveLength(0);
  });
});

describe("stop and FINAL", () => {
  // The FINAL watch polls on real timers: the limits leave room for a runner loaded far beyond its cores.
  it("stops, opens the note, starts the FINAL job and shows its completion", async () => {
    const completed = { ...RECEIPT, job_id: "job-7" };
    let processed = false;
    let stopped = false;
    const rendered = await recordPage({
        "POST /api/v1/recordings": ok(recording(true)),
        [`POST /api/v1/recordings/${ID}/stop`]: () => {
          stopped = true;
          return ok(recording(false));
        },
        // The live view reads the status on its own once a slow machine keeps the stop from coming at once.
        [`GET /api/v1/recordings/${ID}`]: () => ok(recording(!stopped)),
        [`GET /api/v1/meetings/${ID}/final-processing`]: ok({ final_processing: null }),
        [`POST /api/v1/meetings/${ID}/process`]: () => {
          processed = true;
          return ok({ final_processing: completed });
        },
        [`GET /api/v1/meetings/${ID}`]: () =>
          ok({
            meeting: { meeting_id: ID, title: "t", status: "ready", record_version: 2, final_processing: processed ? completed : null },
            revision_id: processed ? "rev-2" : "rev-live",
            revision_kind: processed ? "final" : "live",
            segments: [],
            minutes: null,
            final_processing: processed ? completed : null,
          }),
    });
    const live = await screen.findByRole("region", { name: "録音中" });
    await act(async () => fireEvent.click(within(live).getByRole("button", { name: "停止" })));
    await waitFor(() => expect(window.location.hash).toBe(`#page=note&meeting=${encodeURIComponent(ID)}`));
    expect(await screen.findByText("原音は保存済みです。FINAL文字起こしと議事録のローカル処理が完了しました。", {}, { timeout: 80_000 })).toBeTruthy();
    expect(posts(rendered.api.requests, `/api/v1/recordings/${ID}/stop`).map((request) => request.body)).toEqual([{ timeout_seconds: 10 }]);
    expect(posts(rendered.api.requests, `/api/v1/meetings/${ID}/process`).map((request) => request.body)).toEqual([{}]);
  }, 90_000);

  it("puts the fragment back and keeps the recording current when the stop cannot be confirmed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await recordPage({
          "POST /api/v1/recordings": ok(recording(true)),
          [`POST /api/v1/recordings/${ID}/stop`]: ok(recording(true)),
          [`GET /api/v1/recordings/${ID}`]: ok(recording(true)),
          // The shell reads the selected meeting's detail for its note.
          [`GET /api/v1/meetings/${ID}`]: ok({
            meeting: { meeting_id: ID, title: "t", status: "recording", record_version: 1, final_processing: null },
            segments: [],
            minutes: null,
          }),
      });
      const live = await screen.findByRole("region", { name: "録音中" });
      await act(async () => fireEvent.click(within(live).getByRole("button", { name: "停止" })));
      expect(await screen.findByText("録音停止と原音保存を進めています")).toBeTruthy();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(11_000);
      });
      await settle();
      expect(await screen.findByText("停止要求は受理されましたが、原音確定をまだ確認できません。状態を再確認してから停止してください。")).toBeTruthy();
      expect(window.location.hash).toBe("#page=record");
      expect(screen.getByRole("region", { name: "録音中" })).toBeTruthy();
      expect(screen.queryByText("録音停止と原音保存を進めています")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a note's own recording", () => {
  const paused = recording(true, { state: "paused" });
  it.each([
    ["a paused recording, which the list does not offer, brings its live view back", paused, true],
    ["an ended recording leaves the note", recording(false), false],
    ["a recording naming another meeting leaves the note", { ...paused, meeting_id: "019b0000-0000-7000-8000-000000000002" }, false],
  ])("%s", async (_name, given, live) => {
    await renderWorkspace({
      hash: `#page=note&meeting=${encodeURIComponent(ID)}`,
      api: {
        "GET /api/v1/meetings": ok({ meetings: [{ meeting_id: ID, title: "一時停止中の会議", status: "recording_paused", record_version: 1 }] }),
        [`GET /api/v1/meetings/${ID}`]: ok({
          meeting: { meeting_id: ID, title: "一時停止中の会議", status: "recording_paused", record_version: 1, final_processing: null },
          segments: [],
          minutes: null,
          recording: given,
        }),
        [`GET /api/v1/recordings/${ID}`]: ok(given),
        ...(live ? idleAssistantApi() : {}),
      },
    });
    if (live) {
      const view = await screen.findByRole("region", { name: "録音中" });
      expect(within(view).getByRole("button", { name: "再開" })).toBeTruthy();
      return;
    }
    await screen.findByRole("button", { name: "ノート一覧に戻る" });
    await settle();
    expect(screen.queryByRole("region", { name: "録音中" })).toBeNull();
  });
});
