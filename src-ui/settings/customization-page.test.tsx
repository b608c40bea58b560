import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDisplaySettings, STORAGE_KEYS, type DisplaySettings } from "../foundation";
import { axeFindings, cleanupWorkspace, renderWorkspace, settle } from "../test-support/render-workspace";
import { CustomizationPage } from "./customization-page";

const SAVE_FAILED = "カスタマイズをこの端末へ保存できませんでした。空き容量とローカル保存の許可を確認して、もう一度変更してください。";

beforeEach(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  cleanup();
  cleanupWorkspace();
});

const stored = (): DisplaySettings => JSON.parse(window.localStorage.getItem(STORAGE_KEYS.productCustomization) ?? "null");
const page = () => within(document.querySelector(".pv-customization-page") as HTMLElement);
const root = () => document.querySelector("main") as HTMLElement;
const tab = (name: string) => fireEvent.click(page().getByRole("button", { name }));
const press = (group: string, name: string) => fireEvent.click(within(page().getByRole("group", { name: group })).getByRole("button", { name }));

async function open(settings?: Partial<DisplaySettings>) {
  const storage = settings ? { [STORAGE_KEYS.productCustomization]: JSON.stringify({ ...defaultDisplaySettings(), ...settings }) } : {};
  return renderWorkspace({ hash: "#page=customization", storage });
}

describe("the customization page", () => {
  it("shows each tab by its button with the preview and presets beside it", async () => {
    const { container } = await open();
    const cases: Array<[string, string]> = [
      ["出力", "出力テンプレート"],
      ["文字起こし", "文字起こし表示"],
      ["表示", "外観"],
      ["ショートカット", "利用できるショートカット"],
    ];
    for (const [name, heading] of cases) {
      tab(name);
      expect(page().getByRole("button", { name }).getAttribute("aria-current"), name).toBe("true");
      expect(page().getAllByRole("button", { current: true })).toHaveLength(1);
      expect(page().getByRole("heading", { name: heading })).toBeTruthy();
      expect(page().getByRole("heading", { name: "出力プレビュー" })).toBeTruthy();
      expect(await axeFindings(container)).toEqual([]);
    }
  });

  it("makes a chosen template custom when one section changes and previews the sections", async () => {
    await open();
    fireEvent.click(page().getByRole("button", { name: "商談メモ" }));
    expect(page().getByRole("button", { name: "商談メモ" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(page().getByRole("switch", { name: "時系列" }));
    expect([stored().outputTemplate, stored().outputSections]).toEqual([
      "custom",
      { summary: true, decisions: true, actionItems: true, speakerSummary: false, timeline: true },
    ]);
    const preview = within(page().getByRole("heading", { name: "出力プレビュー" }).closest("section") as HTMLElement);
    expect(preview.getByText("カスタム")).toBeTruthy();
    expect(preview.getAllByRole("listitem").map((item) => item.textContent)).toEqual(["要約", "決定事項", "アクション", "時系列"]);
    for (const name of ["要約", "決定事項", "アクション", "時系列"]) fireEvent.click(page().getByRole("switch", { name }));
    expect(preview.getByText("メタ情報だけを表示します。")).toBeTruthy();
  });

  it("saves the live translation and summary choices", async () => {
    await open();
    fireEvent.change(page().getByRole("combobox", { name: "リアルタイム翻訳の翻訳先" }), { target: { value: "ko" } });
    fireEvent.click(page().getByRole("switch", { name: "リアルタイム翻訳を有効化" }));
    fireEvent.change(page().getByRole("combobox", { name: "リアルタイム要約の言語" }), { target: { value: "en" } });
    fireEvent.change(page().getByRole("combobox", { name: "リアルタイム要約の表示量" }), { target: { value: "detailed" } });
    const { realtimeTranslationLanguage, realtimeTranslationEnabled, realtimeSummaryLanguage, realtimeSummaryLength } = stored();
    expect([realtimeTranslationLanguage, realtimeTranslationEnabled, realtimeSummaryLanguage, realtimeSummaryLength]).toEqual(["ko", false, "en", "detailed"]);
    expect(page().getByRole("option", { name: "日本語 → 한국어" })).toBeTruthy();
  });

  it("keeps a blank marker name in the field unsaved, saves the next name and leaves a blank one as マーカー", async () => {
    await open();
    const field = () => page().getAllByRole("textbox", { name: "マーカー名" })[1] as HTMLInputElement;
    fireEvent.focus(field());
    fireEvent.change(field(), { target: { value: "" } });
    expect(field().value).toBe("");
    expect(stored()?.markerDefinitions[1]?.label ?? "注意・リスク").toBe("注意・リスク");
    expect(screen.queryByText(SAVE_FAILED)).toBeNull();
    for (const typed of ["要", "要 ", "要 確認"]) fireEvent.change(field(), { target: { value: typed } });
    expect(field().value).toBe("要 確認");
    expect(stored().markerDefinitions[1]?.label).toBe("要 確認");
    expect(page().getByRole("combobox", { name: "要 確認の色" })).toBeTruthy();
    fireEvent.change(field(), { target: { value: "  " } });
    fireEvent.blur(field());
    expect(field().value).toBe("マーカー");
    expect(stored().markerDefinitions[1]?.label).toBe("マーカー");
    expect(screen.queryByText(SAVE_FAILED)).toBeNull();
  });

  it("adds markers up to twelve, changes a tone and deletes one", async () => {
    await open();
    const add = page().getByRole("button", { name: "マーカーを追加" }) as HTMLButtonElement;
    while (!add.disabled) fireEvent.click(add);
    expect(stored().markerDefinitions).toHaveLength(12);
    expect(stored().markerDefinitions.at(-1)).toMatchObject({ label: "新しいマーカー", tone: "blue" });
    fireEvent.change(page().getByRole("combobox", { name: "質問の色" }), { target: { value: "amber" } });
    fireEvent.click(page().getByRole("button", { name: "決定事項を削除" }));
    expect(stored().markerDefinitions).toHaveLength(11);
    expect(stored().markerDefinitions.find((marker) => marker.id === "question")?.tone).toBe("amber");
    expect(add.disabled).toBe(false);
  });

  it("shows the empty text without markers", async () => {
    await open({ markerDefinitions: [] });
    expect(page().getByText("登録済みマーカーはありません。追加すると録音画面の「その他」から時刻付きで記録できます。")).toBeTruthy();
  });

  it("changes the root classes and offers the palette only for the custom dark theme, keeping it on the way back", async () => {
    await open();
    tab("表示");
    expect(page().queryByRole("group", { name: "カスタム色" })).toBeNull();
    press("テーマ", "カスタムダーク");
    press("カスタム色", "フォレスト");
    press("表示", "高密度");
    press("文字サイズ", "大");
    press("フォント", "明朝");
    expect(root().className).toBe("pv-app pv-dark pv-theme-custom-dark pv-custom-dark-forest pv-density-dense pv-text-size-large pv-font-mincho pv-note-font-large");
    press("テーマ", "ライト");
    expect(page().queryByRole("group", { name: "カスタム色" })).toBeNull();
    expect([stored().theme, stored().customDarkPalette]).toEqual(["light", "forest"]);
    press("フローティング透明度", "高透明");
    expect(stored().liquidGlassTransparency).toBe("high");
  });

  it("switches the note detail parts and the sidebar", async () => {
    await open();
    tab("表示");
    fireEvent.click(page().getByRole("switch", { name: "音声プレーヤー" }));
    expect([stored().showSummary, stored().showTranscript, stored().showAudio]).toEqual([true, true, false]);
    fireEvent.change(page().getByRole("slider", { name: /展開時の幅/ }), { target: { value: "300" } });
    expect(page().getByText("展開時の幅 300px")).toBeTruthy();
    fireEvent.click(page().getByRole("button", { name: "アイコンだけに折りたたむ" }));
    expect(root().classList.contains("pv-sidebar-collapsed")).toBe(true);
    expect((page().getByRole("slider", { name: /展開時の幅/ }) as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(page().getByRole("button", { name: "サイドバーを展開" }));
    expect([stored().sidebarWidth, stored().sidebarCollapsed]).toEqual([300, false]);
  });

  it("chooses four home panels: the others are disabled until one is unticked, and four again are saved", async () => {
    await open();
    tab("表示");
    const box = (name: string) => page().getByRole("checkbox", { name }) as HTMLInputElement;
    expect([box("直近の予定").disabled, box("インサイト概要").disabled, box("録音環境").disabled]).toEqual([true, true, false]);
    fireEvent.click(box("録音環境"));
    expect(box("直近の予定").disabled).toBe(false);
    expect(page().getByText("あと1枠を選ぶと保存されます。")).toBeTruthy();
    expect(stored()).toBeNull();
    fireEvent.click(box("インサイト概要"));
    expect(stored().homePanelOrder).toEqual(["recent-notes", "recent-processing", "devices", "insights"]);
    expect(box("直近の予定").disabled).toBe(true);
    const order = page().getByRole("list", { name: "ホームパネルの表示順" });
    expect(within(order).getAllByRole("listitem").map((item) => item.textContent?.replace(/[↑↓]/g, ""))).toEqual([
      "1最近のノート",
      "2処理待ち・最近の処理",
      "3接続デバイス情報",
      "4インサイト概要",
    ]);
  });

  it("reorders the home panels by the buttons with an announcement and resets to the default", async () => {
    await open();
    tab("表示");
    const reset = page().getByRole("button", { name: "初期設定に戻す" }) as HTMLButtonElement;
    expect(reset.disabled).toBe(true);
    expect((page().getByRole("button", { name: "最近のノートを上へ" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(page().getByRole("button", { name: "録音環境を下へ" }));
    expect(stored().homePanelOrder).toEqual(["recent-notes", "recent-processing", "devices", "recording-environment"]);
    expect(page().getByText("録音環境を4番目に移動しました。")).toBeTruthy();
    await settle(1);
    // At the end its down button is disabled; the focus stays in the row on the up button.
    expect(document.activeElement).toBe(page().getByRole("button", { name: "録音環境を上へ" }));
    fireEvent.click(reset);
    expect(stored().homePanelOrder).toEqual(["recent-notes", "recent-processing", "recording-environment", "devices"]);
    expect(reset.disabled).toBe(true);
  });

  it("saves a named preset, applies it over later changes and deletes it", async () => {
    await open({ theme: "dark" });
    const name = page().getByRole("textbox", { name: "プリセット名" }) as HTMLInputElement;
    const keep = page().getByRole("button", { name: "現在の設定を保存" }) as HTMLButtonElement;
    expect(page().getByText("保存済みプリセットはありません。現在の設定へ名前を付けると、この端末へ保存されます。")).toBeTruthy();
    fireEvent.change(name, { target: { value: "   " } });
    expect(keep.disabled).toBe(true);
    fireEvent.click(page().getByRole("button", { name: "インタビュー" }));
    fireEvent.change(name, { target: { value: " 採用面接 " } });
    fireEvent.click(keep);
    expect(name.value).toBe("");
    expect(page().getByText("1件")).toBeTruthy();
    expect(stored().savedPresets).toMatchObject([{ name: "採用面接", outputTemplate: "interview", summaryLength: "standard" }]);
    expect(page().getByText(/^インタビュー・\d{4}\/\d{2}\/\d{2} \d{1,2}:\d{2}$/)).toBeTruthy();
    fireEvent.click(page().getByRole("button", { name: "標準議事録" }));
    tab("表示");
    press("テーマ", "ライト");
    fireEvent.click(page().getByRole("button", { name: "適用" }));
    expect([stored().outputTemplate, stored().theme]).toEqual(["interview", "light"]);
    expect(page().getByText("プリセット「採用面接」を適用しました。")).toBeTruthy();
    fireEvent.click(page().getByRole("button", { name: "採用面接を削除" }));
    expect(stored().savedPresets).toEqual([]);
  });

  it("opens the settings page from its header", async () => {
    await open();
    fireEvent.click(page().getByRole("button", { name: "設定を開く" }));
    await settle(1);
    expect(window.location.hash).toBe("#page=settings");
  });
});

describe("the customization page alone", () => {
  // The store always fills the selection to four; a single panel only reaches the page as given here.
  it("does not untick the last home panel", () => {
    const save = vi.fn(() => true);
    render(<CustomizationPage settings={{ ...defaultDisplaySettings(), homePanelOrder: ["upcoming"] }} save={save} openSettings={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "表示" }));
    const last = screen.getByRole("checkbox", { name: "直近の予定" }) as HTMLInputElement;
    fireEvent.click(last);
    expect(last.checked).toBe(true);
    expect(save).not.toHaveBeenCalled();
  });
});
