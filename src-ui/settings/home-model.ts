// What the home page shows of the workspace's data: meeting labels, durations, the input state and its guidance,
// and the short labels of the recording environment. Pure, so that each rule is tested as a table.
import type { DisplaySettings, ProductPreferences, TranscriptionProcessingSettings } from "../foundation";
import type { AccountSummary } from "./managed-cloud-status";

type HomePanelId = DisplaySettings["homePanelOrder"][number];

export const HOME_PANEL_TITLES: Record<HomePanelId, string> = {
  "recent-notes": "最近のノート",
  "recent-processing": "処理待ち・最近の処理",
  "recording-environment": "録音環境",
  devices: "接続デバイス情報",
  upcoming: "直近の予定",
  insights: "インサイト概要",
};

export const SHOWN_HOME_PANELS = 4;
export const RECENT_MEETINGS = 5;
export const FALLBACK_USER_NAME = "VornAI Daruvユーザー";

export type ProcessingTone = "active" | "waiting" | "done" | "warning";

// The recent notes label and the processing label with its tone of one meeting status.
export function meetingStatusLabels(status: string): { recent: string; processing: string; tone: ProcessingTone } {
  const value = status.trim().toLowerCase();
  if (value === "recording" || value === "recording_paused") return { recent: "録音中", processing: "録音中", tone: "active" };
  if (value === "captured") return { recent: "録音済み", processing: "文字起こし待ち", tone: "waiting" };
  if (value === "imported") return { recent: "録音済み", processing: "保存済み", tone: "done" };
  if (value.startsWith("processing_")) return { recent: "処理中", processing: "処理中", tone: "active" };
  if (value === "review_required") return { recent: "確認待ち", processing: "確認待ち", tone: "waiting" };
  if (value === "verified") return { recent: "完了", processing: "完了", tone: "done" };
  if (value === "completed") return { recent: "完了", processing: "保存済み", tone: "done" };
  if (value === "failed") return { recent: "要確認", processing: "要確認", tone: "warning" };
  if (value.startsWith("failed")) return { recent: "要確認", processing: "保存済み", tone: "done" };
  return { recent: "保存済み", processing: "保存済み", tone: "done" };
}

// H:MM:SS with hours, else M:SS; whole seconds of a microsecond value, never below 0.
export function homeDuration(durationUs: unknown): string {
  const us = typeof durationUs === "number" && Number.isFinite(durationUs) ? durationUs : 0;
  const seconds = Math.max(0, Math.floor(us / 1_000_000));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = String(seconds % 60).padStart(2, "0");
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}

// The name an account is greeted and listed by; null for no account.
export function accountName(account: AccountSummary): string | null {
  if (!account.authenticated) return null;
  const display = account.displayName?.trim() ?? "";
  if (display !== "") return display;
  const email = account.email?.trim() ?? "";
  return email !== "" ? email : FALLBACK_USER_NAME;
}

export type InputProbe = { status: string | null; rms: number | null; signal_state: string | null };
export type InputState = "unselected" | "very_low" | "silence" | "permission" | "unavailable" | "present" | "unmeasured";

export function inputStateOf(selected: boolean, lastLevel: number | null, probe: InputProbe | null): InputState {
  if (!selected) return "unselected";
  const rms = probe?.rms ?? null;
  if (probe?.signal_state === "very_low" || (probe?.status === "silence" && rms !== null && rms > 0)) return "very_low";
  if (probe?.signal_state === "silence" || probe?.status === "silence") return "silence";
  if (probe?.status === "permission") return "permission";
  if (probe?.status === "unavailable") return "unavailable";
  const level = probe?.status === "measured" ? rms : lastLevel;
  return level !== null && level > 0 ? "present" : "unmeasured";
}

export type GuidanceTone = "warning" | "success" | "neutral";

export function inputGuidance(state: InputState, microphone: string | null): { tone: GuidanceTone; title: string; body: string } {
  const name = microphone && microphone.trim() !== "" ? microphone : "現在のマイク";
  switch (state) {
    case "very_low":
      return {
        tone: "warning",
        title: "入力が非常に小さいです",
        body: `長時間録音の前に、別のマイクを選ぶか、選択中のマイク（${name}）のミュートと Windows の入力音量を確認して、もう一度測定してください。原音は加工せず保存します。`,
      };
    case "silence":
      return {
        tone: "warning",
        title: "入力は無音です",
        body: `ミュートを解除し、選択中のマイク（${name}）と Windows の入力音量を確認してから、もう一度測定してください。測定が無音でも録音は開始できます。`,
      };
    case "permission":
      return {
        tone: "warning",
        title: "マイクの許可が必要です",
        body: "Windows のマイクのプライバシー設定で、このアプリのアクセスを許可してから、もう一度測定してください。録音を開始する前に、マイクを利用できる状態へ戻してください。保存済みの録音には影響しません。",
      };
    case "unavailable":
      return {
        tone: "warning",
        title: "入力レベルを計測できません",
        body: `選択中のマイク（${name}）を確認できませんでした。録音設定でマイクを再選択または再接続してから、もう一度測定してください。録音を開始する前に、マイクを利用できる状態へ戻してください。保存済みの録音には影響しません。`,
      };
    case "present":
      return { tone: "success", title: "入力信号を確認しました", body: "表示値は今回の選択中マイクの実測値です。録音を開始できます。" };
    case "unselected":
      return { tone: "neutral", title: "入力デバイスを選択してください", body: "録音に使うマイクを選択すると、入力レベルを実測して状態を確認できます。" };
    case "unmeasured":
      return { tone: "neutral", title: "入力レベルは未測定です", body: "音声を入力できる状態で測定すると、選択中のマイクの実測値を確認できます。" };
  }
}

const LANGUAGE_LABELS: Record<ProductPreferences["transcriptionLanguage"], string> = { ja: "日本語", en: "English", zh: "中文", auto: "自動判定" };
const MODE_LABELS: Record<TranscriptionProcessingSettings["transcription_mode"], string> = {
  vornai_vizez_ai: "VornAI Daruv AI",
  personal_api: "個人利用のAPI",
  local: "端末内AI",
};

// The stored processing settings read back as "local" whatever was chosen, so this reads "端末内AI" today.
export function transcriptionMethodText(language: ProductPreferences["transcriptionLanguage"], mode: TranscriptionProcessingSettings["transcription_mode"]): string {
  return `${LANGUAGE_LABELS[language]}・${MODE_LABELS[mode]}`;
}

export function systemAudioText(
  preferences: Pick<ProductPreferences, "captureSystemAudio" | "systemAudioScope" | "selectedApplicationAudioSourceId">,
  applications: ReadonlyArray<{ source_id: string; application_name: string }>,
  defaultOutput: { display_name: string } | null,
): string {
  if (!preferences.captureSystemAudio) return "録音しない";
  if (preferences.systemAudioScope === "application")
    return applications.find((source) => source.source_id === preferences.selectedApplicationAudioSourceId)?.application_name ?? "対象アプリの音声";
  return defaultOutput?.display_name ?? "既定の出力を確認できません";
}

export function outputDeviceText(defaultOutput: { display_name: string; is_default: boolean } | null, status: string): string {
  if (defaultOutput) return defaultOutput.display_name + (defaultOutput.is_default ? "（既定）" : "");
  return status === "failed" ? "出力デバイスを取得できません" : "既定の出力を確認できません";
}

// The first candidate still waiting to be prepared.
export function upcomingCandidate<T extends { state: string }>(candidates: readonly T[]): T | null {
  return candidates.find((candidate) => candidate.state === "pending") ?? null;
}

export function insightFigures(meetings: ReadonlyArray<{ duration_us?: unknown; audio_available?: unknown }>): { count: number; duration: string; withAudio: number } {
  let total = 0;
  for (const meeting of meetings) if (typeof meeting.duration_us === "number" && Number.isFinite(meeting.duration_us) && meeting.duration_us > 0) total += meeting.duration_us;
  return { count: meetings.length, duration: homeDuration(total), withAudio: meetings.filter((meeting) => meeting.audio_available === true).length };
}

// The probe's level part as the home page reads it; fields of another type count as absent.
export function inputProbeOf(result: { input_level_probe?: unknown } | null): InputProbe | null {
  const level = result?.input_level_probe;
  if (typeof level !== "object" || level === null) return null;
  const { status, rms, signal_state } = level as Record<string, unknown>;
  return {
    status: typeof status === "string" ? status : null,
    rms: typeof rms === "number" && Number.isFinite(rms) ? rms : null,
    signal_state: typeof signal_state === "string" ? signal_state : null,
  };
}
