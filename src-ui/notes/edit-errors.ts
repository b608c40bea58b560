// The text a segment editor or a structural form shows for a failure: a conflict names what the local core now
// holds, and every text says that the typed text is kept.
import { cutToCharacters, isRecord } from "../foundation";

const LIMIT = 240;
const CUT = 237;
const KEPT_MARKS = ["下書き", "競合", "版として保存", "入力中の本文"];

function parsed(message: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(message) };
  } catch {
    return { ok: false };
  }
}

function fromDetail(value: unknown): string | null {
  const detail = isRecord(value) ? value.detail : undefined;
  if (!isRecord(detail)) return null;
  if (detail.code === "draft_conflict") {
    const revision = detail.current_revision_id !== undefined && detail.current_revision_id !== null ? `版 ${String(detail.current_revision_id)}` : "別の版";
    const edit = typeof detail.current_edit_version === "number" ? `、編集version ${detail.current_edit_version}` : "";
    const saved = typeof detail.effective_text === "string" ? ` サーバー保存済み本文:「${cutToCharacters(detail.effective_text, 120)}」` : "";
    return `他の編集と競合しました（現在 ${revision}${edit}）。入力中の本文は保持しています。${saved}`;
  }
  if (detail.code === "draft_pending") {
    const count = typeof detail.pending_draft_count === "number" ? `${detail.pending_draft_count}件の` : "";
    return `${count}自動保存済み下書きを先に「版として保存」してください。`;
  }
  return null;
}

export function describeEditError(failure: unknown, fallback: string): string {
  if (!(failure instanceof Error)) return fallback;
  const message = failure.message.trim();
  if (message === "") return fallback;
  let shown: string;
  const json = parsed(message);
  if (json.ok) shown = fromDetail(json.value) ?? message;
  else if (KEPT_MARKS.some((mark) => message.includes(mark))) shown = message;
  else return fallback;
  return Array.from(shown).length > LIMIT ? cutToCharacters(shown, CUT) + "…" : shown;
}
