// The note's on-demand exports and the audio upload queue: the offered formats, what blocks a preparation, and the
// checks an answer passes before anything is downloaded or reported as queued.
import { isRecord } from "../foundation";
import { sizeLabel } from "./meeting-detail";

export const EXPORT_GROUPS = [
  ["人向け", [["minutes", "minutes（議事録）"], ["md", "md（Markdown）"]]],
  ["字幕", [["srt", "srt"], ["vtt", "vtt"]]],
  ["データ交換", [["csv", "csv"], ["json", "json"], ["txt", "txt"]]],
  ["まとめ", [["package", "package（まとめ）"]]],
] as const;

const KNOWN_FORMATS: readonly string[] = EXPORT_GROUPS.flatMap(([, formats]) => formats.map(([value]) => value));

export const EXPORT_FAILED = "書き出しの準備に失敗しました。もう一度お試しください。";

// The known formats among the detail's list, in the groups' order, and "package" whenever there is something to pack.
export function availableFormats(listed: unknown, meetingId: string | null, revisionId: string | null): string[] {
  const named = Array.isArray(listed) ? listed.filter((value): value is string => typeof value === "string") : [];
  const packable = meetingId !== null && meetingId !== "" && revisionId !== null && revisionId !== "";
  return KNOWN_FORMATS.filter((format) => (format === "package" ? packable || named.includes(format) : named.includes(format)));
}

export function defaultFormat(available: readonly string[]): string {
  if (available.includes("minutes")) return "minutes";
  if (available.includes("md")) return "md";
  return available[0] ?? "";
}

export function exportBlockingReason(meetingId: string | null, revisionId: string | null, pendingDrafts: number, available: readonly string[]): string | null {
  if (!meetingId || !revisionId) return "会議と文字起こし版を選択してください。";
  if (pendingDrafts > 0) return "下書きを版として保存してから書き出してください。";
  if (available.length === 0) return "利用できる形式がありません。";
  return null;
}

const EXPORT_MEMBERS = ["meeting_id", "revision_id", "export_format", "status", "reused_existing", "size_bytes", "sha256", "download_url", "processing_route"];
const DOWNLOAD_PATH = /^\/api\/v1\/meetings\/[A-Za-z0-9_-]+\/exports\/[A-Za-z0-9._~-]+$/;
const SHA256 = /^[0-9a-f]{64}$/;

function sameMembers(value: Record<string, unknown>, members: readonly string[]): boolean {
  const keys = Object.keys(value);
  return keys.length === members.length && members.every((member) => Object.hasOwn(value, member));
}

// A download address that stays on the page's own origin and path once resolved, with no query or fragment.
function isExportPath(url: unknown, origin: string): url is string {
  if (typeof url !== "string" || url.length < 1 || url.length > 2048 || !DOWNLOAD_PATH.test(url)) return false;
  try {
    const resolved = new URL(url, origin);
    return resolved.origin === new URL(origin).origin && resolved.pathname === url && resolved.search === "" && resolved.hash === "";
  } catch {
    return false;
  }
}

export type PreparedExport = { downloadUrl: string; sizeBytes: number };

export function checkExportAnswer(value: unknown, request: { meetingId: string; revisionId: string; format: string }, origin: string): PreparedExport | null {
  if (!isRecord(value) || !sameMembers(value, EXPORT_MEMBERS)) return null;
  if (value.meeting_id !== request.meetingId || value.revision_id !== request.revisionId || value.export_format !== request.format) return null;
  if (value.status !== "ready" || typeof value.reused_existing !== "boolean" || value.processing_route !== "local") return null;
  if (typeof value.sha256 !== "string" || !SHA256.test(value.sha256)) return null;
  if (!isExportPath(value.download_url, origin)) return null;
  if (value.download_url !== `/api/v1/meetings/${encodeURIComponent(request.meetingId)}/exports/${request.format}`) return null;
  if (!Number.isSafeInteger(value.size_bytes) || (value.size_bytes as number) < 0) return null;
  return { downloadUrl: value.download_url, sizeBytes: value.size_bytes as number };
}

const UNITS = ["KB", "MB", "GB", "TB"];

export function exportSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? Math.round(value) : value.toFixed(1)} ${UNITS[unit]}`;
}

const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const QUEUE_STATES = ["queued", "in_flight", "retry_wait", "verified", "failed_permanent"];

export type QueuedAudio = { sizeBytes: number; sha256: string };

export function checkEnqueueAnswer(value: unknown, meetingId: string): QueuedAudio | null {
  if (!isRecord(value)) return null;
  const valid =
    typeof value.transfer_id === "string" &&
    UUID_V7.test(value.transfer_id) &&
    value.meeting_id === meetingId &&
    typeof value.audio_artifact_id === "string" &&
    UUID_V7.test(value.audio_artifact_id) &&
    typeof value.expected_artifact_sha256 === "string" &&
    SHA256.test(value.expected_artifact_sha256) &&
    Number.isSafeInteger(value.expected_artifact_size_bytes) &&
    (value.expected_artifact_size_bytes as number) >= 0 &&
    QUEUE_STATES.includes(value.state as string) &&
    value.direction === "upload" &&
    value.policy === "audio_explicit_opt_in" &&
    value.bytes_opened === false &&
    value.network_used === false;
  return valid ? { sizeBytes: value.expected_artifact_size_bytes as number, sha256: value.expected_artifact_sha256 as string } : null;
}

export function queuedText({ sizeBytes, sha256 }: QueuedAudio): string {
  return `送信待ちへ追加しました。${sizeLabel(sizeBytes)}・内容確認コード ${sha256.slice(0, 12)}…。同じ内容を重複登録せず、中断時は確認済み位置から再開します。ネットワーク送信はまだ行っていません。`;
}

// A media address with "download=1" among its search parameters; a relative address stays relative.
export function downloadLink(url: string): string {
  const parsed = new URL(url, "http://page.invalid");
  parsed.searchParams.set("download", "1");
  return parsed.origin === "http://page.invalid" && !/^[a-z][a-z0-9+.-]*:/i.test(url) ? `${parsed.pathname}${parsed.search}${parsed.hash}` : parsed.href;
}
