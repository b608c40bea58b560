import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeLocalApi, ok, type FakeLocalApi } from "../test-support/fake-local-api";
import { meeting } from "../test-support/insight-fixtures";
import { cleanupWorkspace, renderWorkspace } from "../test-support/render-workspace";
import { settingsSectionApi, WORKSPACE_ID } from "../test-support/workspace-fixtures";
import { INSIGHT_LAYOUT_TEXTS } from "./insight-layout";
import { InsightsPage } from "./insights-page";

const WORKSPACE = "019a2b3c-4d5e-7f60-8a1b-2c3d4e5f6a7b";
const KEY = `vornai.vizez.insight-layout-preferences.v1.${WORKSPACE}.personal-owner-v1`;
const NOW = new Date("2026-12-16T12:00:00Z");
const MEETINGS = [meeting("週次定例", "2026-12-10T01:00:00Z", { review_required_count: 2 }), meeting("=SUM(A1)", "2026-08-01T01:00:00Z", { audio_available: false })];

let api: FakeLocalApi;
beforeEach(() => {
  window.localStorage.clear();
  api = installFakeLocalApi({
    "GET /api/v1/workspace": ok({ workspace_id: WORKSPACE, name: "個人", kind: "personal", record_version: 1 }),
    "GET /api/v1/topic-trackers": ok({ items: [], total: 0, processing_route: "local" }),
  });
});
afterEach(() => {
  cleanup();
  api.uninstall();
});

const stored = () => JSON.parse(window.localStorage.getItem(KEY) ?? "null");
const shownCards = () => Array.from(document.querySelectorAll(".pv-insight-card")).map((card) => card.getAttribute("data-card-id"));

async function show(meetings = MEETINGS) {
  const onOpenMeeting = vi.fn();
  render(<InsightsPage meetings={meetings} projects={[]} note={null} onOpenMeeting={onOpenMeeting} onOpenEvidence={vi.fn()} now={() => NOW} />);
  await act(async () => {});
  return onOpenMeeting;
}

describe("the insights page", () => {
  it("shows the figures of the period and offers all saved periods when a period is empty", async () => {
    const open = await show();
    expect(screen.getByText("50%")).toBeTruthy();
    expect(screen.getByText("1 / 2件で再生可能")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /週次定例/ }));
    expect(open).toHaveBeenCalledWith(MEETINGS[0]?.meeting_id);
    fireEvent.change(screen.getByLabelText("集計期間"), { target: { value: "30d" } });
    expect(screen.getByText(/1件のノート$/)).toBeTruthy();
    cleanup();
    await show([meeting("古い", "2025-01-01T00:00:00Z")]);
    fireEvent.change(screen.getByLabelText("集計期間"), { target: { value: "90d" } });
    expect(screen.getByText("この期間の会議はありません")).toBeTruthy();
    expect((screen.getByRole("button", { name: "CSVエクスポート" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "保存済み全期間を表示" }));
    expect(screen.getByText(/1件のノート$/)).toBeTruthy();
  });

  it("says when there are no meetings at all", async () => {
    await show([]);
    expect(screen.getByText("集計できる会議がありません")).toBeTruthy();
  });

  it("moves a card by buttons and keyboard, announces each step and stores the order", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "カードを並べ替え" }));
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("インサイトカードを表示しています。");
    const trend = within(screen.getByRole("region", { name: "会議時間の推移" }));
    fireEvent.click(trend.getByRole("button", { name: "上へ" }));
    expect(status.textContent).toBe("会議時間の推移を上へ移動しました。");
    expect(shownCards().slice(0, 2)).toEqual(["meeting-trend", "processing-status"]);
    // The topic card is off but keeps its stored place.
    expect(stored().order.slice(0, 3)).toEqual(["meeting-trend", "topic-trackers", "processing-status"]);
    const handle = screen.getByRole("button", { name: "会議時間 TOP 8をドラッグして並べ替え" });
    fireEvent.keyDown(handle, { key: " " });
    expect(handle.getAttribute("aria-pressed")).toBe("true");
    expect(status.textContent).toBe("会議時間 TOP 8をつかみました。上下キーで移動し、EnterまたはSpaceで解除できます。");
    fireEvent.keyDown(handle, { key: "ArrowUp" });
    expect(status.textContent).toBe("会議時間 TOP 8を上へ移動しました。");
    fireEvent.keyDown(screen.getByRole("button", { name: "会議時間 TOP 8をドラッグして並べ替え" }), { key: "Escape" });
    expect(status.textContent).toBe("会議時間 TOP 8のつかみを解除しました。");
    expect(shownCards().slice(0, 3)).toEqual(["meeting-trend", "duration-top8", "processing-status"]);
    expect(within(screen.getByRole("region", { name: "会議時間の推移" })).getByRole("button", { name: "上へ" }).hasAttribute("disabled")).toBe(true);
  });

  it("keeps the hidden topic card's state and place while the tracker option is off", async () => {
    window.localStorage.setItem(KEY, JSON.stringify({ schemaVersion: 1, recordVersion: 1, order: ["decisions", "topic-trackers"], topicTrackerEnabled: true }));
    await show();
    fireEvent.click(screen.getByRole("button", { name: "カードを並べ替え" }));
    fireEvent.click(within(screen.getByRole("region", { name: "指定トピックの追跡" })).getByRole("button", { name: "非表示" }));
    expect(screen.getByRole("status").textContent).toBe("指定トピックの追跡を非表示にしました。");
    expect(stored().hiddenIds).toEqual(["topic-trackers"]);
    // The option goes off elsewhere: this page follows and then hides a card of its own.
    window.localStorage.setItem(KEY, JSON.stringify({ ...stored(), recordVersion: 3, topicTrackerEnabled: false }));
    await act(async () => window.dispatchEvent(new StorageEvent("storage", { key: KEY })));
    fireEvent.click(within(screen.getByRole("region", { name: "選択中ノートの決定事項" })).getByRole("button", { name: "下へ" }));
    fireEvent.click(within(screen.getByRole("region", { name: "確認状況" })).getByRole("button", { name: "非表示" }));
    expect(stored()).toMatchObject({ recordVersion: 5, hiddenIds: ["topic-trackers", "review-summary"] });
    expect(stored().order.slice(0, 3)).toEqual(["processing-status", "topic-trackers", "decisions"]);
    window.localStorage.setItem(KEY, JSON.stringify({ ...stored(), recordVersion: 6, topicTrackerEnabled: true }));
    await act(async () => window.dispatchEvent(new StorageEvent("storage", { key: KEY })));
    expect(screen.queryByRole("region", { name: "指定トピックの追跡" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "指定トピックの追跡を表示" }));
    expect(shownCards().slice(0, 3)).toEqual(["processing-status", "topic-trackers", "decisions"]);
  });

  it("shows the validation text for a stored record that is not JSON, and the reset writes version 1", async () => {
    window.localStorage.setItem(KEY, "{broken");
    await show();
    expect(screen.getByRole("alert").textContent).toContain(INSIGHT_LAYOUT_TEXTS.validation);
    expect(screen.queryByRole("button", { name: "カードを並べ替え" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "初期状態へ戻す" }));
    expect(stored()).toEqual({ schemaVersion: 1, recordVersion: 1, order: expect.any(Array), hiddenIds: [], topicTrackerEnabled: false });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "カードを並べ替え" })).toBeTruthy();
  });

  it("shows the team text and the default layout for a workspace of another kind", async () => {
    window.localStorage.setItem(KEY, JSON.stringify({ schemaVersion: 1, recordVersion: 1, order: ["decisions"] }));
    api.route("GET /api/v1/workspace", ok({ workspace_id: WORKSPACE, name: "チーム", kind: "team", record_version: 1 }));
    await show();
    expect(screen.getByRole("alert").textContent).toBe(INSIGHT_LAYOUT_TEXTS.actorScopeUnavailable);
    expect(shownCards()[0]).toBe("processing-status");
    expect(screen.queryByRole("button", { name: "カードを並べ替え" })).toBeNull();
  });
});

describe("the insights route and the settings page's beta switch", () => {
  afterEach(() => cleanupWorkspace());
  const key = `vornai.vizez.insight-layout-preferences.v1.${WORKSPACE_ID}.personal-owner-v1`;

  it("turns the topic tracker card on through the settings page's own store", async () => {
    api.uninstall();
    window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
    await renderWorkspace({
      hash: "#page=settings&section=transcription",
      api: { ...settingsSectionApi.transcription(), "GET /api/v1/topic-trackers": ok({ items: [], total: 0, processing_route: "local" }) },
    });
    const toggle = (await screen.findByRole("switch", { name: "指定トピックの追跡" })) as HTMLInputElement;
    await waitFor(() => expect(toggle.disabled).toBe(false));
    fireEvent.click(toggle);
    expect(JSON.parse(window.localStorage.getItem(key) ?? "null")).toMatchObject({ recordVersion: 1, topicTrackerEnabled: true });
    fireEvent.click(screen.getAllByRole("button", { name: "インサイト" })[0] as HTMLElement);
    expect(await screen.findByRole("heading", { name: "会議インサイト" })).toBeTruthy();
    expect(await screen.findByText("追跡トピックはまだありません。")).toBeTruthy();
  });
});
