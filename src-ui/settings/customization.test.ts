import { describe, expect, it } from "vitest";
import { defaultDisplaySettings, saveDisplaySettings, type DisplaySettings } from "../foundation";
import {
  addMarker,
  applyPreset,
  chooseTemplate,
  leaveMarkerName,
  moveHomePanel,
  newLocalId,
  presetTimeText,
  renameMarker,
  savePreset,
  switchSection,
  TEMPLATE_CARDS,
  toggleHomePanel,
  TRANSLATION_TARGETS,
  type HomePanelId,
} from "./customization";

const card = (id: string) => TEMPLATE_CARDS.find((entry) => entry.id === id)!;
const onSections = (settings: DisplaySettings) => Object.entries(settings.outputSections).flatMap(([key, on]) => (on ? [key] : []));

describe("output templates and sections", () => {
  it("copies a template's sections and turns a single switch into custom", () => {
    const sales = chooseTemplate(defaultDisplaySettings(), card("sales"));
    expect([sales.outputTemplate, onSections(sales)]).toEqual(["sales", ["summary", "decisions", "actionItems"]]);
    const timeline = switchSection(sales, "timeline", true);
    expect([timeline.outputTemplate, onSections(timeline)]).toEqual(["custom", ["summary", "decisions", "actionItems", "timeline"]]);
    expect(onSections(sales)).toEqual(["summary", "decisions", "actionItems"]);
  });

  it("names each translation target by its direction", () => {
    expect(TRANSLATION_TARGETS).toEqual([
      ["en", "日本語 → English"],
      ["ja", "他言語 → 日本語"],
      ["zh", "日本語 → 中文"],
      ["ko", "日本語 → 한국어"],
      ["es", "日本語 → Español"],
      ["fr", "日本語 → Français"],
      ["de", "日本語 → Deutsch"],
    ]);
  });
});

describe("markers", () => {
  it("adds a blue new marker up to twelve and no thirteenth", () => {
    let settings: DisplaySettings | null = defaultDisplaySettings();
    for (let index = settings.markerDefinitions.length; index < 12; index++) settings = addMarker(settings!, `m-${index}`);
    expect(settings!.markerDefinitions.at(-1)).toEqual({ id: "m-11", label: "新しいマーカー", tone: "blue" });
    expect(settings!.markerDefinitions).toHaveLength(12);
    expect(addMarker(settings!, "m-12")).toBeNull();
  });

  // Every result must be a record the store accepts: a refused one would show the router's storage failure.
  it.each([
    ["a name", "商談", "商談"],
    ["spaces around", "  商談 ", "商談"],
    ["blank", "   ", null],
    ["empty", "", null],
    ["over forty characters", "あ".repeat(45), "あ".repeat(40)],
  ])("renames by %s", (_case, typed, label) => {
    const renamed = renameMarker(defaultDisplaySettings(), "risk", typed);
    expect(renamed?.markerDefinitions[1]?.label ?? null).toBe(label);
    if (renamed) expect(() => saveDisplaySettings(renamed)).not.toThrow();
  });

  it.each([
    ["", "マーカー"],
    ["  ", "マーカー"],
    ["確認", null],
  ])("leaving the field with %j gives %s", (typed, label) => {
    expect(leaveMarkerName(defaultDisplaySettings(), "risk", typed)?.markerDefinitions[1]?.label ?? null).toBe(label);
  });
});

describe("home panels", () => {
  const four: HomePanelId[] = ["recent-notes", "recent-processing", "recording-environment", "devices"];
  it.each<[string, HomePanelId[], HomePanelId, boolean, HomePanelId[] | null]>([
    ["ticking a fifth", four, "insights", true, null],
    ["ticking into a free slot", ["devices", "upcoming", "insights"], "recent-notes", true, ["devices", "upcoming", "insights", "recent-notes"]],
    ["ticking a chosen one", ["devices"], "devices", true, null],
    ["unticking", four, "recent-processing", false, ["recent-notes", "recording-environment", "devices"]],
    ["unticking the last", ["upcoming"], "upcoming", false, null],
    ["unticking one not chosen", four, "upcoming", false, null],
  ])("%s", (_case, order, id, on, expected) => {
    expect(toggleHomePanel(order, id, on)).toEqual(expected);
  });

  it.each<[number, -1 | 1, HomePanelId[] | null]>([
    [0, 1, ["recent-processing", "recent-notes", "recording-environment", "devices"]],
    [3, -1, ["recent-notes", "recent-processing", "devices", "recording-environment"]],
    [0, -1, null],
    [3, 1, null],
  ])("moves panel %i by %i", (index, step, expected) => {
    expect(moveHomePanel(four, index, step)).toEqual(expected);
  });
});

describe("presets", () => {
  const at = new Date("2025-04-01T00:05:00.000Z");

  it("saves the trimmed name cut to 80 characters with the output choices and refuses a blank one", () => {
    const settings = { ...chooseTemplate(defaultDisplaySettings(), card("interview")), summaryLength: "detailed" as const };
    const saved = savePreset(settings, `  ${"名".repeat(85)}  `, "p-1", at)!;
    expect(saved.savedPresets).toEqual([
      {
        id: "p-1",
        name: "名".repeat(80),
        savedAt: "2025-04-01T00:05:00.000Z",
        outputTemplate: "interview",
        outputSections: settings.outputSections,
        summaryLength: "detailed",
      },
    ]);
    expect(savePreset(settings, "   ", "p-2", at)).toBeNull();
  });

  it("keeps the last fifty, so the store keeps the newest", () => {
    let settings = defaultDisplaySettings();
    for (let index = 1; index <= 51; index++) settings = savePreset(settings, `P${index}`, `p-${index}`, at)!;
    expect(settings.savedPresets).toHaveLength(50);
    expect([settings.savedPresets[0]!.name, settings.savedPresets.at(-1)!.name]).toEqual(["P2", "P51"]);
    expect(saveDisplaySettings(settings).savedPresets.at(-1)!.name).toBe("P51");
  });

  it("applies only the template, the sections and the summary length", () => {
    const base = defaultDisplaySettings();
    const preset = savePreset({ ...chooseTemplate(base, card("retrospective")), summaryLength: "short" }, "振り返り用", "p-1", at)!.savedPresets[0]!;
    const current: DisplaySettings = {
      ...base,
      theme: "customDark",
      markerDefinitions: [{ id: "x", label: "X", tone: "cyan" }],
      homePanelOrder: ["insights", "upcoming", "devices", "recent-notes"],
      savedPresets: [preset],
    };
    const applied = applyPreset(current, preset);
    expect(applied).toEqual({ ...current, outputTemplate: "retrospective", outputSections: preset.outputSections, summaryLength: "short" });
  });

  it.each([
    ["2025-04-01T00:05:00.000Z", /^2025\/04\/01 \d{1,2}:05$/],
    ["昨日", /^昨日$/],
  ])("shows the time of %s", (savedAt, pattern) => {
    expect(presetTimeText(savedAt)).toMatch(pattern);
  });
});

describe("new ids", () => {
  it("takes a random UUID where there is one, else the time and random hexadecimal digits", () => {
    const fill = <T extends ArrayBufferView | null>(array: T) => {
      if (array instanceof Uint8Array) array.set([0, 1, 0xab, 0xcd, 0xef, 0x10]);
      return array;
    };
    expect(newLocalId("preset", 5, { getRandomValues: fill, randomUUID: () => "0b5c4c36-5ad8-4a31-9bd4-2d6f4e0c8f61" })).toBe("0b5c4c36-5ad8-4a31-9bd4-2d6f4e0c8f61");
    expect(newLocalId("marker", 1_743_465_900_000, { getRandomValues: fill })).toBe("local-marker-1743465900000-0001abcdef10");
  });
});
