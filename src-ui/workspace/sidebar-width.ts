import { clampSidebarWidth } from "../foundation";

export const SIDEBAR_WIDTH_MIN = 208;
export const SIDEBAR_WIDTH_MAX = 360;

// The separator's keys; null for a key it does not use.
export function sidebarWidthAfterKey(width: number, key: string, shift: boolean): number | null {
  const step = shift ? 24 : 8;
  switch (key) {
    case "ArrowLeft":
      return clampSidebarWidth(width - step);
    case "ArrowRight":
      return clampSidebarWidth(width + step);
    case "Home":
      return SIDEBAR_WIDTH_MIN;
    case "End":
      return SIDEBAR_WIDTH_MAX;
    default:
      return null;
  }
}

export function sidebarWidthAfterDrag(startWidth: number, startX: number, x: number): number {
  return clampSidebarWidth(startWidth + (x - startX));
}
