import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorAnswer, ok, type ApiAnswer, type ApiTable } from "../test-support/fake-local-api";
import { cleanupWorkspace, renderWorkspace, setFragment } from "../test-support/render-workspace";
import { BOT_SESSION_KEY, botSnapshot, rememberedBotSession } from "../test-support/meeting-bot-fixtures";
import { idleAssistantApi, probeAnswer, RECEIPT, recordingStatus } from "../test-support/recording-fixtures";

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
  vi.useRealTimers();
});

const FIRST = "019b0000-0000-7000-8000-000000000011";
const SECOND = "019b0000-0000-7000-8000-000000000012";
const MICROPHONE_ONLY = { "vornai.vizez.product-preferences.v1": JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "" }) };
const DETOUR = "#page=settings&section=basic&focus=microphone";
// The live view offers the microphone settings once the microphone stops delivering.
const microphoneLost = { sources: { microphone: { state: "failed", intentional_mute: false, failure_code: "capture_lost", level: null } } };

const liveView = () => screen.queryByRole("region", { name: "録音中" });
const detourBanner = () => document.querySelector(".pv-active-recording-banner");
const move = (fragment: string) =>
  act(async () => {
    setFragment(fragment);
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  });
const startButton = () => screen.getByRole("button", { name: /デバイス確認後に開始|デバイスを確認しています/ });
async function start() {
  await waitFor(() => expect(startButton().hasAttribute("disabled")).toBe(false));
  await act(async () => fireEvent.click(startButton()));
}
async function stepOut() {
  const live = await screen.findByRole("region", { name: "録音中" });
  await act(async () => fireEvent.click(within(live).getByRole("button", { name: "マイク設定" })));
  await waitFor(() => expect(detourBanner()).not.toBeNull());
  expect(window.location.hash).toBe(DETOUR);
}
const detail = (meetingId: string) => ok({ meeting: { meeting_id: meetingId, title: "会議", status: "recording", record_version: 1, final_processing: null }, segments: [], minutes: null });
// The listed meeting m-3 is recording in this run of the local core: the workspace brings its live view back.
const runningM3: ApiTable = { ...idleAssistantApi(), "GET /api/v1/recordings/m-3": ok(recordingStatus("m-3", true, microphoneLost)) };

describe("the microphone detour", () => {
  it("ends with its recording, so the next recording opens on its live view", async () => {
    let starts = 0;
    let firstEnded = false;
    await renderWorkspace({
      hash: "#page=record",
      storage: MICROPHONE_ONLY,
      api: {
        ...idleAssistantApi(),
        "POST /api/v1/audio/devices/mic-1/probe": probeAnswer("passed"),
        "POST /api/v1/recordings": () => ok(++starts === 1 ? recordingStatus(FIRST, true, microphoneLost) : recordingStatus(SECOND, true)),
        // The recording control window stops the first one while the page is on its detour.
        [`GET /api/v1/recordings/${FIRST}`]: () => ok(recordingStatus(FIRST, !firstEnded, microphoneLost)),
        [`GET /api/v1/recordings/${SECOND}`]: ok(recordingStatus(SECOND, true)),
        [`GET /api/v1/meetings/${FIRST}`]: detail(FIRST),
        [`GET /api/v1/meetings/${SECOND}`]: detail(SECOND),
        [`GET /api/v1/meetings/${FIRST}/final-processing`]: ok({ final_processing: null }),
        [`POST /api/v1/meetings/${FIRST}/process`]: ok({ final_processing: RECEIPT }),
      },
    });
    await start();
    await stepOut();
    firstEnded = true;
    await waitFor(() => expect(detourBanner()).toBeNull());
    // Its end opens its note.
    expect(window.location.hash).toBe(`#page=note&meeting=${FIRST}`);
    await move("#page=record");
    await start();
    await waitFor(() => expect(liveView()).not.toBeNull());
    expect(detourBanner()).toBeNull();
    expect(starts).toBe(2);
  });

  it.each([
    ["the notes list it left", "#page=notes", "#page=notes"],
    ["the record page when no fragment was there", "", "#page=record"],
  ])("returns to %s", async (_name, hash, back) => {
    await renderWorkspace({ hash, api: runningM3 });
    await stepOut();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "録音画面に戻る" })));
    expect(window.location.hash).toBe(back);
    expect(liveView()).not.toBeNull();
    expect(detourBanner()).toBeNull();
  });
});

describe("the shell's busy", () => {
  it("holds the pages' changes while a recording action runs", async () => {
    let answerProbe: (answer: ApiAnswer) => void = () => {};
    let probes = 0;
    await renderWorkspace({
      hash: "#page=record",
      storage: MICROPHONE_ONLY,
      // The page's own measurement finds the microphone unusable, so the start measures again, and that one waits.
      api: {
        "POST /api/v1/audio/devices/mic-1/probe": () =>
          ++probes === 1 ? probeAnswer("failed") : new Promise<ApiAnswer>((resolve) => (answerProbe = resolve)),
      },
    });
    await start();
    expect(probes).toBe(2);
    await move("#page=dictionary");
    const csvImport = () => screen.getByRole("button", { name: "CSV読込" }) as HTMLButtonElement;
    expect(csvImport().disabled).toBe(true);
    await act(async () => answerProbe(probeAnswer("failed")));
    await waitFor(() => expect(csvImport().disabled).toBe(false));
  });
});

describe("the list reload after a recording change", () => {
  it("leaves its failure to the change's own notice", async () => {
    let started = false;
    await renderWorkspace({
      hash: "#page=record",
      storage: MICROPHONE_ONLY,
      api: {
        ...idleAssistantApi(),
        "POST /api/v1/audio/devices/mic-1/probe": probeAnswer("passed"),
        "POST /api/v1/recordings": () => {
          started = true;
          return ok(recordingStatus(FIRST, true));
        },
        "GET /api/v1/meetings": () => (started ? errorAnswer(503, { detail: "一覧を読めません" }) : ok({ meetings: [] })),
        [`GET /api/v1/meetings/${FIRST}`]: detail(FIRST),
        [`GET /api/v1/recordings/${FIRST}`]: ok(recordingStatus(FIRST, true)),
      },
    });
    await start();
    expect(await screen.findByText("録音は開始済みですが、会議情報を再読込できませんでした。録音画面の停止操作は引き続き利用できます。")).toBeTruthy();
    expect(liveView()).not.toBeNull();
    expect(screen.queryByText("一覧を読めません")).toBeNull();
  });
});

describe("the top of the page", () => {
  const kinds: Array<[string, string]> = [
    [".pv-handoff-notice", "handoff notice"],
    [".pv-meeting-bot-status-line", "bot status line"],
    [".pv-message.processing", "background line"],
    [".pv-active-recording-banner", "detour banner"],
    [".pv-message.error", "banner"],
  ];
  const shownInOrder = () =>
    Array.from(document.querySelectorAll(kinds.map(([selector]) => selector).join(", "))).map(
      (element) => kinds.find(([selector]) => element.matches(selector))?.[1],
    );

  it("stacks the banner, the handoff notice, the bot status line, the background line and the detour banner", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { host } = await renderWorkspace({
      hash: "#page=notes",
      storage: { [BOT_SESSION_KEY]: rememberedBotSession() },
      api: {
        ...runningM3,
        // The stop the close asks for takes its time; the note it opens at once cannot be read.
        "POST /api/v1/recordings/m-3/stop": () => new Promise<ApiAnswer>(() => {}),
        "GET /api/v1/meetings/m-3": errorAnswer(503, { detail: "ノートを読めません" }),
      },
      host: {
        get_meeting_bot_handoff: { value: { schemaVersion: 1, enabled: true, expiresAtMs: null, pending: true, accepted: false } },
        get_local_meeting_bot_session: { value: botSnapshot("JOINED", 4) },
        defer_application_exit: { value: 7 },
        "plugin:dialog|message": { value: true },
      },
    });
    await stepOut();
    await act(async () => host!.requestClose());
    await waitFor(() => expect(window.location.hash).toBe("#page=note&meeting=m-3"));
    await waitFor(() => expect(shownInOrder()).toEqual(["banner", "handoff notice", "bot status line", "background line", "detour banner"]));
  });
});

describe("the meeting tool in a new recording's title", () => {
  // The detection answers from a promise and the page draws again only in a later task: a start pressed in between
  // is held here by pressing it in the same act as the answer.
  it("comes from an answer that arrived just before the start, before the page drew again", async () => {
    let answerTools!: (tools: unknown) => void;
    const rendered = await renderWorkspace({
      hash: "#page=record",
      storage: MICROPHONE_ONLY,
      host: {
        get_meeting_bot_handoff: { value: { schemaVersion: 1, enabled: false, expiresAtMs: null, pending: false, accepted: false } },
        detect_meeting_tools: () => new Promise((resolve) => (answerTools = resolve)),
      },
      api: {
        ...idleAssistantApi(),
        "POST /api/v1/audio/devices/mic-1/probe": probeAnswer("passed"),
        "POST /api/v1/recordings": ok(recordingStatus(FIRST, true)),
        [`GET /api/v1/meetings/${FIRST}`]: detail(FIRST),
      },
    });
    await waitFor(() => expect(startButton().hasAttribute("disabled")).toBe(false));
    await act(async () => {
      answerTools([{ tool_id: "zoom", label: "Zoom", detected: true, source: "desktop_process" }]);
      // Inside act the page's drawing waits for the act's end; the answer's own steps do not.
      await new Promise((resolve) => setTimeout(resolve, 0));
      fireEvent.click(startButton());
    });
    await waitFor(() => expect(liveView()).not.toBeNull());
    const starts = rendered.api.requests.filter((request) => request.method === "POST" && request.path === "/api/v1/recordings");
    expect(starts.map((request) => (request.body as { title: string }).title)).toEqual([expect.stringMatching(/^Zoom · \d{1,2}\/\d{1,2} \d{2}:\d{2}$/)]);
  });
});
