// What the start sends: the default title, the start request with its keys in order, and the preflight gate's state.
import { cutToCharacters, type ProductPreferences } from "../foundation";
import { structuredContext, type AsrContext, type StructuredContext } from "./asr-context";

export type RecordingDraft = {
  title: string;
  projectIds: string[];
  sourceCandidateId: string | null;
  sourceName: string | null;
  asrContext?: AsrContext;
};

export function emptyRecordingDraft(): RecordingDraft {
  return { title: "", projectIds: [], sourceCandidateId: null, sourceName: null };
}

const TITLE_LIMIT = 500;

export function defaultTitle(draftTitle: string, meetingToolLabel: string | null, now: Date): string {
  const typed = cutToCharacters(draftTitle.trim(), TITLE_LIMIT);
  if (typed !== "") return typed;
  const date = now.toLocaleString("ja-JP", { month: "numeric", day: "numeric", hour: "2-digit", minute: "2-digit" });
  return meetingToolLabel ? `${meetingToolLabel} · ${date}` : `${date} の会議`;
}

export type StartRecordingRequest = {
  device_id: string;
  title: string;
  project_ids: string[];
  capture_system_audio: boolean;
  application_audio_source_id: string | null;
  allow_device_wide_fallback: boolean;
  end_reminder_enabled: boolean;
  language_hints: string[];
  processing_mode: "local" | "vornai_vizez_ai";
  realtime_transcription: boolean;
  live_translation?: { type: "one_way"; target_language: string };
  structured_context?: StructuredContext;
  application_audio_preflight_id?: string;
};

export type StartOptions = {
  captureSystemAudio: boolean;
  applicationSourceId: string | null;
  allowDeviceWideFallback: boolean;
  transcriptionLanguage: ProductPreferences["transcriptionLanguage"];
  endReminderEnabled: boolean;
  draft: RecordingDraft;
  preflightId: string | null;
};

export type StartSettings = {
  processingMode: "local" | "vornai_vizez_ai";
  realtimeTranscription: boolean;
  realtimeTranslation: boolean;
  liveTranslationEnabled: boolean;
  liveTranslationLanguage: string;
  meetingToolLabel: string | null;
  now: Date;
};

// Built key by key in the order the local core logs and checks.
export function buildStartRequest(deviceId: string, options: StartOptions, settings: StartSettings): StartRecordingRequest {
  const application = options.captureSystemAudio && options.applicationSourceId ? options.applicationSourceId : null;
  const request: StartRecordingRequest = {
    device_id: deviceId,
    title: defaultTitle(options.draft.title, settings.meetingToolLabel, settings.now),
    project_ids: [...options.draft.projectIds],
    capture_system_audio: options.captureSystemAudio,
    application_audio_source_id: application,
    allow_device_wide_fallback: application !== null && options.allowDeviceWideFallback,
    end_reminder_enabled: options.endReminderEnabled,
    language_hints: [options.transcriptionLanguage],
    processing_mode: settings.processingMode,
    realtime_transcription: settings.realtimeTranscription,
  };
  if (settings.realtimeTranscription && settings.realtimeTranslation && settings.liveTranslationEnabled)
    request.live_translation = { type: "one_way", target_language: settings.liveTranslationLanguage };
  const context = structuredContext(options.draft.title, options.draft.asrContext);
  if (context) request.structured_context = context;
  if (options.preflightId) request.application_audio_preflight_id = options.preflightId;
  return request;
}

export type ApplicationAudioPreflightGate = {
  sessionId: string;
  sessionSequence: number;
  sourceId: string;
  preflightId: string;
  expiresAt: number;
};

export type GateState = "missing" | "expired" | "scope" | "source" | "fallback" | null;

export function preflightGateState(
  gate: ApplicationAudioPreflightGate | null,
  required: boolean,
  preferences: Pick<ProductPreferences, "captureSystemAudio" | "systemAudioScope" | "selectedApplicationAudioSourceId" | "allowDeviceWideFallback">,
  now: number,
): GateState {
  if (!gate) return required ? "missing" : null;
  if (gate.expiresAt < now) return "expired";
  if (!preferences.captureSystemAudio || preferences.systemAudioScope !== "application") return "scope";
  if (preferences.selectedApplicationAudioSourceId !== gate.sourceId) return "source";
  if (preferences.allowDeviceWideFallback) return "fallback";
  return null;
}

export const GATE_TEXTS: Record<Exclude<GateState, null>, string> = {
  missing: "PCM確認の有効期限が切れました。設定画面から音声経路を再確認してください。",
  expired: "PCM確認の有効期限が切れました。設定画面から音声経路を再確認してください。",
  source: "確認済みの対象アプリと現在の選択が異なります。確認済みのアプリを選び直してください。",
  scope: "確認済みのアプリ音声設定が変更されています。アプリ音声・選択したアプリを使用してください。",
  fallback: "確認済み経路では端末全体へのフォールバックを許可できません。",
};

// The host's answer for the gate's bot session: the same session, still joined, the same source, not older.
export function gateSessionHolds(answer: unknown, gate: ApplicationAudioPreflightGate): boolean {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) return false;
  const session = answer as Record<string, unknown>;
  return (
    session.sessionId === gate.sessionId &&
    session.state === "JOINED" &&
    session.applicationSourceId === gate.sourceId &&
    Number.isSafeInteger(session.sequence) &&
    (session.sequence as number) >= gate.sessionSequence
  );
}
