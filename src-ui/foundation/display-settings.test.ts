import { afterEach, describe, expect, it, vi } from "vitest";
import {
  clampSidebarWidth,
  defaultDisplaySettings,
  readDisplaySettings,
  saveDisplaySettings,
  secondaryDisplaySettings,
  type DisplaySettings,
} from "./display-settings";

const KEY = "vornai.vizez.product-customization.v1";
const OLD_THEME_KEY = "vornai.vizez.product-theme.v1";
const GLASS_KEY = "vornai.vizez.companion-glass-theme.v1";

const minimal = { theme: "dark", density: "compact", sidebarWidth: 300, sidebarCollapsed: true };
const marker = (id: string, label = "ラベル") => ({ id, label, tone: "blue" });
const preset = (extra: Record<string, unknown> = {}) => ({
  id: "p1",
  name: " 営業 ",
  savedAt: "2026-08-28T09:00:00.000Z",
  outputTemplate: "sales",
  ...extra,
});

function store(value: unknown) {
  window.localStorage.setItem(KEY, typeof value === "string" ? value : JSON.stringify(value));
}

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("readDisplaySettings", () => {
  it("fills a minimal document from the defaults", () => {
    store(minimal);
    expect(readDisplaySettings()).toEqual({ ...defaultDisplaySettings(), ...minimal });
  });

  const normalised: Array<[string, Record<string, unknown>, Partial<DisplaySettings>]> = [
    ["gothic as the Noto font", { fontFamily: "gothic" }, { fontFamily: "notoSansJp" }],
    ["a wide sidebar clamped", { sidebarWidth: 999.4 }, { sidebarWidth: 360 }],
    ["a narrow sidebar clamped and rounded", { sidebarWidth: 100 }, { sidebarWidth: 208 }],
    ["a sidebar width rounded", { sidebarWidth: 250.5 }, { sidebarWidth: 251 }],
    ["13 markers cut to 12", { markerDefinitions: Array.from({ length: 13 }, (_, i) => marker(`m${i}`)) },
      { markerDefinitions: Array.from({ length: 12 }, (_, i) => marker(`m${i}`)) as DisplaySettings["markerDefinitions"] }],
    ["a repeated marker id kept once, trimmed", { markerDefinitions: [marker(" a ", " 一 "), marker("a", "二")] },
      { markerDefinitions: [marker("a", "一")] as DisplaySettings["markerDefinitions"] }],
    ["home panels deduplicated and filled", { homePanelOrder: ["insights", "insights", "unknown"] },
      { homePanelOrder: ["insights", "recent-notes", "recent-processing", "recording-environment"] }],
    ["home panels that are not a list", { homePanelOrder: "insights" },
      { homePanelOrder: ["recent-notes", "recent-processing", "recording-environment", "devices"] }],
    ["output sections following showSummary", { showSummary: false },
      { outputSections: { summary: false, decisions: true, actionItems: true, speakerSummary: false, timeline: true } }],
    ["output sections filled from the defaults", { outputSections: { timeline: false, extra: 1 } },
      { outputSections: { summary: true, decisions: true, actionItems: true, speakerSummary: false, timeline: false } }],
    ["presets that are not a list", { savedPresets: {} }, { savedPresets: [] }],
    ["invalid presets dropped, the rest normalised", {
      savedPresets: [preset({ name: " " }), preset({ savedAt: "not a date" }), preset({ id: "x".repeat(170) }), preset({ outputTemplate: "x" })],
    }, {
      savedPresets: [{
        id: "x".repeat(160),
        name: "営業",
        savedAt: "2026-08-28T09:00:00.000Z",
        outputTemplate: "sales",
        outputSections: { summary: true, decisions: true, actionItems: true, speakerSummary: false, timeline: true },
        summaryLength: "standard",
      }],
    }],
    ["at most 50 presets", { savedPresets: Array.from({ length: 55 }, (_, i) => preset({ id: `p${i}` })) }, {}],
  ];
  it.each(normalised)("reads %s", (_name, extra, expected) => {
    store({ ...minimal, ...extra });
    const settings = readDisplaySettings();
    expect(settings).toMatchObject(expected);
    expect(settings.savedPresets.length).toBeLessThanOrEqual(50);
  });

  const invalid: Array<[string, unknown]> = [
    ["without sidebarCollapsed", { theme: "dark", density: "compact", sidebarWidth: 300 }],
    ["an unknown theme", { ...minimal, theme: "sepia" }],
    ["a width that is not a number", { ...minimal, sidebarWidth: "300" }],
    ["a marker with a blank label", { ...minimal, markerDefinitions: [marker("a"), marker("b", "  ")] }],
    ["a marker label over 40 characters", { ...minimal, markerDefinitions: [marker("a", "x".repeat(41))] }],
    ["a marker with an unknown tone", { ...minimal, markerDefinitions: [{ id: "a", label: "a", tone: "red" }] }],
    ["markers that are not a list", { ...minimal, markerDefinitions: {} }],
    ["a section that is not a boolean", { ...minimal, outputSections: { summary: "yes" } }],
    ["an unknown optional value", { ...minimal, realtimeTranslationLanguage: "it" }],
    ["a list", [minimal]],
    ["broken JSON", "{"],
  ];
  it.each(invalid)("falls back to the defaults with the older theme for a document %s", (_name, value) => {
    store(value);
    window.localStorage.setItem(OLD_THEME_KEY, "customDark");
    expect(readDisplaySettings()).toEqual({ ...defaultDisplaySettings(), theme: "customDark" });
  });

  const olderThemes: Array<[string | null, string]> = [
    [null, "light"],
    ["dark", "dark"],
    ['"dark"', "dark"],
    ["sepia", "light"],
  ];
  it.each(olderThemes)("takes the older theme %s as %s", (stored, theme) => {
    if (stored !== null) window.localStorage.setItem(OLD_THEME_KEY, stored);
    expect(readDisplaySettings().theme).toBe(theme);
  });

  it("gives the plain defaults when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readDisplaySettings()).toEqual(defaultDisplaySettings());
  });
});

describe("saveDisplaySettings", () => {
  it("writes the normalised document", () => {
    const saved = saveDisplaySettings({ ...defaultDisplaySettings(), fontFamily: "gothic" as never, sidebarWidth: 400 });
    expect(saved).toMatchObject({ fontFamily: "notoSansJp", sidebarWidth: 360 });
    expect(JSON.parse(window.localStorage.getItem(KEY)!)).toEqual(saved);
  });

  it("refuses an invalid document and writes nothing", () => {
    const invalid = { ...defaultDisplaySettings(), markerDefinitions: [{ id: "a", label: "", tone: "blue" as const }] };
    expect(() => saveDisplaySettings(invalid)).toThrow("表示設定を保存できませんでした。");
    expect(window.localStorage.getItem(KEY)).toBeNull();
  });

  it("reports a refused write with the same text", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveDisplaySettings(defaultDisplaySettings())).toThrow("表示設定を保存できませんでした。");
  });
});

describe("clampSidebarWidth", () => {
  it.each([[Number.NaN, 260], [Infinity, 260], [undefined, 260], [207.6, 208], [360.4, 360]])("%s -> %s", (width, expected) => {
    expect(clampSidebarWidth(width)).toBe(expected);
  });
});

describe("secondaryDisplaySettings", () => {
  function storageEvent(key: string | null, newValue: string | null) {
    window.dispatchEvent(new StorageEvent("storage", { key, newValue }));
  }

  const glass: Array<[string | null, string, string]> = [
    [null, "light", "light"],
    [null, "dark", "dark"],
    [null, "customDark", "dark"],
    ["light", "dark", "light"],
    ["dark", "light", "dark"],
    ["blue", "light", "light"],
  ];
  it.each(glass)("glass theme stored %s with display theme %s is %s", (stored, theme, expected) => {
    if (stored !== null) window.localStorage.setItem(GLASS_KEY, stored);
    store({ ...minimal, theme });
    expect(secondaryDisplaySettings().get().glassTheme).toBe(expected);
  });

  it("follows the other windows and toggles its own glass theme", () => {
    store({ ...minimal, noteFontSize: "large" });
    const settings = secondaryDisplaySettings();
    const changed = vi.fn();
    const stop = settings.subscribe(changed);
    expect(settings.get()).toEqual({
      glassTheme: "dark",
      density: "compact",
      fontFamily: "system",
      liquidGlassTransparency: "standard",
      noteFontSize: "large",
    });

    storageEvent(GLASS_KEY, "light");
    expect(settings.get().glassTheme).toBe("light");

    store({ ...minimal, density: "dense" });
    storageEvent(KEY, "{}");
    expect(settings.get()).toMatchObject({ density: "dense", glassTheme: "dark" });

    storageEvent("vornai.vizez.other.v1", "x");
    expect(changed).toHaveBeenCalledTimes(2);

    settings.toggleGlassTheme();
    expect(settings.get().glassTheme).toBe("light");
    expect(window.localStorage.getItem(GLASS_KEY)).toBe("light");

    window.localStorage.clear();
    storageEvent(null, null);
    expect(settings.get()).toMatchObject({ glassTheme: "light", density: "comfortable" });

    stop();
    storageEvent(GLASS_KEY, "dark");
    expect(settings.get().glassTheme).toBe("light");
  });

  it("keeps a toggle that cannot be stored for the window", () => {
    const settings = secondaryDisplaySettings();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    settings.toggleGlassTheme();
    expect(settings.get().glassTheme).toBe("dark");
  });
});
