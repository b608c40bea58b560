// Every view of the program as a person walks through it, for the look check and `make screenshots`: each route,
// each tab, the live view with its tabs and panes, and the secondary windows beside a running recording.
import { liveAssistantStorage, startRecordingOnRecordPage } from "./support.mjs";

export const SIZES = [
  { name: "1440x900", width: 1440, height: 900 },
  { name: "900x620", width: 900, height: 620 },
];
export const THEMES = ["light", "dark"];
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const WAIT = { timeout: 30_000 };

// What a view shows once its data has come in: no part of the main surface still busy or loading.
const settled = (page) =>
  page.waitForFunction(
    () =>
      !document.querySelector("[aria-busy=true]") &&
      !/読み込み中|読み込んでいます|確認中…/.test(`${document.querySelector("#pv-main-content")?.textContent} ${document.querySelector(".pv-topbar-storage")?.textContent}`),
    null,
    WAIT,
  );

const route = (name, hash, step) => ({ name, hash, step });
const tab = (role, label) => async (page) => {
  await page.getByRole(role, { name: label, exact: true }).first().click();
};
const SETTINGS = ["basic", "recording", "privacy", "transcription", "meeting_bot", "api", "notifications"];
const NOTE_TABS = ["overview", "transcript", "translation", "todo", "review"];
const CUSTOMIZATION_TABS = [["output", "出力"], ["transcription", "文字起こし"], ["display", "表示"], ["shortcuts", "ショートカット"]];

export const ROUTE_VIEWS = [
  route("home", "#page=home"),
  route("record", "#page=record"),
  route("recovery", "#page=recovery"),
  route("notes", "#page=notes"),
  ...NOTE_TABS.map((id) => route(`note-${id}`, `#page=note&meeting=${MEETING}&tab=${id}`)),
  route("schedule", "#page=schedule"),
  route("upload", "#page=upload"),
  route("dictionary", "#page=dictionary"),
  route("insights", "#page=insights"),
  route("search", "#page=search"),
  ...SETTINGS.map((id) => route(`settings-${id}`, `#page=settings&section=${id}`)),
  ...CUSTOMIZATION_TABS.map(([id, label]) => route(`customization-${id}`, "#page=customization", tab("button", label))),
  route("help", "#page=help"),
  route("profile", "#page=profile"),
];

// The live view's tabs and panes, then the secondary windows; they need the recording the first one starts.
const LIVE_TABS = ["文字起こし", "翻訳", "要約", "AIに質問"];
export const RECORDING_VIEWS = [
  ...LIVE_TABS.map((label, index) => ({ name: `live-${index + 1}`, step: tab("tab", label) })),
  { name: "live-panes", step: tab("button", "画面内ミニ表示") },
  { name: "recording-control", surface: "#surface=recording-control", ready: "[data-surface=recording-control][data-overlay-state=recording]" },
  ...["translation", "summary"].map((panel) => ({
    name: `live-panel-${panel}`,
    surface: `#surface=live-panel&panel=${panel}`,
    ready: "[data-surface=live-panel]",
  })),
];

export const SECONDARY_HOST = {
  get_live_panel_capture_protection: { state: "unavailable", capture_excluded: false, best_effort: true, warning_code: "capture_protection_unavailable" },
  hide_live_panel: null,
  focus_main_window: null,
  nudge_live_panel_position: null,
  "plugin:event|emit": null,
  "plugin:window|start_dragging": null,
};

export function themeStorage(theme) {
  return {
    ...liveAssistantStorage({ translation: true, summary: true, questions: true }),
    "vornai.vizez.product-customization.v1": JSON.stringify({ theme, density: "comfortable", sidebarWidth: 260, sidebarCollapsed: false }),
  };
}

// Walks every view in one theme (those whose name only matches) and hands each, at each size, to visit(page, view,
// size).
export async function walkViews({ open }, theme, visit, only = /./) {
  const storage = themeStorage(theme);
  const atEachSize = async (page, view) => {
    for (const size of SIZES) {
      await page.setViewportSize({ width: size.width, height: size.height });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await visit(page, view, size);
    }
  };
  for (const view of ROUTE_VIEWS.filter((view) => only.test(view.name))) {
    const page = await open(view.hash, { storage });
    await settled(page);
    if (view.step) await view.step(page);
    await settled(page);
    await atEachSize(page, view);
    await page.close();
  }
  const recordingViews = RECORDING_VIEWS.filter((view) => only.test(view.name));
  if (recordingViews.length === 0) return;
  const { page } = await startRecordingOnRecordPage(open, storage);
  for (const view of recordingViews) {
    if (view.surface) {
      const surface = await open(view.surface, { storage, ready: view.ready });
      await atEachSize(surface, view);
      await surface.close();
    } else {
      await page.setViewportSize({ width: 1440, height: 900 });
      await view.step(page);
      await atEachSize(page, view);
    }
  }
}
