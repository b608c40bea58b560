// The customization page's choices and the changes it makes to the display settings. Each change returns the whole
// record with the change merged in, or null when the change is refused; the router stores what it is given.
import { cutToCharacters, type DisplaySettings, type IconName } from "../foundation";
import { PANEL_LANGUAGES, SUMMARY_LANGUAGES } from "../secondary";
import { TEMPLATE_LABELS } from "./settings-page";

type TemplateId = DisplaySettings["outputTemplate"];
type Sections = DisplaySettings["outputSections"];
type SectionKey = keyof Sections;
type Marker = DisplaySettings["markerDefinitions"][number];
type Preset = DisplaySettings["savedPresets"][number];
export type HomePanelId = DisplaySettings["homePanelOrder"][number];

export const MAX_MARKERS = 12;
export const MAX_PRESETS = 50;
export const HOME_PANEL_SLOTS = 4;
export const MARKER_NAME_LIMIT = 40;
export const PRESET_NAME_LIMIT = 80;
export const BLANK_MARKER_LABEL = "マーカー";
export const NEW_MARKER_LABEL = "新しいマーカー";

const onlySections = (...on: SectionKey[]): Sections => ({
  summary: on.includes("summary"),
  decisions: on.includes("decisions"),
  actionItems: on.includes("actionItems"),
  speakerSummary: on.includes("speakerSummary"),
  timeline: on.includes("timeline"),
});

export type TemplateCard = { id: Exclude<TemplateId, "custom">; description: string; icon: IconName; sections: Sections };
export const TEMPLATE_CARDS: readonly TemplateCard[] = [
  { id: "standard", description: "要約、決定事項、アクション、時系列を表示します。", icon: "note", sections: onlySections("summary", "decisions", "actionItems", "timeline") },
  { id: "sales", description: "要点、決定事項、次のアクションを中心に表示します。", icon: "folder", sections: onlySections("summary", "decisions", "actionItems") },
  { id: "interview", description: "要約、発言者ごとの内容、時系列を中心に表示します。", icon: "mic", sections: onlySections("summary", "speakerSummary", "timeline") },
  { id: "oneOnOne", description: "要約、決定事項、アクション、発言者別内容を表示します。", icon: "users", sections: onlySections("summary", "decisions", "actionItems", "speakerSummary") },
  { id: "projectReview", description: "進捗、決定事項、次のアクション、時系列を表示します。", icon: "chart", sections: onlySections("summary", "decisions", "actionItems", "timeline") },
  { id: "retrospective", description: "要点、発言者ごとの学び、次の改善アクションを表示します。", icon: "refresh", sections: onlySections("summary", "actionItems", "speakerSummary") },
];

export const templateLabelOf = (id: TemplateId): string => TEMPLATE_LABELS[id] ?? id;

export const SUMMARY_SECTIONS: ReadonlyArray<{ key: SectionKey; label: string; icon: IconName; description: string }> = [
  { key: "summary", label: "要約", icon: "sparkles", description: "保存済みの要約セクション" },
  { key: "decisions", label: "決定事項", icon: "check", description: "確定した決定事項" },
  { key: "actionItems", label: "アクション", icon: "note", description: "担当や期限を含む項目" },
  { key: "speakerSummary", label: "発言者別", icon: "users", description: "発言者別の保存済み内容" },
  { key: "timeline", label: "時系列", icon: "clock", description: "時系列で整理した内容" },
];

export type Choice<T extends string> = readonly [T, string];

export const TRANSCRIPT_LAYOUTS: ReadonlyArray<Choice<DisplaySettings["transcriptLayout"]>> = [
  ["standard", "標準"],
  ["compact", "コンパクト"],
  ["paragraph", "段落"],
];

// The live panels name their languages plainly; here each target says which way the translation goes.
export const TRANSLATION_TARGETS: ReadonlyArray<Choice<string>> = PANEL_LANGUAGES.map(([value, name]) => [
  value,
  value === "ja" ? "他言語 → 日本語" : `日本語 → ${name}`,
]);
export const SUMMARY_LANGUAGE_CHOICES: ReadonlyArray<Choice<string>> = SUMMARY_LANGUAGES;

export const SUMMARY_LENGTHS: ReadonlyArray<Choice<DisplaySettings["realtimeSummaryLength"]>> = [
  ["short", "簡潔（短め）"],
  ["standard", "標準"],
  ["detailed", "詳細"],
];

export const MARKER_TONES: ReadonlyArray<Choice<Marker["tone"]>> = [
  ["blue", "ブルー"],
  ["amber", "アンバー"],
  ["green", "グリーン"],
  ["purple", "パープル"],
  ["cyan", "シアン"],
];

export const THEMES: ReadonlyArray<Choice<DisplaySettings["theme"]>> = [
  ["light", "ライト"],
  ["dark", "ダーク"],
  ["customDark", "カスタムダーク"],
];
export const PALETTES: ReadonlyArray<{ value: DisplaySettings["customDarkPalette"]; label: string; swatch: string }> = [
  { value: "violet", label: "バイオレット", swatch: "#a6b7ff" },
  { value: "navy", label: "ネイビー", swatch: "#6fc3ff" },
  { value: "forest", label: "フォレスト", swatch: "#65d6a6" },
  { value: "graphite", label: "グラファイト", swatch: "#c5ccd8" },
];
export const DENSITIES: ReadonlyArray<Choice<DisplaySettings["density"]>> = [
  ["comfortable", "標準"],
  ["compact", "省スペース"],
  ["dense", "高密度"],
];
export const TEXT_SIZES: ReadonlyArray<Choice<DisplaySettings["noteFontSize"]>> = [
  ["small", "小"],
  ["medium", "標準"],
  ["large", "大"],
];
export const FONTS: ReadonlyArray<Choice<DisplaySettings["fontFamily"]>> = [
  ["system", "システム"],
  ["notoSansJp", "Noto Sans JP"],
  ["mincho", "明朝"],
];
export const TRANSPARENCIES: ReadonlyArray<Choice<DisplaySettings["liquidGlassTransparency"]>> = [
  ["low", "低透明"],
  ["standard", "標準"],
  ["high", "高透明"],
];

export const NOTE_DETAIL_SWITCHES: ReadonlyArray<{ key: "showSummary" | "showTranscript" | "showAudio"; label: string; description: string }> = [
  { key: "showSummary", label: "要約", description: "生成済みの要約と議事録" },
  { key: "showTranscript", label: "文字起こし", description: "保存済みの発言" },
  { key: "showAudio", label: "音声プレーヤー", description: "保存済み音声と録音トラック" },
];

export const HOME_PANELS: ReadonlyArray<Choice<HomePanelId>> = [
  ["recent-notes", "最近のノート"],
  ["recent-processing", "処理待ち・最近の処理"],
  ["recording-environment", "録音環境"],
  ["devices", "接続デバイス情報"],
  ["upcoming", "直近の予定"],
  ["insights", "インサイト概要"],
];
export const DEFAULT_HOME_PANELS: readonly HomePanelId[] = HOME_PANELS.slice(0, HOME_PANEL_SLOTS).map(([id]) => id);
export const homePanelTitle = (id: HomePanelId): string => HOME_PANELS.find(([panel]) => panel === id)?.[1] ?? id;

export function chooseTemplate(settings: DisplaySettings, card: TemplateCard): DisplaySettings {
  return { ...settings, outputTemplate: card.id, outputSections: { ...card.sections } };
}

export function switchSection(settings: DisplaySettings, key: SectionKey, on: boolean): DisplaySettings {
  return { ...settings, outputTemplate: "custom", outputSections: { ...settings.outputSections, [key]: on } };
}

// A random UUID where the page has one (a secure context), else the time in ms with random hexadecimal digits.
export function newLocalId(kind: "marker" | "preset", nowMs: number, random: Pick<Crypto, "getRandomValues"> & Partial<Pick<Crypto, "randomUUID">>): string {
  if (typeof random.randomUUID === "function") return random.randomUUID();
  const bytes = random.getRandomValues(new Uint8Array(6));
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `local-${kind}-${nowMs}-${hex}`;
}

export function addMarker(settings: DisplaySettings, id: string): DisplaySettings | null {
  if (settings.markerDefinitions.length >= MAX_MARKERS) return null;
  return { ...settings, markerDefinitions: [...settings.markerDefinitions, { id, label: NEW_MARKER_LABEL, tone: "blue" }] };
}

function changeMarker(settings: DisplaySettings, id: string, change: Partial<Marker>): DisplaySettings {
  return { ...settings, markerDefinitions: settings.markerDefinitions.map((marker) => (marker.id === id ? { ...marker, ...change } : marker)) };
}

// A name as typed: a blank one is not a name (the stored record refuses it) and stays with the field.
export function renameMarker(settings: DisplaySettings, id: string, typed: string): DisplaySettings | null {
  const label = cutToCharacters(typed, MARKER_NAME_LIMIT).trim();
  return label === "" ? null : changeMarker(settings, id, { label });
}

// The name when the field is left: blank becomes the plain name; anything else was saved while typing.
export function leaveMarkerName(settings: DisplaySettings, id: string, typed: string): DisplaySettings | null {
  return typed.trim() === "" ? changeMarker(settings, id, { label: BLANK_MARKER_LABEL }) : null;
}

export function setMarkerTone(settings: DisplaySettings, id: string, tone: Marker["tone"]): DisplaySettings {
  return changeMarker(settings, id, { tone });
}

export function deleteMarker(settings: DisplaySettings, id: string): DisplaySettings {
  return { ...settings, markerDefinitions: settings.markerDefinitions.filter((marker) => marker.id !== id) };
}

// Ticking appends up to four panels; unticking never leaves the selection empty.
export function toggleHomePanel(order: readonly HomePanelId[], id: HomePanelId, on: boolean): HomePanelId[] | null {
  if (on) return order.includes(id) || order.length >= HOME_PANEL_SLOTS ? null : [...order, id];
  if (!order.includes(id) || order.length <= 1) return null;
  return order.filter((panel) => panel !== id);
}

export function moveHomePanel(order: readonly HomePanelId[], index: number, step: -1 | 1): HomePanelId[] | null {
  const target = index + step;
  if (index < 0 || index >= order.length || target < 0 || target >= order.length) return null;
  const next = [...order];
  [next[index], next[target]] = [next[target]!, next[index]!];
  return next;
}

export const isDefaultHomeOrder = (order: readonly HomePanelId[]) =>
  order.length === DEFAULT_HOME_PANELS.length && order.every((id, index) => id === DEFAULT_HOME_PANELS[index]);

// The store keeps the first 50 presets it reads, so the page drops the oldest before it hands over a 51st.
export function savePreset(settings: DisplaySettings, name: string, id: string, now: Date): DisplaySettings | null {
  const trimmed = cutToCharacters(name.trim(), PRESET_NAME_LIMIT).trim();
  if (trimmed === "") return null;
  const preset: Preset = {
    id,
    name: trimmed,
    savedAt: now.toISOString(),
    outputTemplate: settings.outputTemplate,
    outputSections: { ...settings.outputSections },
    summaryLength: settings.summaryLength,
  };
  return { ...settings, savedPresets: [...settings.savedPresets, preset].slice(-MAX_PRESETS) };
}

export function applyPreset(settings: DisplaySettings, preset: Preset): DisplaySettings {
  return { ...settings, outputTemplate: preset.outputTemplate, outputSections: { ...preset.outputSections }, summaryLength: preset.summaryLength };
}

export function deletePreset(settings: DisplaySettings, id: string): DisplaySettings {
  return { ...settings, savedPresets: settings.savedPresets.filter((preset) => preset.id !== id) };
}

const PRESET_TIME = new Intl.DateTimeFormat("ja-JP", { dateStyle: "short", timeStyle: "short" });

export function presetTimeText(savedAt: string): string {
  const time = Date.parse(savedAt);
  return Number.isNaN(time) ? savedAt : PRESET_TIME.format(new Date(time));
}
