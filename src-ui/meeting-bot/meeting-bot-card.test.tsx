import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultProductPreferences } from "../foundation";
import { installFakeDesktopHost, type FakeDesktopHost, type HostTable } from "../test-support/fake-desktop-host";
import { errorAnswer, installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { BOT_SESSION_ID, BOT_SESSION_KEY, botSessionView, botSnapshot, rememberedBotSession } from "../test-support/meeting-bot-fixtures";
import { MeetingBotSettingsCard } from "./meeting-bot-card";

const ID = BOT_SESSION_ID;
const KEY = BOT_SESSION_KEY;
const SOURCE = "process:4242:1a2b";
const snapshot = botSnapshot;
const remember = () => window.localStorage.setItem(KEY, rememberedBotSession());

let host: FakeDesktopHost | null = null;
let api: FakeLocalApi | null = null;

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function renderCard(table: HostTable, options: { enabled?: boolean; gate?: (gate: unknown) => void } = {}) {
  host = installFakeDesktopHost({ "plugin:event|listen": { value: 1 }, get_meeting_bot_handoff: { value: { schemaVersion: 1, enabled: false, expiresAtMs: null, pending: false, accepted: false } }, ...table });
  const preferences = { ...defaultProductPreferences(), localMeetingBotEnabled: options.enabled ?? true };
  render(
    <MeetingBotSettingsCard
      preferences={preferences}
      onPreferences={() => true}
      onPreflightGate={options.gate ?? (() => {})}
      onOpenRecording={() => {}}
      recordingActive={false}
    />,
  );
  await flush();
  return host;
}

const gets = () => host!.commands().filter((command) => command === "get_local_meeting_bot_session").length;

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  api?.uninstall();
  api = null;
  vi.useRealTimers();
  window.localStorage.clear();
});

describe("the meeting bot card", () => {
  it("lets no older view replace a newer one", async () => {
    remember();
    const answers = [snapshot("JOINED", 7), snapshot("WAITING_ROOM", 5)];
    await renderCard({ get_local_meeting_bot_session: () => answers.shift() ?? snapshot("WAITING_ROOM", 5) });
    expect(screen.getByText("参加中")).toBeTruthy();
    await flush(1_500);
    expect(gets()).toBeGreaterThan(1);
    expect(screen.getByText("参加中")).toBeTruthy();
    expect(screen.queryByText("待機室で承認待ち")).toBeNull();
  });

  it("keeps following a failed session and offers the leave", async () => {
    remember();
    await renderCard({ get_local_meeting_bot_session: () => snapshot("FAILED", 3, { failureCode: "join_verification_failed" }) });
    const before = gets();
    await flush(3_000);
    expect(gets()).toBe(before + 2);
    expect(screen.getByRole("button", { name: "Botを停止・退出" })).toBeTruthy();
    expect(window.localStorage.getItem(KEY)).not.toBeNull();
    expect(screen.getByText("確認コード: join_verification_failed")).toBeTruthy();
  });

  it("forgets a stopped session and stops looking", async () => {
    remember();
    await renderCard({ get_local_meeting_bot_session: () => snapshot("STOPPED_WITH_WARNINGS", 9, { warningCodes: ["leave_failed", "leave_failed"] }) });
    expect(window.localStorage.getItem(KEY)).toBeNull();
    expect(screen.getByText("注意コード: leave_failed")).toBeTruthy();
    const before = gets();
    await flush(4_500);
    expect(gets()).toBe(before);
    expect(screen.getByRole("button", { name: "VornAI Daruv Botを参加させる" })).toBeTruthy();
  });

  it("removes a remembered value with an extra key and looks nothing up", async () => {
    window.localStorage.setItem(KEY, JSON.stringify({ schemaVersion: 1, sessionId: ID, service: "zoom", meetingUrl: "https://zoom.us/j/1" }));
    await renderCard({});
    expect(window.localStorage.getItem(KEY)).toBeNull();
    expect(gets()).toBe(0);
  });

  it("forgets the session silently when the host no longer knows it", async () => {
    remember();
    await renderCard({ get_local_meeting_bot_session: { error: "session_not_found" } });
    expect(window.localStorage.getItem(KEY)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("starts only a checked link and follows the new session", async () => {
    await renderCard({
      start_local_meeting_bot_session: () => ({ ...botSessionView, state: "LAUNCHING" }),
      get_local_meeting_bot_session: () => snapshot("LAUNCHING", 1),
    });
    const start = screen.getByRole("button", { name: "VornAI Daruv Botを参加させる" }) as HTMLButtonElement;
    fireEvent.change(screen.getByRole("textbox", { name: "会議URL" }), { target: { value: "https://zoom.us:8443/j/1" } });
    fireEvent.click(screen.getByRole("checkbox", { name: /Bot参加が許可され/ }));
    expect(screen.getByText("対応する会議URLを入力してください。")).toBeTruthy();
    expect(start.disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "会議URL" }), { target: { value: "  https://zoom.us/j/123  " } });
    expect(start.disabled).toBe(false);
    fireEvent.click(start);
    await flush();
    const call = host!.calls.find((entry) => entry.command === "start_local_meeting_bot_session");
    expect((call?.args.request as Record<string, unknown>).meetingUrl).toBe("https://zoom.us/j/123");
    expect(JSON.parse(window.localStorage.getItem(KEY) ?? "null")).toEqual({ schemaVersion: 1, sessionId: ID, service: "zoom" });
    expect(screen.getByText("準備中")).toBeTruthy();
  });

  it("refuses a start view with a twelfth key", async () => {
    await renderCard({ start_local_meeting_bot_session: () => ({ ...botSessionView, state: "LAUNCHING", sequence: 1 }) });
    fireEvent.change(screen.getByRole("textbox", { name: "会議URL" }), { target: { value: "https://zoom.us/j/123" } });
    fireEvent.click(screen.getByRole("checkbox", { name: /Bot参加が許可され/ }));
    fireEvent.click(screen.getByRole("button", { name: "VornAI Daruv Botを参加させる" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Bot参加を開始できませんでした。会議URLと会議ウィンドウの状態を確認して再試行してください。");
    expect(window.localStorage.getItem(KEY)).toBeNull();
  });

  it("says so outside the desktop program", async () => {
    render(<MeetingBotSettingsCard preferences={defaultProductPreferences()} onPreferences={() => true} onPreflightGate={() => {}} onOpenRecording={() => {}} recordingActive={false} />);
    expect(screen.getByText("この環境ではVornAI Daruv Botの会議参加を利用できません。")).toBeTruthy();
    expect((screen.getByRole("switch", { name: /VornAI Daruv Botの会議参加を有効にする/ }) as HTMLInputElement).disabled).toBe(true);
  });
});

describe("the audio route check in the card", () => {
  it("hands over a gate after a confirmed check", async () => {
    remember();
    api = installFakeLocalApi({
      "POST /api/v1/audio/application-route/inspect": ok(routeOf()),
      "POST /api/v1/audio/application-route/preflight": ok({
        schema_version: 1,
        route: routeOf(),
        pcm: { schema_version: 1, frame_count: 100, rms_level: 0.1, peak_level: 0.2, signal_detected: true },
        preflight_id: "019b2a7e-1c00-7abc-8def-0123456789ab",
        expires_at: new Date(Date.now() + 60_000).toISOString(),
      }),
    });
    const gate = vi.fn();
    await renderCard({ get_local_meeting_bot_session: () => snapshot("JOINED", 4, { applicationSourceId: SOURCE }) }, { gate });
    gate.mockClear();
    fireEvent.click(screen.getByRole("button", { name: "音声経路を確認" }));
    await flush();
    expect(gate).toHaveBeenLastCalledWith(expect.objectContaining({ sessionId: ID, sessionSequence: 4, sourceId: SOURCE, preflightId: "019b2a7e-1c00-7abc-8def-0123456789ab" }));
    expect(screen.getByRole("button", { name: "録音画面へ進む" })).toBeTruthy();
    // Later looks at the same joined session keep the gate.
    await flush(1_500);
    expect(gate).toHaveBeenCalledTimes(1);
  });

  it("withdraws the gate when the session moves on during the check, and no late gate follows", async () => {
    remember();
    let release!: () => void;
    api = installFakeLocalApi({
      "POST /api/v1/audio/application-route/inspect": () => new Promise((resolve) => (release = () => resolve(ok(routeOf())))),
      "POST /api/v1/audio/application-route/preflight": ok({}),
    });
    let state = "JOINED";
    let sequence = 4;
    const gate = vi.fn();
    await renderCard({ get_local_meeting_bot_session: () => snapshot(state, sequence, { applicationSourceId: SOURCE }) }, { gate });
    fireEvent.click(screen.getByRole("button", { name: "音声経路を確認" }));
    await flush();
    gate.mockClear();
    state = "RECONNECTING";
    sequence = 5;
    await flush(1_500);
    expect(gate).toHaveBeenCalledWith(null);
    release();
    await flush();
    expect(gate.mock.calls.every(([value]) => value === null)).toBe(true);
    expect(api.paths()).not.toContain("POST /api/v1/audio/application-route/preflight");
  });

  it.each([
    ["an inspect error leaves the joined step", errorAnswer(500, { detail: "inspect_failed" }), "参加"],
    ["an inspection result is processing", ok(routeOf(2)), "処理"],
  ])("after a route check, %s", async (_name, answer, current) => {
    remember();
    api = installFakeLocalApi({ "POST /api/v1/audio/application-route/inspect": answer });
    await renderCard({ get_local_meeting_bot_session: () => snapshot("JOINED", 4, { applicationSourceId: SOURCE }) });
    fireEvent.click(screen.getByRole("button", { name: "音声経路を確認" }));
    await flush();
    expect(document.querySelector('[aria-current="step"]')?.textContent).toBe(current);
  });

  it("sends no preflight for two endpoints", async () => {
    remember();
    api = installFakeLocalApi({
      "POST /api/v1/audio/application-route/inspect": ok(routeOf(2)),
    });
    await renderCard({ get_local_meeting_bot_session: () => snapshot("JOINED", 4, { applicationSourceId: SOURCE }) });
    fireEvent.click(screen.getByRole("button", { name: "音声経路を確認" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("複数の音声経路が検出されたため");
    expect(api.paths()).toEqual(["POST /api/v1/audio/application-route/inspect"]);
  });
});

function routeOf(endpoints = 1) {
  const prints = ["a".repeat(64), "b".repeat(64)].slice(0, endpoints);
  return {
    schema_version: 1,
    target_process_id: 4242,
    matched_session_count: endpoints,
    distinct_endpoint_count: endpoints,
    non_speaker_endpoint_count: endpoints,
    all_endpoints_non_speaker: true,
    default_endpoint_matched: true,
    multiple_endpoints: endpoints > 1,
    endpoint_fingerprints: prints,
  };
}
