// The settings page's sections and how the URL fragment names them. Older links said "ai" and "integrations";
// they open the same sections and the fragment is rewritten to the current names.
import type { IconName } from "../foundation";

export const SETTINGS_SECTIONS = [
  { id: "basic", label: "基本", icon: "layers", description: "VornAI Daruvの基本設定を管理します。" },
  { id: "recording", label: "録音・音声", icon: "mic", description: "録音に使うマイクと会話の主な言語を設定します。" },
  { id: "privacy", label: "保存・プライバシー", icon: "shield", description: "データの保存方法やプライバシーに関する設定を管理します。" },
  {
    id: "transcription",
    label: "文字起こし・AI",
    icon: "wave",
    description: "文字起こしの処理方式と、会議中・終了後に使うAI機能を選択します。",
  },
  { id: "meeting_bot", label: "会議Bot", icon: "bot", description: "会議へ参加するBotの接続方法と事前確認を管理します。" },
  { id: "api", label: "外部サービス", icon: "link", description: "AIアカウント、外部AI連携（MCP）、PC間の会議データ送受信を管理します。" },
  { id: "notifications", label: "通知", icon: "bell", description: "このアプリ内に表示する完了通知を管理します。" },
] as const satisfies ReadonlyArray<{ id: string; label: string; icon: IconName; description: string }>;

export type SettingsSection = (typeof SETTINGS_SECTIONS)[number]["id"];

const OLD_NAMES: Record<string, SettingsSection> = { ai: "transcription", integrations: "api" };

export function settingsSectionOf(given: string | null): SettingsSection {
  if (given === null) return "basic";
  const renamed = OLD_NAMES[given];
  if (renamed) return renamed;
  return SETTINGS_SECTIONS.some((section) => section.id === given) ? (given as SettingsSection) : "basic";
}

export function settingsFragment(section: SettingsSection): string {
  return "#page=settings&section=" + section;
}

// The fragment to write when it still uses an old section name; null when it needs no rewrite.
export function settingsFragmentRewrite(hash: string): string | null {
  const params = new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
  const given = params.get("section");
  if (params.get("page") !== "settings" || given === null || !(given in OLD_NAMES)) return null;
  params.set("section", OLD_NAMES[given] as string);
  return "#" + params.toString();
}
