// @vitest-environment node
import { describe, expect, it } from "vitest";
import { foldRecordingEvent, initialStreamState, liveInterruption, parseRecordingEvent, waveformLevels, type RecordingStreamState } from "./recording-event-stream";

const ID = "m-1";
const envelope = (type: string, sequence: number, data: object, extra: object = {}) =>
  JSON.stringify({ version: 1, recording_id: ID, type, sequence, timestamp_ms: 1, data, ...extra });
const waveform = (data: object = {}) => ({
  capture_state: "recording",
  start_ms: 0,
  end_ms: 100,
  duration_ms: 100,
  channels: 2,
  rms_by_channel: [0.1, 0.3],
  peak_by_channel: [0.2, 0.5],
  level: 0.3,
  peak: 0.5,
  ...data,
});
const tokens = (data: object = {}) => ({
  asr_state: "streaming",
  segment_key: "seg-1",
  revision: 1,
  segment_state: "interim",
  start_ms: 1500,
  end_ms: 2000,
  text: "こんにちは",
  text_delta: "こんにちは",
  replaces_text: true,
  ...data,
});

function fold(events: Array<[string, string]>, state: RecordingStreamState = initialStreamState("open"), now = 1_000): RecordingStreamState {
  return events.reduce((held, [name, text]) => {
    const event = parseRecordingEvent(name, text, ID);
    return event ? foldRecordingEvent(held, event, ID, now) : held;
  }, state);
}

describe("recording event checks", () => {
  it.each([
    ["a waveform whose level is the largest channel rms", "audio.waveform", envelope("audio.waveform", 1, waveform()), true],
    ["a waveform whose level is not", "audio.waveform", envelope("audio.waveform", 1, waveform({ level: 0.2 })), false],
    ["a waveform with fewer rms values than channels", "audio.waveform", envelope("audio.waveform", 1, waveform({ rms_by_channel: [0.3] })), false],
    ["an event for another recording", "audio.waveform", envelope("audio.waveform", 1, waveform(), { recording_id: "m-2" }), false],
    ["an event whose type is not its name", "transcript.tokens", envelope("audio.waveform", 1, waveform()), false],
    ["an event over 256,000 characters", "transcript.tokens", envelope("transcript.tokens", 1, tokens({ text: "あ".repeat(20_000), pad: "x".repeat(256_000) })), false],
    ["tokens with a bad language tag", "transcript.tokens", envelope("transcript.tokens", 1, tokens({ languages: ["JA"] })), false],
    ["tokens with repeated speakers", "transcript.tokens", envelope("transcript.tokens", 1, tokens({ speaker_ids: ["a", "a"] })), false],
    ["an interruption with recording_continues", "asr.interrupted", envelope("asr.interrupted", 1, { asr_state: "interrupted", reason: "decoder_error", recording_continues: true }), true],
    ["a fatal loss said to be recoverable", "capture.lost", envelope("capture.lost", 1, { capture_state: "lost_fatal", reason: "capture_unavailable", recoverable: true, audio_saved: true }), false],
    ["a negative sequence", "audio.waveform", envelope("audio.waveform", -1, waveform()), false],
  ])("%s: accepted %s", (_name, name, text, accepted) => {
    expect(parseRecordingEvent(name, text, ID) !== null).toBe(accepted);
  });
});

describe("folding events", () => {
  it("keeps the text of sequence 5 when 4 arrives later, and clears an interruption on new tokens", () => {
    const state = fold([
      ["asr.interrupted", envelope("asr.interrupted", 3, { asr_state: "interrupted", reason: "engine_disabled", audio_capture_unaffected: false })],
      ["transcript.tokens", envelope("transcript.tokens", 5, tokens({ text: "五" }))],
      ["transcript.tokens", envelope("transcript.tokens", 4, tokens({ text: "四" }))],
    ]);
    expect(state.transcripts.map((entry) => [entry.text, entry.sequence, entry.startUs])).toEqual([["五", 5, 1_500_000]]);
    expect(state.asrInterruption).toBeNull();
  });

  it("takes an interruption's retry from recording_continues and its text from the reason", () => {
    const state = fold([["asr.interrupted", envelope("asr.interrupted", 1, { asr_state: "interrupted", reason: "decoder_error", recording_continues: true })]]);
    expect(state.asrInterruption).toMatchObject({ retryable: true, detail: "LIVEデコーダーでエラーが発生しました。録音は継続し、次の音声で自動復旧を試みます。" });
  });

  it("keeps the last 56 levels, drops old sequences, and a waveform clears a capture loss", () => {
    const lost = fold([["capture.lost", envelope("capture.lost", 1, { capture_state: "lost_recoverable", reason: "capture_unavailable", recoverable: true, audio_saved: true })]]);
    expect(lost.captureLoss?.detail).toBe("音声入力から新しいPCMを受信できません。取得済みの原音は保持されています。");
    const events: Array<[string, string]> = Array.from({ length: 60 }, (_, i) => ["audio.waveform", envelope("audio.waveform", i + 2, waveform({ rms_by_channel: [0.1, i / 100], level: Math.max(0.1, i / 100) }))]);
    const state = fold([...events, ["audio.waveform", envelope("audio.waveform", 3, waveform())]], lost);
    expect(state.waveform?.samples).toHaveLength(56);
    expect(state.waveform?.sequence).toBe(61);
    expect(state.captureLoss).toBeNull();
  });
});

describe("waveform levels", () => {
  const held = (samples: number[]) => ({ meetingId: ID, source: "capture" as const, sequence: 1, samples, rms: 0, peak: 0, receivedAt: 0 });
  it.each([
    [0.001, 0, 0],
    [1, 0, 1],
    [0.1, 0, 2 / 3],
    [1, 1_200, 0.5],
    [1, 1_700, 0],
    [0, 0, 0],
  ])("level %s at %s ms gives %s", (sample, age, level) => {
    expect(waveformLevels(held([sample]), age, 4).levels[0]).toBeCloseTo(level, 6);
  });

  it("counts fresh up to 700 ms, stale once faded or without a waveform, and interpolates", () => {
    expect(waveformLevels(held([1]), 700)).toMatchObject({ fresh: true, stale: false });
    expect(waveformLevels(held([1]), 1_700)).toMatchObject({ fresh: false, stale: true });
    expect(waveformLevels(null, 0)).toMatchObject({ stale: true, levels: new Array(56).fill(0) });
    expect(waveformLevels(held([0.001, 1]), 0, 3).levels).toEqual([0, expect.closeTo((20 * Math.log10(0.5005) + 60) / 60, 6), 1]);
  });
});

describe("live interruption", () => {
  const base = { meetingId: ID, pushedInterruption: null, liveAvailable: true, hasTokens: false, now: 5 };
  it.each([
    ["live_decoder_error with nothing transcribed", { lastError: "live_decoder_error" }, "decoder_error"],
    ["live_decoder_error after 3 decoded windows", { lastError: "live_decoder_error", decodedWindowsTotal: 3 }, null],
    ["live_asr_disabled", { lastError: "live_asr_disabled" }, "engine_disabled"],
    ["an unknown error", { lastError: "other" }, null],
    ["live not available", { lastError: "live_decoder_error", liveAvailable: false }, null],
    ["silence chunks seen", { lastError: "live_decoder_flush_error", silenceChunks: 1 }, null],
  ])("%s", (_name, given, reason) => {
    expect(liveInterruption({ ...base, ...given })?.reason ?? null).toBe(reason);
  });

  it("is not retryable for a disabled engine", () => {
    expect(liveInterruption({ ...base, lastError: "live_asr_disabled" })?.retryable).toBe(false);
  });
});
