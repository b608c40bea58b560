// @vitest-environment node
import { describe, expect, it } from "vitest";
import { availableFormats, checkEnqueueAnswer, checkExportAnswer, defaultFormat, downloadLink, exportBlockingReason, exportSizeText, queuedText } from "./exports";
import { SEEK_TEXTS, startSeek, type SeekPlayer } from "./segment-seek";

const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const REVISION = "019a2b3e-0001-7000-8000-000000000001";
const ORIGIN = "http://127.0.0.1:8765";
const SHA = "a".repeat(64);

describe("export formats", () => {
  const cases: Array<[string, unknown, string | null, string[], string]> = [
    ["vtt and an unknown format, with a revision", ["vtt", "docx"], REVISION, ["vtt", "package"], "vtt"],
    ["everything known, listed out of order", ["txt", "md", "minutes", "srt"], REVISION, ["minutes", "md", "srt", "txt", "package"], "minutes"],
    ["md without minutes", ["csv", "md"], REVISION, ["md", "csv", "package"], "md"],
    ["no revision: nothing to pack", ["csv"], null, ["csv"], "csv"],
    ["no list", undefined, null, [], ""],
  ];
  it.each(cases)("%s", (_name, listed, revision, formats, chosen) => {
    const available = availableFormats(listed, MEETING, revision);
    expect(available).toEqual(formats);
    expect(defaultFormat(available)).toBe(chosen);
  });

  it("gives the first blocking reason that applies", () => {
    expect(exportBlockingReason(MEETING, null, 1, [])).toBe("会議と文字起こし版を選択してください。");
    expect(exportBlockingReason(MEETING, REVISION, 1, ["md"])).toBe("下書きを版として保存してから書き出してください。");
    expect(exportBlockingReason(MEETING, REVISION, 0, [])).toBe("利用できる形式がありません。");
    expect(exportBlockingReason(MEETING, REVISION, 0, ["md"])).toBeNull();
  });

  it.each([
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [10 * 1024, "10 KB"],
    [1_572_864, "1.5 MB"],
    [15_728_640, "15 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
  ])("sizes %d bytes as %s", (bytes, text) => expect(exportSizeText(bytes)).toBe(text));
});

describe("export answer", () => {
  const url = `/api/v1/meetings/${MEETING}/exports/vtt`;
  const good = { meeting_id: MEETING, revision_id: REVISION, export_format: "vtt", status: "ready", reused_existing: false, size_bytes: 120, sha256: SHA, download_url: url, processing_route: "local" };
  const request = { meetingId: MEETING, revisionId: REVISION, format: "vtt" };
  const { sha256: _dropped, ...eightMembers } = good;
  const cases: Array<[string, unknown]> = [
    ["a download_url with a query", { ...good, download_url: `${url}?x=1` }],
    ["a download_url with a fragment", { ...good, download_url: `${url}#x` }],
    ["another format segment", { ...good, download_url: `/api/v1/meetings/${MEETING}/exports/srt` }],
    ["another origin", { ...good, download_url: `//evil.example/api/v1/meetings/${MEETING}/exports/vtt` }],
    ["a dot segment", { ...good, download_url: `/api/v1/meetings/${MEETING}/exports/..` }],
    ["one extra member", { ...good, extra: 1 }],
    ["one member missing", eightMembers],
    ["another revision", { ...good, revision_id: "019a2b3e-0001-7000-8000-000000000002" }],
    ["status other than ready", { ...good, status: "queued" }],
    ["a cloud route", { ...good, processing_route: "cloud" }],
    ["an upper-case digest", { ...good, sha256: "A".repeat(64) }],
    ["a negative size", { ...good, size_bytes: -1 }],
    ["a fractional size", { ...good, size_bytes: 1.5 }],
    ["reused_existing as text", { ...good, reused_existing: "false" }],
    ["a list", [good]],
  ];
  it.each(cases)("refuses %s", (_name, answer) => expect(checkExportAnswer(answer, request, ORIGIN)).toBeNull());
  it("accepts the exact answer", () => expect(checkExportAnswer(good, request, ORIGIN)).toEqual({ downloadUrl: url, sizeBytes: 120 }));
});

describe("audio upload queue answer", () => {
  const good = {
    transfer_id: "019a2b3f-0000-7000-8000-000000000001",
    meeting_id: MEETING,
    audio_artifact_id: "019a2b3f-0000-7000-8000-000000000002",
    expected_artifact_sha256: "0123456789ab".padEnd(64, "c"),
    expected_artifact_size_bytes: 15_728_640,
    state: "queued",
    direction: "upload",
    policy: "audio_explicit_opt_in",
    bytes_opened: false,
    network_used: false,
  };
  const cases: Array<[string, Record<string, unknown>]> = [
    ["network_used true", { network_used: true }],
    ["an upper-case transfer_id", { transfer_id: good.transfer_id.toUpperCase() }],
    ["another meeting", { meeting_id: "019a2b3c-4002-7a00-8b00-000000000002" }],
    ["an unknown state", { state: "sent" }],
    ["bytes_opened true", { bytes_opened: true }],
    ["the always policy", { policy: "always" }],
    ["a download", { direction: "download" }],
    ["a short digest", { expected_artifact_sha256: "ab" }],
  ];
  it.each(cases)("refuses %s", (_name, change) => expect(checkEnqueueAnswer({ ...good, ...change }, MEETING)).toBeNull());
  it("reports the size and the digest's first twelve digits", () => {
    const queued = checkEnqueueAnswer(good, MEETING)!;
    expect(queuedText(queued)).toContain("送信待ちへ追加しました。15 MB・内容確認コード 0123456789ab…。");
    expect(queuedText({ ...queued, sizeBytes: 1_572_864 })).toContain("1.5 MB・");
  });
});

describe("download links", () => {
  it.each([
    ["/api/v1/meetings/m/tracks/microphone", "/api/v1/meetings/m/tracks/microphone?download=1"],
    ["/api/v1/meetings/m/tracks/microphone?token=a", "/api/v1/meetings/m/tracks/microphone?token=a&download=1"],
    ["/api/v1/meetings/m/tracks/system?download=0", "/api/v1/meetings/m/tracks/system?download=1"],
    ["http://127.0.0.1:8765/api/v1/meetings/m/source?v=2", "http://127.0.0.1:8765/api/v1/meetings/m/source?v=2&download=1"],
  ])("%s becomes %s", (url, link) => expect(downloadLink(url)).toBe(link));
});

// A player whose metadata, duration, error and play outcome the case sets.
function fakePlayer(state: { readyState?: number; duration?: number; error?: boolean; playRefused?: boolean; seekThrows?: boolean } = {}) {
  const listeners = new Map<string, () => void>();
  let position = 0;
  const log: string[] = [];
  const player = {
    readyState: state.readyState ?? 4,
    duration: state.duration ?? 120,
    error: state.error ? ({ code: 4 } as MediaError) : null,
    get currentTime() {
      return position;
    },
    set currentTime(value: number) {
      if (state.seekThrows) throw new Error("seek refused");
      position = value;
    },
    play: () => {
      log.push("play");
      return state.playRefused ? Promise.reject(new Error("NotAllowedError")) : Promise.resolve();
    },
    pause: () => void log.push("pause"),
    addEventListener: (name: string, listener: () => void) => void listeners.set(name, listener),
    removeEventListener: (name: string) => void listeners.delete(name),
  } as unknown as SeekPlayer;
  return { player, listeners, log, position: () => position };
}

describe("seek to a segment", () => {
  const cases: Array<[string, Parameters<typeof fakePlayer>[0] | null, number, string | null]> = [
    ["no player", null, 5, SEEK_TEXTS.noPlayer],
    ["a negative time", {}, -1, SEEK_TEXTS.noTime],
    ["a time that is not finite", {}, Number.NaN, SEEK_TEXTS.noTime],
    ["a player in error", { error: true }, 5, SEEK_TEXTS.playerError],
    ["125.5 s in 120 s of audio", { duration: 120 }, 125.5, SEEK_TEXTS.outOfRange],
    ["exactly the duration", { duration: 120 }, 120, SEEK_TEXTS.outOfRange],
    ["a position the player refuses", { seekThrows: true }, 5, SEEK_TEXTS.playerError],
    ["a time inside the audio", { duration: 120 }, 4, null],
  ];
  it.each(cases)("%s", (_name, state, seconds, message) => {
    const fake = state === null ? null : fakePlayer(state);
    let last: string | null = "unset";
    startSeek(fake?.player ?? null, seconds, (text) => (last = text));
    expect(last).toBe(message);
    if (message === null) expect(fake!.position()).toBe(seconds);
  });

  it("says when the start was refused, after moving the position", async () => {
    const fake = fakePlayer({ playRefused: true });
    let last: string | null = null;
    startSeek(fake.player, 8, (text) => (last = text));
    await Promise.resolve();
    await Promise.resolve();
    expect(last).toBe(SEEK_TEXTS.playRefused);
    expect(fake.position()).toBe(8);
  });

  it("waits for the metadata, then applies once", () => {
    const fake = fakePlayer({ readyState: 0 });
    const messages: Array<string | null> = [];
    startSeek(fake.player, 4, (text) => messages.push(text));
    expect(messages.at(-1)).toBe(SEEK_TEXTS.waiting);
    fake.listeners.get("loadedmetadata")!();
    expect(messages.at(-1)).toBeNull();
    expect(fake.position()).toBe(4);
    expect(fake.listeners.size).toBe(0);
  });

  it("a cancelled wait removes its listeners and pauses; a finished seek is left playing", () => {
    const waiting = fakePlayer({ readyState: 0 });
    startSeek(waiting.player, 4, () => undefined)();
    expect(waiting.listeners.size).toBe(0);
    expect(waiting.log).toEqual(["pause"]);
    const playing = fakePlayer();
    startSeek(playing.player, 4, () => undefined)();
    expect(playing.log).toEqual(["play"]);
  });

  it("an error while waiting ends the seek with the player text", () => {
    const fake = fakePlayer({ readyState: 0 });
    let last: string | null = null;
    startSeek(fake.player, 4, (text) => (last = text));
    fake.listeners.get("error")!();
    expect(last).toBe(SEEK_TEXTS.playerError);
    expect(fake.listeners.size).toBe(0);
  });
});
