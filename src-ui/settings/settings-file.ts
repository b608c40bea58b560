// The settings file the page offers as a download. Its profile block is fixed: the file describes this
// computer's settings, never who was signed in when it was written.
import type { DisplaySettings, ProductPreferences } from "../foundation";

export const SETTINGS_FILE_NAME = "vornai-voice-local-settings.json";

export function settingsFileText(input: {
  preferences: ProductPreferences;
  customization: DisplaySettings;
  workspaceName: string;
  now: Date;
}): string {
  const document = {
    schema_version: 1,
    exported_at: input.now.toISOString(),
    settings: input.preferences,
    customization: input.customization,
    workspace: {
      name: input.workspaceName,
      profile: { display_name: "ZQさん", kind: "ローカルテストユーザー", account: "アカウント未接続" },
    },
  };
  return JSON.stringify(document, null, 2);
}

// A page-made download: a link to an object URL with the file's name, clicked once; the URL is revoked at once,
// since the browser has taken the data by then.
export function downloadTextFile(name: string, text: string, type: string, target: Document = document): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = target.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  target.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(url);
  }
}
