// Every local storage key of the web UI: "vornai.vizez." + name + ".v" + version. Each value is written and checked
// by its owner; a value that fails its owner's check counts as absent.
export function localStorageKey(name: string, version: number): string {
  return `vornai.vizez.${name}.v${version}`;
}

export const STORAGE_KEYS = Object.freeze({
  productPreferences: localStorageKey("product-preferences", 1),
  productCustomization: localStorageKey("product-customization", 1),
  productTheme: localStorageKey("product-theme", 1),
  transcriptionProcessing: localStorageKey("transcription-processing", 2),
  transcriptionProcessingV1: localStorageKey("transcription-processing", 1),
  desiredTranscriptionMode: localStorageKey("transcription-processing.desired-mode", 1),
  companionGlassTheme: localStorageKey("companion-glass-theme", 1),
  productLiveMarkers: localStorageKey("product-live-markers", 1),
  productLivePaneSizes: localStorageKey("product-live-pane-sizes", 1),
  productRecoveryNoticeDismissed: localStorageKey("product-recovery-notice-dismissed", 1),
  pendingImport: localStorageKey("pending-import", 1),
  insightLayoutPreferences: localStorageKey("insight-layout-preferences", 1),
  localMeetingBotActiveSession: localStorageKey("local-meeting-bot-active-session", 1),
});

// Storage can be missing or refuse access (a locked-down profile, a full quota); reading then finds nothing.
export function readStoredText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export type StoredJson = { kind: "absent" } | { kind: "unreadable" } | { kind: "value"; value: unknown };

export function readStoredJson(key: string): StoredJson {
  const text = readStoredText(key);
  if (text === null) return { kind: "absent" };
  try {
    return { kind: "value", value: JSON.parse(text) };
  } catch {
    return { kind: "unreadable" };
  }
}

// Throws the caller's text when the storage refuses the write.
export function writeStoredText(key: string, text: string, failureText: string): void {
  try {
    window.localStorage.setItem(key, text);
  } catch {
    throw new Error(failureText);
  }
}
