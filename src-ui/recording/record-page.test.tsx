import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorAnswer, ok, type ApiAnswer, type ApiRequest } from "../test-support/fake-local-api";
import { cleanupWorkspace, renderWorkspace, settle } from "../test-support/render-workspace";
import { demoAudioDevices } from "../test-support/workspace-fixtures";

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
});

const PREFERENCES = "vornai.vizez.product-preferences.v1";
const SOURCE = "process:4242:1a2b";
const ZOOM = { source_id: SOURCE, application_name: "Zoom", window_title: "Zoom Meeting", includes_child_processes: true };
const capabilities = (system: string, application: string, platform = "windows") => ({ schema_version: 1, platform, system_audio: { capability: system }, application_audio: { capability: application } });
const passed = (change: object) => ok({ status: "passed", device_id: "mic-1", ...change });
const probes = (requests: ApiRequest[]) => requests.filter((request) => request.method === "POST" && request.path.endsWith("/probe"));

// The record page with the stored preferences, the probe of mic-1 and the given answers, once its own
// measurement has landed.
async function recordPage(preferences: object, api: Record<string, ApiAnswer>, probe: ApiAnswer = passed({})) {
  const rendered = await renderWorkspace({
    hash: "#page=record",
    storage: { [PREFERENCES]: JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "mic-1", ...preferences }) },
    api: { "POST /api/v1/audio/devices/mic-1/probe": probe, ...api },
  });
  await waitFor(() => expect(probes(rendered.api.requests).length).toBe(1));
  await settle();
  return rendered;
}
const card = (name: string) => document.querySelector<HTMLElement>(`[data-card="${name}"]`)!;

describe("the input test card", () => {
  it.each([
    ["a very low signal", passed({ input_level_probe: { status: "measured", rms: 0.001, signal_state: "very_low" }, diagnostics: { rms_by_channel: [0.001] } }), "入力が非常に小さい", "OSの入力音量"],
    ["silence", passed({ input_level_probe: { status: "silence", rms: 0 }, diagnostics: { rms_by_channel: [0] } }), "無音", "ミュートを解除し"],
    ["a missing permission", ok({ status: "failed", device_id: "mic-1", input_level_probe: { status: "permission" } }), "許可が必要", "プライバシー設定"],
    ["an unmeasurable input", ok({ status: "failed", device_id: "mic-1", input_level_probe: { status: "unavailable" } }), "計測不可", "再接続してから"],
    ["a measured level", passed({ input_level_probe: { status: "measured", rms: 0.05 }, diagnostics: { rms_by_channel: [0.05] } }), "実測済み", "実測値です"],
    ["an input level alone", passed({ diagnostics: { rms_by_channel: [0.02, 0.04] } }), "実測済み", "実測値です"],
    ["a failed probe", errorAnswer(500, { detail: "probe_failed" }), "未測定", "測定すると"],
  ])("after %s", async (_name, probe, label, guidance) => {
    await recordPage({}, {}, probe);
    expect(within(card("input-test")).getByText(label, { selector: ".pv-badge" })).toBeTruthy();
    expect(within(card("input-test")).getByText(new RegExp(guidance))).toBeTruthy();
  });

  it("names the platform in its guidance", async () => {
    await recordPage({}, { "GET /api/v1/audio/devices": ok({ ...demoAudioDevices, capture_capabilities: capabilities("available", "unavailable", "macos") }) }, passed({ input_level_probe: { status: "silence", rms: 0 } }));
    expect(within(card("input-test")).getByText(/Macの入力音量/)).toBeTruthy();
  });

  it("measures once by itself, and again only when asked", async () => {
    const rendered = await recordPage({}, {});
    await settle();
    expect(probes(rendered.api.requests)).toHaveLength(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "入力を再確認" })));
    await waitFor(() => expect(probes(rendered.api.requests)).toHaveLength(2));
    expect(probes(rendered.api.requests).map((request) => request.body)).toEqual([{ duration_seconds: 1 }, { duration_seconds: 1 }]);
  });
});

describe("the computer audio card", () => {
  it.each([
    ["passed", "確認済み"],
    ["partial", "一部確認"],
    ["failed", "取得失敗"],
    [undefined, "未確認"],
  ])("with the output status %s reads %s and names the default output", async (status, label) => {
    await recordPage(
      { captureSystemAudio: true, systemAudioScope: "all" },
      { "GET /api/v1/audio/devices": ok({ ...demoAudioDevices, capture_capabilities: capabilities("available", "available"), output_status: status }) },
    );
    const state = card("computer-audio").querySelector<HTMLElement>('[data-card-state="output"]')!;
    expect(within(state).getByText(label)).toBeTruthy();
    expect(within(state).getByText("スピーカー（既定）")).toBeTruthy();
  });

  it.each([
    ["no application chosen", "", "選択待ち", null],
    ["a listed application", SOURCE, "選択済み", "Zoom・子プロセスを含む"],
    ["an application no longer listed", "process:9:ff", "選択待ち", null],
  ])("with %s the application scope reads its state", async (_name, selected, label, application) => {
    await recordPage(
      { captureSystemAudio: true, systemAudioScope: "application", selectedApplicationAudioSourceId: selected },
      {
        "GET /api/v1/audio/devices": ok({ ...demoAudioDevices, capture_capabilities: capabilities("available", "available") }),
        "GET /api/v1/audio/applications": ok({ capability: "available", sources: [ZOOM] }),
      },
    );
    const state = card("computer-audio").querySelector<HTMLElement>('[data-card-state="application"]')!;
    expect(within(state).getByText(label)).toBeTruthy();
    if (application) expect(within(state).getByText(application)).toBeTruthy();
    else expect(state.textContent).toBe(label + " ");
  });

  it.each([
    ["unsupported by the OS", "unsupported_os", [ZOOM], true],
    ["unavailable", "unavailable", [ZOOM], true],
    ["available without sources", "available", [], true],
    ["available with a source", "available", [ZOOM], false],
  ])("with application audio %s it says whether it never widens", async (_name, capability, sources, says) => {
    await recordPage(
      { captureSystemAudio: true },
      {
        "GET /api/v1/audio/devices": ok({ ...demoAudioDevices, capture_capabilities: capabilities("available", capability) }),
        "GET /api/v1/audio/applications": ok({ capability: "available", sources }),
      },
    );
    expect(!!within(card("computer-audio")).queryByText(/端末全体の音声へ自動で広げることはありません/)).toBe(says);
  });

  it("explains the platform limit and switches computer audio off on request", async () => {
    await recordPage(
      { captureSystemAudio: true, allowDeviceWideFallback: true },
      { "GET /api/v1/audio/devices": ok({ ...demoAudioDevices, capture_capabilities: capabilities("unsupported_os", "unsupported_os", "linux") }) },
    );
    expect(within(card("computer-audio")).getByText(/このOSでは端末音声の録音に対応していません/)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "端末音声をオフにして選択中の入力を使う" })));
    expect(JSON.parse(window.localStorage.getItem(PREFERENCES)!)).toMatchObject({ captureSystemAudio: false, allowDeviceWideFallback: false });
    expect(within(card("computer-audio")).getByText("録音しない")).toBeTruthy();
  });
});

describe("the meeting card", () => {
  it.each([
    ["the managed mode", "vornai_vizez_ai", "VornAI Daruv AI（開始時に認証・利用枠を再確認）", true],
    ["the local mode", "local", "ローカル（この端末）", false],
  ])("in %s shows its processing place and the cloud note", async (_name, mode, place, note) => {
    await renderWorkspace({
      hash: "#page=record",
      storage: {
        [PREFERENCES]: JSON.stringify({ captureSystemAudio: false, selectedDeviceId: "mic-1" }),
        "vornai.vizez.transcription-processing.desired-mode.v1": JSON.stringify({ schema_version: 1, transcription_mode: mode }),
      },
      api: { "POST /api/v1/audio/devices/mic-1/probe": passed({}) },
    });
    await settle();
    expect(within(card("meeting")).getByText(place)).toBeTruthy();
    expect(!!within(card("meeting")).queryByText(/音声と会議の用語・前提を外部APIへ送り/)).toBe(note);
  });

  it("saves the summary language into the display settings", async () => {
    await recordPage({}, {});
    const select = within(card("meeting")).getByRole("combobox", { name: "要約言語" });
    expect([...(select as HTMLSelectElement).options].map((option) => option.text)).toEqual(["日本語", "English", "中文", "한국어", "Español", "Français", "Deutsch"]);
    await act(async () => fireEvent.change(select, { target: { value: "fr" } }));
    const stored = Object.keys(window.localStorage).find((key) => key.includes("customization"))!;
    expect(JSON.parse(window.localStorage.getItem(stored)!)).toMatchObject({ realtimeSummaryLanguage: "fr" });
  });

  it("opens the schedule page from 予定から準備", async () => {
    await recordPage({}, {});
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "予定から準備" })));
    expect(window.location.hash).toBe("#page=schedule");
    expect(await screen.findByText("予定ファイルを読み込む")).toBeTruthy();
  });
});

describe("the chosen microphone after a restart", () => {
  it.each([
    ["a listed stored microphone is chosen again", "mic-2", "mic-2"],
    ["a stored microphone no longer listed gives the default, which is stored", "mic-9", "mic-1"],
    ["no stored microphone gives the default, which is stored", "", "mic-1"],
  ])("%s", async (_name, stored, chosen) => {
    const rendered = await renderWorkspace({
      hash: "#page=record",
      storage: { [PREFERENCES]: JSON.stringify({ captureSystemAudio: false, selectedDeviceId: stored }) },
      api: { [`POST /api/v1/audio/devices/${chosen}/probe`]: ok({ status: "passed", device_id: chosen }) },
    });
    await waitFor(() => expect((screen.getByRole("combobox", { name: "入力デバイス" }) as HTMLSelectElement).value).toBe(chosen));
    await waitFor(() => expect(probes(rendered.api.requests).map((request) => request.path)).toEqual([`/api/v1/audio/devices/${chosen}/probe`]));
    expect(JSON.parse(window.localStorage.getItem(PREFERENCES)!).selectedDeviceId).toBe(chosen);
  });
});
