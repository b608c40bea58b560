import type { DisplaySettings } from "../foundation";

// The workspace root's classes from the display settings; the stylesheet keys the whole look on them.
export function frameRootClasses(settings: DisplaySettings): string {
  const classes = ["pv-app"];
  if (settings.theme !== "light") classes.push("pv-dark");
  if (settings.theme === "customDark") classes.push("pv-theme-custom-dark", `pv-custom-dark-${settings.customDarkPalette}`);
  if (settings.sidebarCollapsed) classes.push("pv-sidebar-collapsed");
  if (settings.density === "dense") classes.push("pv-density-dense");
  if (settings.density === "compact") classes.push("pv-density-compact");
  classes.push(`pv-text-size-${settings.noteFontSize}`, `pv-font-${settings.fontFamily}`, `pv-note-font-${settings.noteFontSize}`);
  if (settings.transcriptLayout === "compact") classes.push("pv-transcript-compact");
  return classes.join(" ");
}

export type FrameAccount = { displayName: string | null; email: string | null; planText: string | null } | null;

// The account button's face: "端" while signed out, else the first character of the name it shows.
export function accountButtonFace(account: FrameAccount): { label: string; ariaLabel: string; title: string | undefined } {
  if (!account) return { label: "端", ariaLabel: "プロフィールを開く", title: undefined };
  const name = account.displayName?.trim() || account.email?.trim() || "アカウント";
  const first = Array.from(name)[0];
  return {
    label: first ? first.toUpperCase() : "人",
    ariaLabel: name + "のプロフィールを開く",
    title: account.planText ? account.planText + "プラン" : undefined,
  };
}
