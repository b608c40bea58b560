import { characterCount, cutToCharacters, hasKey, isOneOf, isRecord, type JsonRecord } from "./checks";
import { readStoredJson, readStoredText, STORAGE_KEYS, writeStoredText } from "./local-storage";

const THEMES = ["light", "dark", "customDark"] as const;
const DARK_PALETTES = ["violet", "navy", "forest", "graphite"] as const;
const DENSITIES = ["comfortable", "compact", "dense"] as const;
const FONT_FAMILIES = ["system", "notoSansJp", "mincho"] as const;
const GLASS_TRANSPARENCIES = ["low", "standard", "high"] as const;
const NOTE_FONT_SIZES = ["small", "medium", "large"] as const;
const TRANSCRIPT_LAYOUTS = ["standard", "compact", "paragraph"] as const;
const LIVE_LANGUAGES = ["ja", "en", "zh", "ko", "es", "fr", "de"] as const;
const LENGTHS = ["short", "standard", "detailed"] as const;
const OUTPUT_TEMPLATES = ["standard", "sales", "interview", "oneOnOne", "projectReview", "retrospective", "custom"] as const;
const MARKER_TONES = ["blue", "amber", "green", "purple", "cyan"] as const;
const HOME_PANELS = ["recent-notes", "recent-processing", "recording-environment", "devices", "upcoming", "insights"] as const;
const GLASS_THEMES = ["light", "dark"] as const;

export type Theme = (typeof THEMES)[number];
export type Density = (typeof DENSITIES)[number];
export type FontFamily = (typeof FONT_FAMILIES)[number];
export type GlassTransparency = (typeof GLASS_TRANSPARENCIES)[number];
export type NoteFontSize = (typeof NOTE_FONT_SIZES)[number];
export type LiveLanguage = (typeof LIVE_LANGUAGES)[number];
export type OutputLength = (typeof LENGTHS)[number];
export type OutputTemplate = (typeof OUTPUT_TEMPLATES)[number];
export type MarkerTone = (typeof MARKER_TONES)[number];
export type HomePanelId = (typeof HOME_PANELS)[number];
export type GlassTheme = (typeof GLASS_THEMES)[number];

export type MarkerDefinition = { id: string; label: string; tone: MarkerTone };
export type OutputSections = {
  summary: boolean;
  decisions: boolean;
  actionItems: boolean;
  speakerSummary: boolean;
  timeline: boolean;
};
export type DisplayPreset = {
  id: string;
  name: string;
  savedAt: string;
  outputTemplate: OutputTemplate;
  outputSections: OutputSections;
  summaryLength: OutputLength;
};

export type DisplaySettings = {
  theme: Theme;
  customDarkPalette: (typeof DARK_PALETTES)[number];
  density: Density;
  fontFamily: FontFamily;
  liquidGlassTransparency: GlassTransparency;
  sidebarWidth: number;
  sidebarCollapsed: boolean;
  noteFontSize: NoteFontSize;
  transcriptLayout: (typeof TRANSCRIPT_LAYOUTS)[number];
  realtimeTranslationEnabled: boolean;
  realtimeTranslationLanguage: LiveLanguage;
  realtimeSummaryEnabled: boolean;
  realtimeSummaryLanguage: LiveLanguage;
  realtimeSummaryLength: OutputLength;
  markerDefinitions: MarkerDefinition[];
  showSummary: boolean;
  showTranscript: boolean;
  showAudio: boolean;
  outputTemplate: OutputTemplate;
  outputSections: OutputSections;
  summaryLength: OutputLength;
  homePanelOrder: HomePanelId[];
  savedPresets: DisplayPreset[];
};

export const DISPLAY_SETTINGS_SAVE_FAILED = "表示設定を保存できませんでした。";

const SIDEBAR_MIN = 208;
const SIDEBAR_MAX = 360;
const SIDEBAR_DEFAULT = 260;
const MAX_MARKERS = 12;
const MAX_PRESETS = 50;
const HOME_PANEL_COUNT = 4;

const DEFAULT_MARKERS: readonly MarkerDefinition[] = [
  { id: "decision", label: "決定事項", tone: "blue" },
  { id: "risk", label: "注意・リスク", tone: "amber" },
  { id: "question", label: "質問", tone: "green" },
  { id: "idea", label: "アイデア", tone: "purple" },
  { id: "follow-up", label: "フォローアップ", tone: "cyan" },
];
const DEFAULT_HOME_PANELS: readonly HomePanelId[] = ["recent-notes", "recent-processing", "recording-environment", "devices"];

function defaultOutputSections(summary: boolean): OutputSections {
  return { summary, decisions: true, actionItems: true, speakerSummary: false, timeline: true };
}

export function defaultDisplaySettings(): DisplaySettings {
  return {
    theme: "light",
    customDarkPalette: "violet",
    density: "comfortable",
    fontFamily: "system",
    liquidGlassTransparency: "standard",
    sidebarWidth: SIDEBAR_DEFAULT,
    sidebarCollapsed: false,
    noteFontSize: "medium",
    transcriptLayout: "standard",
    realtimeTranslationEnabled: true,
    realtimeTranslationLanguage: "en",
    realtimeSummaryEnabled: true,
    realtimeSummaryLanguage: "ja",
    realtimeSummaryLength: "short",
    markerDefinitions: DEFAULT_MARKERS.map((marker) => ({ ...marker })),
    showSummary: true,
    showTranscript: true,
    showAudio: true,
    outputTemplate: "standard",
    outputSections: defaultOutputSections(true),
    summaryLength: "standard",
    homePanelOrder: [...DEFAULT_HOME_PANELS],
    savedPresets: [],
  };
}

export function clampSidebarWidth(width: unknown): number {
  if (typeof width !== "number" || !Number.isFinite(width)) return SIDEBAR_DEFAULT;
  return Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Math.round(width)));
}

// Reads an optional member: absent gives the default, present must pass the check.
const INVALID = Symbol("invalid");
type Invalid = typeof INVALID;

function optional<T>(record: JsonRecord, key: string, fallback: T, read: (value: unknown) => T | Invalid): T | Invalid {
  return hasKey(record, key) && record[key] !== undefined ? read(record[key]) : fallback;
}

function oneOf<T extends string>(allowed: readonly T[]) {
  return (value: unknown): T | Invalid => (isOneOf(value, allowed) ? value : INVALID);
}

function boolean(value: unknown): boolean | Invalid {
  return typeof value === "boolean" ? value : INVALID;
}

function trimmedText(value: unknown, limit: number): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  return text !== "" && characterCount(text) <= limit ? text : null;
}

function readMarker(value: unknown): MarkerDefinition | null {
  if (!isRecord(value)) return null;
  const id = trimmedText(value.id, 160);
  const label = trimmedText(value.label, 40);
  if (id === null || label === null || !isOneOf(value.tone, MARKER_TONES)) return null;
  return { id, label, tone: value.tone };
}

function readMarkers(value: unknown): MarkerDefinition[] | Invalid {
  if (!Array.isArray(value)) return INVALID;
  const markers: MarkerDefinition[] = [];
  for (const entry of value) {
    const marker = readMarker(entry);
    if (!marker) return INVALID;
    if (markers.length < MAX_MARKERS && !markers.some((kept) => kept.id === marker.id)) markers.push(marker);
  }
  return markers;
}

function readOutputSections(value: unknown, defaults: OutputSections): OutputSections | Invalid {
  if (!isRecord(value)) return INVALID;
  const sections = { ...defaults };
  for (const key of Object.keys(defaults) as Array<keyof OutputSections>) {
    if (!hasKey(value, key) || value[key] === undefined) continue;
    const flag = value[key];
    if (typeof flag !== "boolean") return INVALID;
    sections[key] = flag;
  }
  return sections;
}

function readHomePanelOrder(value: unknown): HomePanelId[] {
  if (!Array.isArray(value)) return [...DEFAULT_HOME_PANELS];
  const order: HomePanelId[] = [];
  for (const id of [...value, ...DEFAULT_HOME_PANELS]) {
    if (isOneOf(id, HOME_PANELS) && !order.includes(id)) order.push(id);
  }
  return order.slice(0, HOME_PANEL_COUNT);
}

function readPreset(value: unknown): DisplayPreset | null {
  if (!isRecord(value)) return null;
  const id = typeof value.id === "string" && value.id.trim() !== "" ? cutToCharacters(value.id, 160) : null;
  const name = trimmedText(value.name, 80);
  const savedAt = typeof value.savedAt === "string" && !Number.isNaN(Date.parse(value.savedAt)) ? value.savedAt : null;
  if (id === null || name === null || savedAt === null || !isOneOf(value.outputTemplate, OUTPUT_TEMPLATES)) return null;
  const outputSections = optional(value, "outputSections", defaultOutputSections(true), (sections) =>
    readOutputSections(sections, defaultOutputSections(true)),
  );
  const summaryLength = optional(value, "summaryLength", "standard" as OutputLength, oneOf(LENGTHS));
  if (outputSections === INVALID || summaryLength === INVALID) return null;
  return { id, name, savedAt, outputTemplate: value.outputTemplate, outputSections, summaryLength };
}

function readPresets(value: unknown): DisplayPreset[] {
  if (!Array.isArray(value)) return [];
  const presets: DisplayPreset[] = [];
  for (const entry of value) {
    const preset = readPreset(entry);
    if (preset && presets.length < MAX_PRESETS) presets.push(preset);
  }
  return presets;
}

// The stored document, normalised; null when it is not a valid document.
export function normaliseDisplaySettings(value: unknown): DisplaySettings | null {
  if (!isRecord(value)) return null;
  const d = defaultDisplaySettings();
  if (!isOneOf(value.theme, THEMES) || !isOneOf(value.density, DENSITIES)) return null;
  if (typeof value.sidebarWidth !== "number" || !Number.isFinite(value.sidebarWidth)) return null;
  if (typeof value.sidebarCollapsed !== "boolean") return null;
  const fontFamily = optional(value, "fontFamily", d.fontFamily, (font) =>
    font === "gothic" ? "notoSansJp" : oneOf(FONT_FAMILIES)(font),
  );
  const showSummary = optional(value, "showSummary", d.showSummary, boolean);
  if (showSummary === INVALID) return null;
  const fields = {
    customDarkPalette: optional(value, "customDarkPalette", d.customDarkPalette, oneOf(DARK_PALETTES)),
    fontFamily,
    liquidGlassTransparency: optional(value, "liquidGlassTransparency", d.liquidGlassTransparency, oneOf(GLASS_TRANSPARENCIES)),
    noteFontSize: optional(value, "noteFontSize", d.noteFontSize, oneOf(NOTE_FONT_SIZES)),
    transcriptLayout: optional(value, "transcriptLayout", d.transcriptLayout, oneOf(TRANSCRIPT_LAYOUTS)),
    realtimeTranslationEnabled: optional(value, "realtimeTranslationEnabled", d.realtimeTranslationEnabled, boolean),
    realtimeTranslationLanguage: optional(value, "realtimeTranslationLanguage", d.realtimeTranslationLanguage, oneOf(LIVE_LANGUAGES)),
    realtimeSummaryEnabled: optional(value, "realtimeSummaryEnabled", d.realtimeSummaryEnabled, boolean),
    realtimeSummaryLanguage: optional(value, "realtimeSummaryLanguage", d.realtimeSummaryLanguage, oneOf(LIVE_LANGUAGES)),
    realtimeSummaryLength: optional(value, "realtimeSummaryLength", d.realtimeSummaryLength, oneOf(LENGTHS)),
    markerDefinitions: optional(value, "markerDefinitions", d.markerDefinitions, readMarkers),
    showTranscript: optional(value, "showTranscript", d.showTranscript, boolean),
    showAudio: optional(value, "showAudio", d.showAudio, boolean),
    outputTemplate: optional(value, "outputTemplate", d.outputTemplate, oneOf(OUTPUT_TEMPLATES)),
    outputSections: optional(value, "outputSections", defaultOutputSections(showSummary), (sections) =>
      readOutputSections(sections, defaultOutputSections(showSummary)),
    ),
    summaryLength: optional(value, "summaryLength", d.summaryLength, oneOf(LENGTHS)),
  } as const;
  if (Object.values(fields).some((field) => field === INVALID)) return null;
  return {
    ...(fields as { [K in keyof typeof fields]: Exclude<(typeof fields)[K], Invalid> }),
    theme: value.theme,
    density: value.density,
    sidebarWidth: clampSidebarWidth(value.sidebarWidth),
    sidebarCollapsed: value.sidebarCollapsed,
    showSummary,
    homePanelOrder: readHomePanelOrder(value.homePanelOrder),
    savedPresets: readPresets(value.savedPresets),
  };
}

// The theme of the time before the whole document was stored; it may stand as a plain or a JSON text.
function readOlderTheme(): Theme {
  const text = readStoredText(STORAGE_KEYS.productTheme);
  if (text === null) return "light";
  let theme: unknown = text;
  try {
    theme = JSON.parse(text);
  } catch {
    // a plain text
  }
  return theme === "dark" || theme === "customDark" ? theme : "light";
}

export function readDisplaySettings(): DisplaySettings {
  const stored = readStoredJson(STORAGE_KEYS.productCustomization);
  const settings = stored.kind === "value" ? normaliseDisplaySettings(stored.value) : null;
  return settings ?? { ...defaultDisplaySettings(), theme: readOlderTheme() };
}

export function saveDisplaySettings(settings: DisplaySettings): DisplaySettings {
  const normalised = normaliseDisplaySettings(settings);
  if (!normalised) throw new Error(DISPLAY_SETTINGS_SAVE_FAILED);
  writeStoredText(STORAGE_KEYS.productCustomization, JSON.stringify(normalised), DISPLAY_SETTINGS_SAVE_FAILED);
  return normalised;
}

export type SecondaryDisplaySettings = {
  glassTheme: GlassTheme;
  density: Density;
  fontFamily: FontFamily;
  liquidGlassTransparency: GlassTransparency;
  noteFontSize: NoteFontSize;
};

function readGlassTheme(displayTheme: Theme): GlassTheme {
  const stored = readStoredText(STORAGE_KEYS.companionGlassTheme);
  if (isOneOf(stored, GLASS_THEMES)) return stored;
  return displayTheme === "light" ? "light" : "dark";
}

export function readSecondaryDisplaySettings(): SecondaryDisplaySettings {
  const display = readDisplaySettings();
  return {
    glassTheme: readGlassTheme(display.theme),
    density: display.density,
    fontFamily: display.fontFamily,
    liquidGlassTransparency: display.liquidGlassTransparency,
    noteFontSize: display.noteFontSize,
  };
}

// What a secondary window shows after another window changed local storage; null when the change is not ours.
export function secondaryDisplaySettingsAfter(
  current: SecondaryDisplaySettings,
  change: { key: string | null; newValue: string | null },
): SecondaryDisplaySettings | null {
  if (change.key === STORAGE_KEYS.companionGlassTheme && isOneOf(change.newValue, GLASS_THEMES)) {
    return { ...current, glassTheme: change.newValue };
  }
  if (change.key === null || change.key === STORAGE_KEYS.productCustomization || change.key === STORAGE_KEYS.companionGlassTheme) {
    return readSecondaryDisplaySettings();
  }
  return null;
}

export type SecondaryDisplaySettingsStore = {
  get(): SecondaryDisplaySettings;
  subscribe(listener: () => void): () => void;
  toggleGlassTheme(): void;
};

// The look of one secondary window, following the other windows through the storage event.
export function secondaryDisplaySettings(target: Window = window): SecondaryDisplaySettingsStore {
  let current = readSecondaryDisplaySettings();
  const listeners = new Set<() => void>();
  const set = (next: SecondaryDisplaySettings) => {
    current = next;
    listeners.forEach((listener) => listener());
  };
  const onStorage = (event: StorageEvent) => {
    const next = secondaryDisplaySettingsAfter(current, event);
    if (next) set(next);
  };
  return {
    get: () => current,
    subscribe(listener) {
      if (listeners.size === 0) {
        target.addEventListener("storage", onStorage);
        current = readSecondaryDisplaySettings();
      }
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) target.removeEventListener("storage", onStorage);
      };
    },
    toggleGlassTheme() {
      const glassTheme: GlassTheme = current.glassTheme === "light" ? "dark" : "light";
      try {
        target.localStorage.setItem(STORAGE_KEYS.companionGlassTheme, glassTheme);
      } catch {
        // the window keeps its choice for now even when it cannot be stored
      }
      set({ ...current, glassTheme });
    },
  };
}
