import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDisplaySettings, STORAGE_KEYS } from "../foundation";
import { errorAnswer, ok } from "../test-support/fake-local-api";
import { probeAnswer } from "../test-support/recording-fixtures";
import { axeFindings, cleanupWorkspace, renderWorkspace, settle } from "../test-support/render-workspace";
import { WORKSPACE_ID } from "../test-support/workspace-fixtures";
import type { AccountSummary } from "./managed-cloud-status";
import { NameBox } from "./name-box";
import { profileIdentity } from "./profile-page";

// The record page measures the listed microphone when it opens.
const recordPageMeasures = { "POST /api/v1/audio/devices/mic-1/probe": probeAnswer("passed") };

const SOURCE_ID = "01890a5d-ac96-774b-bcce-b302099a8001";
const FIRST_ID = "01890a5d-ac96-774b-bcce-b302099a8002";
const SECOND_ID = "01890a5d-ac96-774b-bcce-b302099a8003";

const candidate = (candidate_id: string, title: string, state: string, record_version = 2) => ({
  candidate_id,
  source_id: SOURCE_ID,
  source_kind: "local_ics",
  source_name: "team.ics",
  permission_state: "active",
  title,
  starts_at: "2030-12-17T01:00:00Z",
  ends_at: "2030-12-17T02:00:00Z",
  detection_reason: "calendar_event",
  state,
  snoozed_until: null,
  record_version,
});
const calendarApi = {
  "GET /api/v1/calendar/sources": ok({
    sources: [{ source_id: SOURCE_ID, source_kind: "local_ics", display_name: "team.ics", permission_state: "active", allowed_fields: ["title"], last_synced_at: "2026-12-16T10:00:00Z", record_version: 1 }],
  }),
  "GET /api/v1/calendar/candidates": ok({ candidates: [candidate(FIRST_ID, "見送った予定", "snoozed"), candidate(SECOND_ID, "顧客定例", "pending", 4)] }),
};

const ACCOUNT_BASE = {
  schema_version: 1,
  credential_protection: "windows_dpapi_current_user",
  allowance_seconds: null,
  remaining_seconds: null,
  period_start: null,
  period_end: null,
  pairing: null,
};
const signedIn = (name: string | null, email: string | null, plan: string | null) => ({
  ...ACCOUNT_BASE,
  state: "connected",
  authenticated: true,
  eligible: plan !== null,
  eligibility_status: plan !== null ? "verified" : "unavailable",
  account_email: email,
  account_display_name: name,
  plan,
  // The administrator's plan has no limits.
  allowance_seconds: plan && plan !== "ZQ" ? 36_000 : null,
  remaining_seconds: plan && plan !== "ZQ" ? 3_600 : null,
});
const accountApi = (status: unknown) => ({ "GET /api/v1/cloud-account/status": ok(status), "GET /api/v1/cloud-account/allowance": ok(status) });

const withPanels = (order: string[]) => ({ [STORAGE_KEYS.productCustomization]: JSON.stringify({ ...defaultDisplaySettings(), homePanelOrder: order }) });
const panelTitles = () => Array.from(document.querySelectorAll(".pv-home-panel h2")).map((heading) => heading.textContent);

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
});

describe("the home page", () => {
  it.each([
    ["the default four", undefined, ["最近のノート", "処理待ち・最近の処理", "録音環境", "接続デバイス情報"]],
    ["upcoming first", ["upcoming", "insights", "devices", "recent-notes"], ["直近の予定", "インサイト概要", "接続デバイス情報", "最近のノート"]],
  ])("shows %s panels in the chosen order", async (_case, order, titles) => {
    const { container } = await renderWorkspace({ hash: "#page=home", api: calendarApi, storage: order ? withPanels(order) : {} });
    await waitFor(() => expect(panelTitles()).toEqual(titles));
    expect(await axeFindings(container)).toEqual([]);
  });

  it.each([
    ["no name nor e-mail", signedIn(null, null, "PLUS"), "VornAI Daruvユーザー · 録音の開始、保存済みノート、処理状況を確認できます。"],
    ["an e-mail only", signedIn("  ", "h@example.com", "PLUS"), "h@example.com · 録音の開始、保存済みノート、処理状況を確認できます。"],
    ["no account", { ...signedIn(null, null, null), state: "disconnected", authenticated: false, eligible: false, eligibility_status: "not_authenticated" }, "録音の開始、保存済みノート、処理状況を確認できます。"],
  ])("greets %s", async (_case, status, greeting) => {
    await renderWorkspace({ hash: "#page=home", api: accountApi(status) });
    await screen.findByText(greeting);
  });

  it.each([
    ["silence with a little signal", { status: "silence", rms: 0.0001 }, "入力が非常に小さいです", "-80 dBFS（非常に小さい）"],
    ["silence", { status: "silence", rms: 0 }, "入力は無音です", "無音"],
    ["a measured level", { status: "measured", rms: 0.05, signal_state: "measured" }, "入力信号を確認しました", "-26 dBFS"],
  ])("measures the selected microphone and guides on %s", async (_case, level, title, meter) => {
    const { api } = await renderWorkspace({
      hash: "#page=home",
      api: { "POST /api/v1/audio/devices/mic-1/probe": ok({ status: "partial", device_id: "mic-1", input_level_probe: level, diagnostics: { rms_by_channel: [level.rms] } }) },
    });
    const devices = screen.getByRole("region", { name: "接続デバイス情報" });
    await within(devices).findByText("入力レベルは未測定です");
    fireEvent.click(within(devices).getByRole("button", { name: "入力レベルを測定" }));
    await within(devices).findByText(title);
    expect(within(devices).getByText(/選択中のマイク（内蔵マイク）|今回の選択中マイク/)).toBeTruthy();
    expect(within(devices).getByRole("button", { name: "入力レベルを再測定" })).toBeTruthy();
    expect(devices.querySelector(".pv-input-level")?.textContent).toBe(meter);
    expect(api.requests.filter((request) => request.path.endsWith("/probe")).map((request) => request.path)).toEqual(["/api/v1/audio/devices/mic-1/probe"]);
  });

  it("asks for a device when none is listed, and cannot start", async () => {
    await renderWorkspace({ hash: "#page=home", api: { "GET /api/v1/audio/devices": ok({ devices: [], output_status: "failed" }) } });
    const devices = screen.getByRole("region", { name: "接続デバイス情報" });
    await within(devices).findByText("入力デバイスを選択してください");
    expect(within(devices).getByText("出力デバイスを取得できません")).toBeTruthy();
    expect(within(devices).queryByRole("button", { name: /測定/ })).toBeNull();
    expect((screen.getByRole("button", { name: /録音を開始/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("prepares the first pending candidate through the schedule's prepare and opens the record page", async () => {
    const { api } = await renderWorkspace({
      hash: "#page=home",
      storage: withPanels(["upcoming", "recent-notes", "recent-processing", "devices"]),
      api: {
        ...calendarApi,
        ...recordPageMeasures,
        [`POST /api/v1/calendar/candidates/${SECOND_ID}/prepare`]: ok({
          candidate_id: SECOND_ID,
          source_id: SOURCE_ID,
          candidate_version: 4,
          starts_recording: false,
          allowed_fields: ["title"],
          prefill: { title: null, participant_ids: [], project_id: null, template_id: null },
        }),
      },
    });
    const upcoming = screen.getByRole("region", { name: "直近の予定" });
    await within(upcoming).findByText("顧客定例");
    expect(within(upcoming).queryByText("見送った予定")).toBeNull();
    fireEvent.click(within(upcoming).getByRole("button", { name: "録音準備" }));
    await waitFor(() => expect(window.location.hash).toBe("#page=record"));
    await screen.findByText("予定から録音準備を開きました");
    const prepares = api.requests.filter((request) => request.path.endsWith("/prepare"));
    expect(prepares.map((request) => request.body)).toEqual([{ expected_version: 4 }]);
    expect(api.requests.some((request) => request.method === "POST" && request.path === "/api/v1/recordings")).toBe(false);
  });

  it("says so in the panel when the prepare's answer cannot be trusted, and stays home", async () => {
    await renderWorkspace({
      hash: "#page=home",
      storage: withPanels(["upcoming", "recent-notes", "recent-processing", "devices"]),
      api: { ...calendarApi, [`POST /api/v1/calendar/candidates/${SECOND_ID}/prepare`]: ok({ candidate_id: SECOND_ID, starts_recording: true }) },
    });
    const upcoming = screen.getByRole("region", { name: "直近の予定" });
    fireEvent.click(await within(upcoming).findByRole("button", { name: "録音準備" }));
    expect((await within(upcoming).findByRole("alert")).textContent).toBe("録音準備の応答を安全に確認できませんでした。");
    expect(window.location.hash).toBe("#page=home");
  });

  it("shows the empty texts of a workspace without meetings or candidates", async () => {
    await renderWorkspace({ hash: "#page=home", api: { "GET /api/v1/meetings": ok({ meetings: [] }) }, storage: withPanels(["recent-notes", "recent-processing", "upcoming", "insights"]) });
    await screen.findByText("ノートはまだありません");
    expect(screen.getByText("処理中のノートはありません")).toBeTruthy();
    expect(screen.getByText("直近の予定はありません")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "スケジュールを開く" }));
    await waitFor(() => expect(window.location.hash).toBe("#page=schedule"));
  });
});

describe("the name box", () => {
  const widths = (scroll: number, client: number) => {
    vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(scroll);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(client);
  };
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["fits", 100, 100, false],
    ["one pixel over counts as fitting", 101, 100, false],
    ["two pixels over", 102, 100, true],
  ])("%s", (_case, scroll, client, overflowing) => {
    widths(scroll, client);
    render(<NameBox name="とても長いマイクの名前" />);
    const box = screen.getByTitle("とても長いマイクの名前");
    expect(box.classList.contains("is-overflowing")).toBe(overflowing);
    expect(box.getAttribute("tabindex")).toBe(overflowing ? "0" : null);
    if (overflowing) expect(screen.getByRole("group", { name: "とても長いマイクの名前" })).toBe(box);
  });

  it("stays out of the tab order inside a button", () => {
    widths(300, 100);
    render(
      <button type="button">
        <NameBox name="USBマイク" focusable={false} />
      </button>,
    );
    const box = screen.getByTitle("USBマイク");
    expect(box.classList.contains("is-overflowing")).toBe(true);
    expect(box.hasAttribute("tabindex")).toBe(false);
  });
});

describe("the help page", () => {
  it("focuses the processing boundary when opened from the privacy help", async () => {
    const { container } = await renderWorkspace({ hash: "#page=help&section=local-processing" });
    await waitFor(() => expect(document.activeElement?.id).toBe("local-processing-boundary"));
    expect(screen.getByText(/「VornAI Daruvを終了」/)).toBeTruthy();
    expect(await axeFindings(container)).toEqual([]);
  });

  it("focuses the lifecycle section from the fifth card and opens each case's page", async () => {
    await renderWorkspace({ hash: "#page=help", api: recordPageMeasures });
    expect(document.activeElement?.id).not.toBe("local-processing-boundary");
    fireEvent.click(screen.getByRole("button", { name: "終了と復旧方法を見る" }));
    expect(document.activeElement?.id).toBe("application-lifecycle");
    for (const [button, page] of [
      ["録音とデバイスを確認", "record"],
      ["アップロードを開く", "upload"],
      ["復旧画面を開く", "recovery"],
      ["辞書を開く", "dictionary"],
    ]) {
      if (window.location.hash !== "#page=help") act(() => window.history.replaceState(null, "", "#page=help"));
      await act(async () => window.dispatchEvent(new HashChangeEvent("hashchange")));
      fireEvent.click(await screen.findByRole("button", { name: button }));
      expect(window.location.hash).toBe(`#page=${page}`);
    }
  });
});

const summary = (change: Partial<AccountSummary>): AccountSummary => ({ status: "disconnected", authenticated: false, displayName: null, email: null, plan: null, ...change });

describe("the profile page", () => {
  it.each([
    ["loading", summary({ status: "loading" }), { name: "ローカルプロフィール", detail: "この端末のローカル利用者", role: "権限確認中", status: "接続状態を確認中" }],
    ["pairing", summary({ status: "pairing" }), { name: "ローカルプロフィール", detail: "この端末のローカル利用者", role: "権限確認中", status: "ログイン承認待ち" }],
    ["unavailable", summary({ status: "unavailable" }), { name: "ローカルプロフィール", detail: "この端末のローカル利用者", role: "権限確認中", status: "接続状態を確認できません" }],
    ["disconnected", summary({}), { name: "ローカルプロフィール", detail: "この端末のローカル利用者", role: "権限確認中", status: "アカウント未接続" }],
    [
      "a member without a name",
      summary({ status: "connected", authenticated: true, plan: "PLUS", role: "member" }),
      { name: "VornAI Daruvユーザー", detail: "VornAI Daruvアカウント", role: "メンバー", status: "Plusプラン · メンバー" },
    ],
    [
      "an administrator",
      summary({ status: "connected", authenticated: true, displayName: " 管理 太郎 ", email: "zq@example.com", plan: "ZQ", role: "admin" }),
      { name: "管理 太郎", detail: "zq@example.com", role: "管理者", status: "ZQプラン · 管理者" },
    ],
    ["signed in, plan unconfirmed", summary({ status: "connected", authenticated: true, email: "a@example.com" }), { name: "a@example.com", detail: "a@example.com", role: "権限確認中", status: "プラン確認中 · 権限確認中" }],
  ])("identity lines: %s", (_case, account, identity) => {
    expect(profileIdentity(account)).toEqual(identity);
  });

  it("reports the account card's status as the workspace's summary and lists the administrator's plan", async () => {
    const { container } = await renderWorkspace({ hash: "#page=profile", api: accountApi(signedIn("管理 太郎", "zq@example.com", "ZQ")) });
    await screen.findByText("ZQプラン · 管理者");
    expect(screen.getByText("ZQプランでログイン中")).toBeTruthy();
    expect(screen.getByText("アカウントとローカルデータ")).toBeTruthy();
    const plan = screen.getByRole("region", { name: "VornAI Daruv AI 利用枠" });
    expect(within(plan).getByText("ZQプラン")).toBeTruthy();
    expect(screen.getByText("利用不可・デスクトップ版では未対応")).toBeTruthy();
    expect(await axeFindings(container)).toEqual([]);
  });

  it("lists the plans without the administrator's row to a local user, and a started login becomes the summary", async () => {
    const disconnected = { ...signedIn(null, null, null), state: "disconnected", authenticated: false, eligible: false, eligibility_status: "not_authenticated" };
    const pairing = {
      ...disconnected,
      state: "pairing",
      pairing: {
        browser_opened: false,
        expires_at: new Date(Date.now() + 600_000).toISOString(),
        retry_after_seconds: 30,
        user_code: "ABCDE-FGHJK",
        verification_uri: "https://app.vornai.example/device",
        verification_uri_complete: "https://app.vornai.example/device?user_code=ABCDE-FGHJK",
      },
    };
    await renderWorkspace({ hash: "#page=profile", api: { ...accountApi(disconnected), "POST /api/v1/cloud-account/pairing/start": ok(pairing) } });
    const status = () => document.querySelector(".pv-profile-status")?.textContent;
    await waitFor(() => expect(status()).toBe("アカウント未接続"));
    const plan = screen.getByRole("region", { name: "VornAI Daruv AI 利用枠" });
    expect(within(plan).getByText("VornAI Daruv AI 30時間")).toBeTruthy();
    expect(within(plan).queryByText("管理者向け利用枠")).toBeNull();
    expect(screen.getByText("利用不可・アカウント未接続")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "ログイン" }));
    await waitFor(() => expect(status()).toBe("ログイン承認待ち"));
    expect(screen.getByText("ABCDE-FGHJK")).toBeTruthy();
  });

  it("renames the workspace with the trimmed name and keeps an unchanged name unsaved", async () => {
    let version = 3;
    const { api } = await renderWorkspace({
      hash: "#page=profile",
      api: {
        "PATCH /api/v1/workspace": (request) => {
          version += 1;
          return ok({ workspace_id: WORKSPACE_ID, name: (request.body as { name: string }).name, kind: "personal", record_version: version });
        },
        "GET /api/v1/workspace": () => ok({ workspace_id: WORKSPACE_ID, name: version === 3 ? "個人" : "営業チーム", kind: "personal", record_version: version }),
      },
    });
    const field = (await screen.findByRole("textbox", { name: "表示名を編集" })) as HTMLInputElement;
    await waitFor(() => expect(field.value).toBe("個人"));
    const save = screen.getByRole("button", { name: "保存" }) as HTMLButtonElement;
    for (const typed of ["  個人  ", "   ", ""]) {
      fireEvent.change(field, { target: { value: typed } });
      expect(save.disabled).toBe(true);
    }
    fireEvent.change(field, { target: { value: "  営業チーム " } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await screen.findByText("ワークスペース名を「営業チーム」へ更新しました。");
    expect(api.requests.filter((request) => request.method === "PATCH").map((request) => request.body)).toEqual([{ expected_version: 3, name: "営業チーム" }]);
    await waitFor(() => expect(field.value).toBe("営業チーム"));
    expect(save.disabled).toBe(true);
  });

  it("shows a refused rename as an alert and keeps the name", async () => {
    await renderWorkspace({
      hash: "#page=profile",
      api: { "PATCH /api/v1/workspace": errorAnswer(409, { detail: { code: "version_conflict", current_version: 4 } }) },
    });
    const field = (await screen.findByRole("textbox", { name: "表示名を編集" })) as HTMLInputElement;
    await waitFor(() => expect(field.value).toBe("個人"));
    fireEvent.change(field, { target: { value: "別名" } });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    await settle();
    await waitFor(() => expect(screen.getAllByRole("alert").length).toBeGreaterThan(0));
    expect(document.querySelector("[data-workspace-name]")?.textContent).toBe("個人");
  });
});
