import { afterEach, describe, expect, it } from "vitest";
import { asrCell, botRouteCell, captureLoss, failureFingerprint } from "./live-cells";
import { MARKER_INVALID, MARKER_NO_MEETING, readLiveMarkers, writeLiveMarkers, type LiveMarker } from "./live-markers";
import { mergeSegments, politeLine, speakerNumbers, transcriptRows } from "./live-transcript";
import { validateRouteMonitor, type LiveSegment, type RecordingStatus } from "./recording-status";

const segment = (key: string, startS: number, text: string, speaker?: string, revision = 1): LiveSegment => ({
  segment_key: key,
  state: "stable",
  revision_number: revision,
  start_us: startS * 1_000_000,
  text,
  speaker_ids: speaker ? [speaker] : [],
});

describe("live transcript", () => {
  it("keeps older segments, replaces a new revision in place and keeps unchanged objects", () => {
    const held = [segment("a", 0, "一"), segment("b", 2, "二")];
    const merged = mergeSegments(held, [segment("b", 2, "二改", undefined, 2), segment("c", 4, "三")]);
    expect(merged.map((entry) => entry.text)).toEqual(["一", "二改", "三"]);
    expect(merged[0]).toBe(held[0]);
    expect(mergeSegments(merged, [segment("a", 0, "一")])[0]).toBe(held[0]);
  });

  it("joins paragraph rows by first speaker within 60 s of the row's start", () => {
    const segments = [segment("a", 0, "一", "s1"), segment("b", 30, "二", "s1"), segment("c", 61, "三", "s1"), segment("d", 62, "四", "s2"), segment("e", 63, "五")];
    expect(transcriptRows(segments, "paragraph").map((row) => [row.key, row.keys, row.text])).toEqual([
      ["a", ["a", "b"], "一\n二"],
      ["c", ["c"], "三"],
      ["d", ["d"], "四"],
      ["e", ["e"], "五"],
    ]);
    expect(transcriptRows(segments, "standard")).toHaveLength(5);
  });

  it("numbers speakers by the stable order, else by first appearance", () => {
    expect([...speakerNumbers(["s2", "s1"], [])]).toEqual([["s2", 1], ["s1", 2]]);
    expect([...speakerNumbers(undefined, [segment("a", 0, "", "s1"), segment("b", 1, "", "s3"), segment("c", 2, "", "s1")])]).toEqual([["s1", 1], ["s3", 2]]);
  });

  it.each([
    [{ stableCount: 2, pushed: [], rows: transcriptRows([segment("a", 0, "  最新の   発言 ")], "standard"), liveUsable: true, active: true }, "LIVE字幕: 2件。最新: 最新の 発言。LIVEは暫定表示で、停止後のFINALで補正します。"],
    [{ stableCount: 0, pushed: [], rows: [], liveUsable: false, active: true }, "LIVE字幕: 利用できません。録音と原音保存は継続しています。停止後にFINALで文字起こしできます。"],
    [{ stableCount: 0, pushed: [], rows: [], liveUsable: true, active: true }, "LIVE字幕: 音声待ち。届いた字幕はLIVEの暫定表示です。"],
  ])("polite line %#", (input, line) => {
    expect(politeLine(input)).toBe(line);
  });
});

describe("route monitor and cells", () => {
  const monitor = (status: string, reason: string | null, checkedAt: string | null, checks: number) => ({ schema_version: 1, status, reason, checked_at: checkedAt, checks });
  it.each([
    ["active without checks", monitor("active", null, null, 0), true],
    ["active with checks but no time", monitor("active", null, null, 2), false],
    ["lost with a reason", monitor("lost", "endpoint_changed", "2026-12-14T06:30:00Z", 3), true],
    ["lost with no_preflight", monitor("lost", "no_preflight", "2026-12-14T06:30:00Z", 3), false],
    ["lost with an unknown reason", monitor("lost", "gone", "2026-12-14T06:30:00Z", 3), false],
    ["stopped", monitor("stopped", "recording_stopped", "2026-12-14T06:30:00+09:00", 3), true],
    ["not_run", monitor("not_run", "no_preflight", null, 0), true],
    ["an extra key", { ...monitor("active", null, null, 0), extra: 1 }, false],
  ])("%s: valid %s", (_name, value, valid) => {
    expect(validateRouteMonitor(value) !== null).toBe(valid);
  });

  it.each([
    [monitor("active", null, "2026-12-14T06:30:00Z", 4), { label: "経路監視中", small: "4回確認済み" }],
    [monitor("lost", "endpoint_changed", "2026-12-14T06:30:00Z", 4), { label: "経路ロスト", small: "選択したアプリの出力経路が変更されました。" }],
    [monitor("not_run", "no_preflight", null, 0), null],
  ])("bot route cell %#", (value, cell) => {
    const status: RecordingStatus = { meeting_id: "m", active: true, application_audio_route_monitor: validateRouteMonitor(value) };
    expect(botRouteCell(status)).toEqual(cell);
  });

  const status = (live: RecordingStatus["live"], extra: Partial<RecordingStatus> = {}): RecordingStatus => ({ meeting_id: "m", active: true, live, ...extra });
  const interruption = (reason: string) => ({ meetingId: "m", reason, detail: "", retryable: true, audioCaptureUnaffected: true, receivedAt: 0 });
  const input = { liveOn: true, interruption: null, status: status({ available: true }), hasRows: false, connection: "open", liveWaveform: false };
  it.each([
    ["live off", { liveOn: false, hasRows: true }, "オフ"],
    ["capture lost", { interruption: interruption("capture_lost") }, "入力待ち"],
    ["engine disabled", { interruption: interruption("engine_disabled") }, "エンジン停止"],
    ["another interruption", { interruption: interruption("decoder_error") }, "自動復旧中"],
    ["live unavailable", { status: status({ available: false }) }, "エンジン利用不可"],
    ["diagnostics disabled", { status: status({ available: true, engine_diagnostics: { status: "DISABLED" } }) }, "エンジン利用不可"],
    ["initializing", { status: status({ available: true, engine_diagnostics: { status: "initializing" } }) }, "準備中"],
    ["busy", { status: status({ available: true, engine_diagnostics: { status: "busy" } }) }, "解析中"],
    ["lagging", { hasRows: true, status: status({ available: true, engine_diagnostics: { decode_duration_ms_p95: 2_000, window_seconds: 1.5 } }) }, "処理遅延"],
    ["rows", { hasRows: true }, "文字起こし中"],
    ["silence", { status: status({ available: true }, { audio_quality: { silence_chunks: 2 } }) }, "無音を除外"],
    ["failed windows", { status: status({ available: true, engine_diagnostics: { failed_windows_total: 1 } }) }, "再試行待ち"],
    ["decoded windows", { status: status({ available: true, engine_diagnostics: { decoded_windows_total: 1 } }) }, "解析済み・字幕待ち"],
    ["reconnecting", { connection: "reconnecting" }, "接続確認中"],
    ["waveform", { liveWaveform: true }, "発言待ち"],
    ["nothing yet", {}, "音声待ち"],
  ])("ASR cell: %s", (_name, given, label) => {
    expect(asrCell({ ...input, ...given }).label).toBe(label);
  });

  it("names the microphone when every source failed and fingerprints the failures", () => {
    const failed = (code: string) => ({ state: "failed", failure_code: code, user_status: { retryable: false, audio_saved: true } });
    const status: RecordingStatus = { meeting_id: "m", active: true, sources: { system: failed("loopback_lost"), microphone: failed("device_gone") } };
    expect(captureLoss(status, null)).toMatchObject({ source: "microphone", reason: "device_gone", retryable: false, detail: "マイクから新しい音声を取得できません。取得済みの原音は保持されています。" });
    expect(failureFingerprint(status)).toBe("microphone:device_gone|system:loopback_lost");
  });
});

describe("live markers", () => {
  afterEach(() => window.localStorage.clear());
  const marker = (i: number, meetingId = "m"): LiveMarker => ({
    id: `id-${i}`,
    meetingId,
    definitionId: "decision",
    label: "決定事項",
    tone: "blue",
    atUs: i,
    createdAt: new Date(Date.UTC(2026, 11, 14, 0, 0, i)).toISOString(),
  });

  it("saves a 600-marker list as its last 500 and reads it back", () => {
    const kept = writeLiveMarkers("m", Array.from({ length: 600 }, (_, i) => marker(i)));
    expect(kept).toHaveLength(500);
    expect(readLiveMarkers("m").map((entry) => entry.id)[0]).toBe("id-100");
  });

  it("refuses a blank meeting and an invalid marker, and keeps the 50 newest meetings", () => {
    expect(() => writeLiveMarkers(" ", [])).toThrow(MARKER_NO_MEETING);
    expect(() => writeLiveMarkers("m", [{ ...marker(1), tone: "red" as never }])).toThrow(MARKER_INVALID);
    expect(() => writeLiveMarkers("m", [marker(1, "other")])).toThrow(MARKER_INVALID);
    for (let i = 0; i < 52; i++) writeLiveMarkers(`m-${i}`, [marker(i, `m-${i}`)]);
    expect(readLiveMarkers("m-0")).toEqual([]);
    expect(readLiveMarkers("m-51")).toHaveLength(1);
  });
});
