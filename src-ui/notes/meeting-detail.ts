// The meeting detail as the note page reads it, its template check, and the labels, dates, durations and sizes
// the notes pages show.
import { isRecord, meetingStatusLabel, type JsonRecord } from "../foundation";
import type { MeetingDetail } from "./records";

export type { MeetingDetail, MeetingRecord } from "./records";

export const TEMPLATE_CHECK_FAILED = "会議テンプレートのsnapshotまたは根拠情報を検証できませんでした。";

export const NOTE_SECTION_KEYS = [
  ["overview", "会議概要"],
  ["summary", "要約"],
  ["decisions", "決定事項"],
  ["tasks", "TODO"],
  ["unresolved", "未決事項"],
  ["important_numbers", "重要数値"],
  ["risks", "リスク"],
  ["next_checks", "次回確認事項"],
  ["speaker_summaries", "発言者別サマリー"],
] as const;
export type NoteSectionKey = (typeof NOTE_SECTION_KEYS)[number][0];
const SECTION_KEYS: readonly string[] = NOTE_SECTION_KEYS.map(([key]) => key);

const UNSAFE_NAME = /[<>\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/;

export function isSectionName(value: unknown): value is string {
  if (typeof value !== "string" || value !== value.trim()) return false;
  const length = Array.from(value).length;
  return length >= 1 && length <= 120 && !UNSAFE_NAME.test(value);
}

function isSectionList(value: unknown): value is Array<{ canonical_key: string; display_name: string; order: number }> {
  return (
    Array.isArray(value) &&
    value.length >= 1 &&
    value.length <= 12 &&
    value.every((entry, index) => isRecord(entry) && SECTION_KEYS.includes(entry.canonical_key as string) && entry.order === index && isSectionName(entry.display_name))
  );
}

const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";
const safeInteger = (value: unknown): value is number => Number.isSafeInteger(value);

export function revisionKindOf(detail: { revision_kind?: unknown }): string {
  return typeof detail.revision_kind === "string" ? detail.revision_kind.trim().toLowerCase() : "";
}

export function isEditableDetail(detail: MeetingDetail | null): boolean {
  if (!detail || typeof detail.revision_id !== "string" || detail.revision_id === "") return false;
  const kind = revisionKindOf(detail);
  return kind === "verified" || kind === "human";
}

function itemPasses(item: unknown, detail: JsonRecord, byId: Map<string, JsonRecord>): boolean {
  if (!isRecord(item) || typeof item.text !== "string") return false;
  if (item.verification_state !== "verified" && item.verification_state !== "human_required") return false;
  const ids = item.evidence_segment_ids;
  const evidence = item.evidence;
  if (!Array.isArray(ids) || !Array.isArray(evidence) || evidence.length === 0 || ids.length !== evidence.length) return false;
  if (new Set(ids).size !== ids.length) return false;
  const first = evidence[0];
  if (!isRecord(first) || item.start_us !== first.start_us || item.end_us !== first.end_us) return false;
  return evidence.every((entry, index) => {
    if (!isRecord(entry) || entry.segment_id !== ids[index]) return false;
    if (!safeInteger(entry.start_us) || !safeInteger(entry.end_us) || entry.start_us < 0 || entry.end_us <= entry.start_us) return false;
    if (entry.audio_url !== detail.audio_url) return false;
    const segment = byId.get(String(entry.segment_id));
    return segment !== undefined && segment.start_us === entry.start_us && segment.end_us === entry.end_us;
  });
}

// A detail with a template assignment passes only when the assignment, its snapshot and, for "ready", every
// minutes entry with its evidence agree with each other and with the loaded segments.
export function passesTemplateCheck(value: unknown): value is MeetingDetail {
  if (!isRecord(value) || !isRecord(value.meeting)) return false;
  const assignment = value.note_template_assignment;
  if (assignment === undefined) return true;
  if (!isRecord(assignment)) return false;
  const meetingId = value.meeting.meeting_id;
  if (
    assignment.schema_version !== 1 ||
    assignment.meeting_id !== meetingId ||
    !filled(assignment.workspace_id) ||
    typeof assignment.template_id !== "string" ||
    !safeInteger(assignment.template_version) ||
    assignment.template_version < 1 ||
    typeof assignment.template_sha256 !== "string" ||
    !/^[0-9a-f]{64}$/.test(assignment.template_sha256) ||
    !filled(assignment.assigned_by) ||
    typeof assignment.assigned_at !== "string"
  )
    return false;
  const snapshot = assignment.snapshot;
  if (!isRecord(snapshot) || snapshot.schema_version !== 1) return false;
  for (const key of ["workspace_id", "meeting_id", "template_id", "template_version", "assigned_by", "assigned_at"])
    if (snapshot[key] !== assignment[key]) return false;
  if (!isSectionName(snapshot.name) || !isSectionList(snapshot.sections)) return false;
  const status = value.template_projection_status;
  if (status !== "ready" && status !== "live_unclassified" && status !== "awaiting_verified_minutes") return false;
  const segments = value.segments;
  const minutes = value.structured_minutes;
  if (!Array.isArray(segments) || !Array.isArray(minutes)) return false;
  if (status !== "ready") return minutes.length === 0;
  const kind = revisionKindOf(value);
  if (kind !== "verified" && kind !== "human") return false;
  const sections = snapshot.sections;
  if (minutes.length !== sections.length) return false;
  const byId = new Map<string, JsonRecord>();
  for (const segment of segments) {
    if (!isRecord(segment) || typeof segment.segment_id !== "string" || byId.has(segment.segment_id)) return false;
    byId.set(segment.segment_id, segment);
  }
  return minutes.every((entry, index) => {
    const section = sections[index]!;
    return (
      isRecord(entry) &&
      entry.canonical_key === section.canonical_key &&
      entry.display_name === section.display_name &&
      entry.order === section.order &&
      Array.isArray(entry.items) &&
      entry.items.every((item) => itemPasses(item, value, byId))
    );
  });
}

export const statusLabel = (status: string): string => meetingStatusLabel(status);

const KIND_LABELS: Record<string, string> = {
  live: "録音中の文字起こし",
  final: "最終文字起こし",
  verified: "確認済み文字起こし",
  human: "編集済み文字起こし",
};

export function revisionKindLabel(kind: string | undefined | null): string {
  const key = (kind ?? "").trim().toLowerCase();
  if (key === "") return "文字起こし未生成";
  return KIND_LABELS[key] ?? "保存済み文字起こし";
}

export const LANGUAGE_LABELS: Record<string, string> = { ja: "日本語", en: "English", zh: "中文", ko: "한국어", es: "Español", fr: "Français", de: "Deutsch" };

const DATE_FORMAT = new Intl.DateTimeFormat("ja-JP", { year: "numeric", month: "2-digit", day: "2-digit", weekday: "short", hour: "2-digit", minute: "2-digit" });

export function noteDate(meeting: { started_at?: unknown; created_at?: unknown }): string {
  const text = typeof meeting.started_at === "string" ? meeting.started_at : typeof meeting.created_at === "string" ? meeting.created_at : null;
  if (text === null) return "";
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? "" : DATE_FORMAT.format(date);
}

export function localeTime(text: unknown): string {
  if (typeof text !== "string") return "";
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleString("ja-JP");
}

export function clockDuration(microseconds: unknown): string {
  const seconds = typeof microseconds === "number" && Number.isFinite(microseconds) ? Math.max(0, Math.floor(microseconds / 1_000_000)) : 0;
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
}

export function speakerTime(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return whole < 60 ? `${whole}秒` : `${Math.floor(whole / 60)}分${whole % 60}秒`;
}

const MIB = 1024 * 1024;

export function sizeLabel(bytes: number): string {
  if (bytes >= MIB) {
    const mib = bytes / MIB;
    return `${mib < 10 ? mib.toFixed(1) : Math.round(mib).toString()} MB`;
  }
  return `${Math.max(1, Math.ceil(bytes / 1024))} KB`;
}

// The project ids of a meeting: its list without duplicates and blanks, else the older single id.
export function meetingProjectIds(meeting: { project_ids?: unknown; project_id?: unknown }): string[] {
  if (Array.isArray(meeting.project_ids)) {
    const kept: string[] = [];
    for (const id of meeting.project_ids) if (typeof id === "string" && id.trim() !== "" && !kept.includes(id)) kept.push(id);
    return kept;
  }
  return typeof meeting.project_id === "string" && meeting.project_id.trim() !== "" ? [meeting.project_id] : [];
}

export function projectLabels(meeting: { project_ids?: unknown; project_id?: unknown }, names: ReadonlyMap<string, string>): string[] {
  const ids = meetingProjectIds(meeting);
  const known = ids.flatMap((id) => (names.has(id) ? [names.get(id)!] : []));
  const unknown = ids.length - known.length;
  return unknown > 0 ? [...known, `タグ${unknown}件`] : known;
}

export function searchKey(title: string, labels: readonly string[]): string {
  return `${title} ${labels.join(" ")}`.toLocaleLowerCase("ja-JP");
}

export function matchesQuery(key: string, query: string): boolean {
  const wanted = query.trim().toLocaleLowerCase("ja-JP");
  return wanted === "" || key.includes(wanted);
}

const QUALITY_LINES: Record<string, string> = {
  lite: "文字起こし: 軽量・端末内（品質比較未実行）",
  standard: "文字起こし: 標準・端末内（品質比較未実行）",
  maximum: "文字起こし: 最大品質・端末内（品質比較未実行）",
};

export function processingLines(detail: MeetingDetail): string[] {
  const kind = revisionKindOf(detail);
  const asr = detail.asr_processing;
  const lines: string[] = [];
  if (isRecord(asr) && asr.status === "completed" && asr.evidence_scope === "complete_immutable_original" && asr.recording_independent === true)
    lines.push(QUALITY_LINES[String(asr.quality_profile_id)] ?? "文字起こし: 端末内の手動構成（品質比較未実行）");
  else if (detail.segments.length > 0 && ["final", "verified", "human"].includes(kind)) lines.push("文字起こし: 保存済み（処理経路未確認）");
  else lines.push("文字起こし: 未実行");
  const speakers = detail.speaker_processing;
  if (kind === "live") lines.push("話者: LIVE暫定");
  else if (isRecord(speakers) && speakers.status === "completed")
    lines.push(`話者: FINAL解析 ${typeof speakers.speaker_count === "number" ? speakers.speaker_count : 0}名（品質未評価）`);
  else lines.push("話者分離: 未実行");
  const localization = detail.minutes_localization;
  if (isRecord(localization)) {
    const language = String(localization.language ?? "");
    if (localization.status === "localized" && language === "ja") lines.push("議事録: 日本語（端末内AI）");
    else if (localization.status === "not_required" && language === "ja") lines.push("議事録: 日本語原文");
    else lines.push(`議事録: 日本語化できませんでした（${LANGUAGE_LABELS[language] ?? (language === "und" ? "言語未確定" : language)}原文）`);
  }
  return lines;
}
