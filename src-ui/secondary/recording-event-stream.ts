// The recording's server-sent event stream: every event checked strictly, the accepted ones folded into one state.
// Old or repeated sequences are dropped, so a reconnect that replays events changes nothing.
import { useEffect, useState } from "react";
import { isOneOf, isRecord, type JsonRecord } from "../foundation";

export type StreamConnection = "idle" | "connecting" | "open" | "reconnecting" | "unsupported";
export type StreamWaveform = { meetingId: string; source: "capture"; sequence: number; samples: number[]; rms: number; peak: number; receivedAt: number };
export type StreamTranscript = {
  meetingId: string;
  segmentKey: string;
  text: string;
  startUs: number;
  speakerIds: string[];
  languages: string[];
  translations: Record<string, string>;
  endpointDetected: boolean;
  final: boolean;
  sequence: number;
  receivedAt: number;
  arrivalIndex: number;
};
export type AsrInterruption = { meetingId: string; reason: string; detail: string; retryable: boolean; audioCaptureUnaffected: boolean; receivedAt: number };
export type CaptureLoss = { meetingId: string; source: string; reason: string; detail: string; retryable: boolean; receivedAt: number; sequence?: number };
export type RecordingStreamState = {
  connection: StreamConnection;
  waveform: StreamWaveform | null;
  transcripts: StreamTranscript[];
  asrInterruption: AsrInterruption | null;
  captureLoss: CaptureLoss | null;
};

export const RECORDING_EVENT_NAMES = ["audio.waveform", "transcript.tokens", "asr.interrupted", "capture.lost"] as const;
export type RecordingEventName = (typeof RECORDING_EVENT_NAMES)[number];
export const WAVEFORM_SAMPLES = 56;
const DATA_LIMIT = 256_000;
const TEXT_LIMIT = 20_000;

export const INTERRUPTION_TEXTS: Readonly<Record<string, string>> = {
  capture_lost: "音声入力が停止したため、LIVE文字起こしも中断しました。",
  decoder_error: "LIVEデコーダーでエラーが発生しました。録音は継続し、次の音声で自動復旧を試みます。",
  decoder_flush_error: "LIVE文字起こしの確定処理を完了できませんでした。録音は継続し、FINALで再処理します。",
  decoder_stop_timeout: "ローカル文字起こしの終了確認が時間内に完了しませんでした。",
  engine_disabled: "ローカル文字起こしエンジンが無効です。録音は継続し、FINAL処理は別途実行できます。",
};
export const interruptionText = (reason: string) => INTERRUPTION_TEXTS[reason] ?? "ローカル文字起こしの更新が中断しました。";

export function initialStreamState(connection: StreamConnection = "idle"): RecordingStreamState {
  return { connection, waveform: null, transcripts: [], asrInterruption: null, captureLoss: null };
}

const count = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const unit = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 1;
const LANGUAGE = /^[a-z]{2,3}(?:-[A-Z]{2})?$/;

function distinctTexts(value: unknown, most: number, length: number, each: (text: string) => boolean = () => true): boolean {
  return (
    Array.isArray(value) &&
    value.length <= most &&
    new Set(value).size === value.length &&
    value.every((entry) => typeof entry === "string" && entry !== "" && entry.length <= length && each(entry))
  );
}

function span(data: JsonRecord): boolean {
  return count(data.start_ms) && count(data.end_ms) && (data.end_ms as number) >= (data.start_ms as number);
}

function waveformFits(data: JsonRecord): boolean {
  if (data.capture_state !== "recording" || !span(data) || !Number.isSafeInteger(data.duration_ms) || (data.duration_ms as number) < 1) return false;
  const channels = data.channels;
  if (!Number.isSafeInteger(channels) || (channels as number) < 1 || (channels as number) > 32) return false;
  const lists = [data.rms_by_channel, data.peak_by_channel];
  if (!lists.every((list) => Array.isArray(list) && list.length === channels && list.every(unit))) return false;
  if (!unit(data.level) || !unit(data.peak)) return false;
  const top = (list: unknown) => Math.max(...(list as number[]));
  return Math.abs(data.level - top(data.rms_by_channel)) <= 0.000001 && Math.abs(data.peak - top(data.peak_by_channel)) <= 0.000001;
}

function tokensFit(data: JsonRecord): boolean {
  const key = data.segment_key;
  if (data.asr_state !== "streaming" || typeof key !== "string" || key === "" || key.length > 256) return false;
  if (!Number.isSafeInteger(data.revision) || (data.revision as number) < 1) return false;
  if (!isOneOf(data.segment_state, ["interim", "stable"]) || !span(data)) return false;
  if (![data.text, data.text_delta].every((text) => typeof text === "string" && text.length <= TEXT_LIMIT)) return false;
  if (data.speaker_ids !== undefined && !distinctTexts(data.speaker_ids, 6, 128)) return false;
  if (data.languages !== undefined && !distinctTexts(data.languages, 16, 32, (tag) => LANGUAGE.test(tag))) return false;
  if (data.translations !== undefined) {
    if (!isRecord(data.translations)) return false;
    const entries = Object.entries(data.translations);
    if (entries.length > 16) return false;
    if (!entries.every(([tag, text]) => LANGUAGE.test(tag) && typeof text === "string" && text.trim() !== "" && text.length <= TEXT_LIMIT)) return false;
  }
  if (data.endpoint_detected !== undefined && typeof data.endpoint_detected !== "boolean") return false;
  return typeof data.replaces_text === "boolean";
}

function interruptionFits(data: JsonRecord): boolean {
  if (data.asr_state !== "interrupted" || !isOneOf(data.reason, Object.keys(INTERRUPTION_TEXTS))) return false;
  return data.audio_capture_unaffected !== undefined ? typeof data.audio_capture_unaffected === "boolean" : typeof data.recording_continues === "boolean";
}

function lossFits(data: JsonRecord): boolean {
  return (
    isOneOf(data.capture_state, ["lost_recoverable", "lost_fatal"]) &&
    data.reason === "capture_unavailable" &&
    typeof data.recoverable === "boolean" &&
    data.recoverable === (data.capture_state === "lost_recoverable") &&
    typeof data.audio_saved === "boolean"
  );
}

const DATA_CHECKS: Record<RecordingEventName, (data: JsonRecord) => boolean> = {
  "audio.waveform": waveformFits,
  "transcript.tokens": tokensFit,
  "asr.interrupted": interruptionFits,
  "capture.lost": lossFits,
};

export type RecordingEvent = { type: RecordingEventName; sequence: number; data: JsonRecord };

// The event's envelope and data, or null for anything malformed, foreign or too long.
export function parseRecordingEvent(name: string, text: string, meetingId: string): RecordingEvent | null {
  if (!isOneOf(name, RECORDING_EVENT_NAMES) || typeof text !== "string" || text.length > DATA_LIMIT) return null;
  let envelope: unknown;
  try {
    envelope = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(envelope) || envelope.version !== 1 || envelope.recording_id !== meetingId || envelope.type !== name) return null;
  if (!count(envelope.sequence) || !count(envelope.timestamp_ms) || !isRecord(envelope.data)) return null;
  return DATA_CHECKS[name](envelope.data) ? { type: name, sequence: envelope.sequence, data: envelope.data } : null;
}

function compareTranscripts(a: StreamTranscript, b: StreamTranscript): number {
  if (a.startUs !== b.startUs) return a.startUs - b.startUs;
  return a.segmentKey < b.segmentKey ? -1 : a.segmentKey > b.segmentKey ? 1 : 0;
}

export function foldRecordingEvent(state: RecordingStreamState, event: RecordingEvent, meetingId: string, now: number): RecordingStreamState {
  const { data, sequence } = event;
  switch (event.type) {
    case "audio.waveform": {
      const held = state.waveform;
      if (held && sequence <= held.sequence) return state;
      const level = data.level as number;
      const samples = [...(held?.samples ?? []), level].slice(-WAVEFORM_SAMPLES);
      const loss = state.captureLoss;
      const captureLoss = loss && loss.source !== "capture" && loss.source !== "unknown" ? loss : null;
      return { ...state, captureLoss, waveform: { meetingId, source: "capture", sequence, samples, rms: level, peak: data.peak as number, receivedAt: now } };
    }
    case "transcript.tokens": {
      const key = data.segment_key as string;
      const held = state.transcripts.find((entry) => entry.segmentKey === key);
      if (held && sequence <= held.sequence) return state;
      const arrivalIndex = state.transcripts.reduce((most, entry) => Math.max(most, entry.arrivalIndex + 1), 0);
      const entry: StreamTranscript = {
        meetingId,
        segmentKey: key,
        text: data.text as string,
        startUs: (data.start_ms as number) * 1000,
        speakerIds: (data.speaker_ids as string[] | undefined) ?? [],
        languages: (data.languages as string[] | undefined) ?? [],
        translations: (data.translations as Record<string, string> | undefined) ?? {},
        endpointDetected: data.endpoint_detected === true,
        final: data.segment_state === "stable",
        sequence,
        receivedAt: now,
        arrivalIndex,
      };
      const transcripts = [...state.transcripts.filter((other) => other.segmentKey !== key), entry].sort(compareTranscripts);
      return { ...state, transcripts, asrInterruption: null };
    }
    case "asr.interrupted": {
      const unaffected = (data.audio_capture_unaffected ?? data.recording_continues) as boolean;
      const reason = data.reason as string;
      return {
        ...state,
        asrInterruption: { meetingId, reason, detail: interruptionText(reason), retryable: unaffected, audioCaptureUnaffected: unaffected, receivedAt: now },
      };
    }
    case "capture.lost":
      return {
        ...state,
        captureLoss: {
          meetingId,
          source: "capture",
          reason: "capture_unavailable",
          detail: data.audio_saved ? "音声入力から新しいPCMを受信できません。取得済みの原音は保持されています。" : "音声入力からPCMを受信できません。",
          retryable: data.recoverable as boolean,
          receivedAt: now,
          sequence,
        },
      };
  }
}

export type EventSourceFactory = (url: string) => EventSource;
const defaultFactory: EventSourceFactory = (url) => new EventSource(url, { withCredentials: true });

// The hook: opens the stream while the recording is active; a change of meeting, activity or reconnect counter
// closes the old stream and starts from an empty state.
export function recordingEventStream(
  meetingId: string | null,
  active: boolean,
  options: { factory?: EventSourceFactory; now?: () => number } = {},
): { state: RecordingStreamState; reconnect: () => void } {
  const [round, setRound] = useState(0);
  const [state, setState] = useState<RecordingStreamState>(() => initialStreamState());
  const factory = options.factory;
  const now = options.now;
  useEffect(() => {
    const live = active && meetingId !== null;
    setState(initialStreamState(live ? "connecting" : "idle"));
    if (!live) return;
    const make = factory ?? (typeof EventSource === "function" ? defaultFactory : null);
    if (!make) {
      setState(initialStreamState("unsupported"));
      return;
    }
    const clock = now ?? Date.now;
    const source = make(`/api/v1/recordings/${encodeURIComponent(meetingId)}/events`);
    let current = true;
    const onOpen = () => current && setState((held) => ({ ...held, connection: "open" }));
    const onError = () => current && setState((held) => ({ ...held, connection: "reconnecting" }));
    const listeners = RECORDING_EVENT_NAMES.map((name) => {
      const listener = (message: Event) => {
        if (!current) return;
        const event = parseRecordingEvent(name, (message as MessageEvent).data, meetingId);
        if (event) setState((held) => foldRecordingEvent(held, event, meetingId, clock()));
      };
      source.addEventListener(name, listener);
      return [name, listener] as const;
    });
    source.addEventListener("open", onOpen);
    source.addEventListener("error", onError);
    return () => {
      current = false;
      source.removeEventListener("open", onOpen);
      source.removeEventListener("error", onError);
      for (const [name, listener] of listeners) source.removeEventListener(name, listener);
      source.close();
    };
  }, [meetingId, active, round, factory, now]);
  return { state, reconnect: () => setRound((value) => value + 1) };
}

// Bar heights from the newest levels: full for 700 ms after the last event, then fading to nothing by 1,700 ms.
// The caller's clock for the waveform: refreshed every 120 ms from each new waveform until 1,700 ms after its
// receipt, when the bars have faded out, then it stops.
export function useWaveformClock(receivedAt: number | null, now: () => number = Date.now): number {
  const [tick, setTick] = useState(now);
  useEffect(() => {
    if (receivedAt === null) return;
    setTick(now());
    const timer = setInterval(() => {
      const at = now();
      setTick(at);
      if (at - receivedAt > 1_700) clearInterval(timer);
    }, 120);
    return () => clearInterval(timer);
  }, [receivedAt, now]);
  return tick;
}

export function waveformLevels(waveform: StreamWaveform | null, now: number, bars = WAVEFORM_SAMPLES): { levels: number[]; fresh: boolean; stale: boolean } {
  if (!waveform || waveform.samples.length === 0) return { levels: new Array(bars).fill(0), fresh: false, stale: true };
  const age = Math.max(0, now - waveform.receivedAt);
  const fade = age <= 700 ? 1 : Math.max(0, 1 - (age - 700) / 1000);
  const samples = waveform.samples;
  const resampled =
    samples.length === bars
      ? samples
      : samples.length === 1
        ? new Array(bars).fill(samples[0])
        : Array.from({ length: bars }, (_, i) => {
            const at = (i * (samples.length - 1)) / Math.max(1, bars - 1);
            const low = Math.floor(at);
            const high = Math.min(samples.length - 1, low + 1);
            return (samples[low] as number) + ((samples[high] as number) - (samples[low] as number)) * (at - low);
          });
  const levels = resampled.map((value) => {
    if (!(typeof value === "number" && Number.isFinite(value) && value > 0)) return 0;
    const level = (20 * Math.log10(Math.min(1, value)) + 60) / 60;
    return Math.min(1, Math.max(0, level)) * fade;
  });
  return { levels, fresh: age <= 700, stale: fade === 0 };
}

const LAST_ERROR_REASONS: Readonly<Record<string, string>> = {
  live_decoder_error: "decoder_error",
  live_decoder_flush_error: "decoder_flush_error",
  live_asr_disabled: "engine_disabled",
};

export function liveInterruption(input: {
  meetingId: string;
  pushedInterruption: AsrInterruption | null;
  lastError: string | null | undefined;
  liveAvailable: boolean;
  hasTokens: boolean;
  decodedWindowsTotal?: number;
  silentWindowsTotal?: number;
  silenceChunks?: number;
  now: number;
}): AsrInterruption | null {
  if (input.pushedInterruption) return input.pushedInterruption;
  const reason = input.lastError ? LAST_ERROR_REASONS[input.lastError] : undefined;
  if (!reason || !input.liveAvailable || input.hasTokens) return null;
  if ((input.decodedWindowsTotal ?? 0) > 0 || (input.silentWindowsTotal ?? 0) > 0 || (input.silenceChunks ?? 0) > 0) return null;
  return {
    meetingId: input.meetingId,
    reason,
    detail: interruptionText(reason),
    retryable: reason !== "engine_disabled",
    audioCaptureUnaffected: true,
    receivedAt: input.now,
  };
}
