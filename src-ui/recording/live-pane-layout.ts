// Where the live view's movable panes sit: their stored sizes, the left column they default to, the clamping
// inside the body and the stacking. Pure, so the geometry is tested without a layout engine.
import { isRecord, STORAGE_KEYS } from "../foundation";

export type PaneName = "translation" | "summary" | "questions";
export type PaneState = { open: boolean; minimized: boolean; x: number; y: number; z: number; width: number; height: number };
export type PaneLayout = Record<PaneName, PaneState>;
export type BodySize = { width: number; height: number };

export const PANE_TITLES: Record<PaneName, string> = { translation: "リアルタイム翻訳", summary: "要約", questions: "AI質問" };
export const PANE_MARGIN = 8;
export const MINIMIZED_HEIGHT = 52;
export const PANE_STEP = 16;
export const PANE_STEP_LARGE = 48;
export const FIRST_STACK = 4;
const COMPACT_HEIGHT = 560;

// Pane sizes as stored: a 0 stays automatic, a non-number takes the default, the rest is rounded and clamped.
const PANE_LIMITS = {
  transcript: { width: [0, 320], height: [0, 180] },
  translation: { width: [0, 280], height: [198, 118] },
  summary: { width: [0, 280], height: [238, 150] },
} as const;
export type SizedPane = keyof typeof PANE_LIMITS;
export type PaneSizes = Record<SizedPane, { width: number; height: number }>;

export function readPaneSizes(text: string | null): PaneSizes {
  let stored: unknown = null;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    stored = null;
  }
  const size = (value: unknown, [fallback, least]: readonly [number, number], most: number) => {
    if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
    if (value === 0) return 0;
    return Math.min(most, Math.max(least, Math.round(value)));
  };
  const entry = (name: SizedPane) => {
    const held = isRecord(stored) && isRecord(stored[name]) ? stored[name] : {};
    return { width: size(held.width, PANE_LIMITS[name].width, 2_400), height: size(held.height, PANE_LIMITS[name].height, 1_600) };
  };
  return { transcript: entry("transcript"), translation: entry("translation"), summary: entry("summary") };
}

export function readStoredPaneSizes(): PaneSizes {
  try {
    return readPaneSizes(window.localStorage.getItem(STORAGE_KEYS.productLivePaneSizes));
  } catch {
    return readPaneSizes(null);
  }
}

// A measured size goes through the same limits as a read one, so what is written reads back unchanged.
export function storePaneSize(sizes: PaneSizes, name: SizedPane, width: number, height: number): PaneSizes {
  const next = { ...sizes, [name]: { width, height } };
  return readPaneSizes(JSON.stringify(next));
}

export function writePaneSizes(sizes: PaneSizes): void {
  window.localStorage.setItem(STORAGE_KEYS.productLivePaneSizes, JSON.stringify(sizes));
}

export function leftColumnWidth(bodyWidth: number): number {
  const share = 0.34 * bodyWidth;
  return bodyWidth <= 1_100 ? Math.min(374, Math.max(320, share)) : Math.min(540, Math.max(336, share));
}

export function defaultPaneWidth(bodyWidth: number): number {
  return Math.max(280, leftColumnWidth(bodyWidth) - 36);
}

// An unmeasured body (hidden, or before layout) takes the window's size less the live view's chrome.
export function bodySizeOf(measured: BodySize, windowSize: BodySize): BodySize & { compact: boolean } {
  const width = measured.width > 0 ? measured.width : windowSize.width;
  const height = measured.height > 0 ? measured.height : Math.max(0, windowSize.height - 132);
  return { width, height, compact: height <= COMPACT_HEIGHT };
}

export function paneBox(pane: PaneState, body: BodySize, measuredHeight = 0): { width: number; height: number } {
  const width = pane.width > 0 ? pane.width : defaultPaneWidth(body.width);
  const height = pane.minimized ? MINIMIZED_HEIGHT : pane.height > 0 ? pane.height : measuredHeight;
  return { width, height };
}

export function clampPane(pane: PaneState, body: BodySize, measuredHeight = 0): PaneState {
  const box = paneBox(pane, body, measuredHeight);
  const x = Math.min(Math.max(PANE_MARGIN, pane.x), Math.max(PANE_MARGIN, body.width - box.width - PANE_MARGIN));
  const y = Math.min(Math.max(PANE_MARGIN, pane.y), Math.max(PANE_MARGIN, body.height - box.height - PANE_MARGIN));
  return x === pane.x && y === pane.y ? pane : { ...pane, x, y };
}

// The question pane goes under the lowest open pane of the left column, kept clear of the body's foot.
export function questionPaneTop(layout: PaneLayout, body: BodySize, measuredHeights: Partial<Record<PaneName, number>> = {}): number {
  const column = leftColumnWidth(body.width);
  const bottoms = (["translation", "summary"] as const)
    .filter((name) => layout[name].open && layout[name].x < column)
    .map((name) => layout[name].y + paneBox(layout[name], body, measuredHeights[name]).height);
  if (bottoms.length === 0) return 16;
  return Math.min(Math.max(16, Math.max(...bottoms) + 14), Math.max(16, body.height - 146));
}

export function initialPaneLayout(input: { translation: boolean; summary: boolean; sizes: PaneSizes }): PaneLayout {
  const { sizes } = input;
  return {
    translation: { open: input.translation, minimized: false, x: 20, y: 18, z: 3, ...sizes.translation },
    summary: { open: input.summary, minimized: false, x: 20, y: 238, z: 2, ...sizes.summary },
    questions: { open: false, minimized: false, x: 20, y: 16, z: 1, width: 0, height: 0 },
  };
}

export function frontPane(layout: PaneLayout): PaneName | null {
  let front: PaneName | null = null;
  for (const name of Object.keys(layout) as PaneName[]) if (layout[name].open && (front === null || layout[name].z > layout[front].z)) front = name;
  return front;
}

export function launchablePanes(layout: PaneLayout, effective: Record<PaneName, boolean>): PaneName[] {
  const open = (Object.keys(layout) as PaneName[]).filter((name) => layout[name].open).length;
  if (open >= 2 && layout.questions.open) return [];
  return (["translation", "summary", "questions"] as const).filter((name) => effective[name] && !layout[name].open);
}

export const paneTexts = {
  grabbed: (title: string) => title + "パネルをつかみました。矢印キーで移動し、EnterまたはEscapeで解除できます。",
  moved: (title: string, x: number, y: number) => `${title}パネルを移動しました。左端から${Math.round(x)}、上端から${Math.round(y)}ピクセルです。`,
  released: (title: string) => title + "パネルのつかみを解除しました。",
  hint: "EnterまたはSpaceでつかみ、矢印キーで移動、Escapeで解除できます。",
  sizeNotSaved: "パネルサイズをこの端末へ保存できませんでした。表示と録音は継続します。",
} as const;
