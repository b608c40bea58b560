// The local core's application audio route monitor of a recording, kept only in a form whose fields agree; the
// main window's live view and the recording control window both read it.
import { isOneOf, isRecord } from "./checks";

export type ApplicationAudioRouteMonitor = {
  schema_version: 1;
  status: "active" | "lost" | "stopped" | "not_run";
  reason: string | null;
  checked_at: string | null;
  checks: number;
};

export const ROUTE_MONITOR_REASONS: Readonly<Record<string, string>> = {
  source_ended: "選択したアプリの音声セッションが終了しました。",
  source_replaced: "選択したアプリの音声ソースが置き換わりました。",
  no_session: "選択したアプリの音声セッションを確認できません。",
  no_endpoint: "選択したアプリの出力経路を確認できません。",
  multiple_endpoints: "選択したアプリに複数の出力経路が検出されました。",
  speaker_endpoint: "選択したアプリがスピーカー出力へ向いています。",
  endpoint_changed: "選択したアプリの出力経路が変更されました。",
  inspection_failed: "選択したアプリの音声経路を検査できませんでした。",
  recording_stopped: "録音停止に伴い経路監視を停止しました。",
  no_preflight: "アプリ音声経路の事前確認は実行されていません。",
};

function validCheckedAt(value: unknown): boolean {
  return (
    typeof value === "string" &&
    value.length >= 1 &&
    value.length <= 128 &&
    /(?:Z|[+-]\d{2}:\d{2})$/.test(value) &&
    !Number.isNaN(Date.parse(value))
  );
}

const MONITOR_KEYS = ["checked_at", "checks", "reason", "schema_version", "status"];

export function validateRouteMonitor(value: unknown): ApplicationAudioRouteMonitor | null {
  if (!isRecord(value) || Object.keys(value).sort().join() !== MONITOR_KEYS.join()) return null;
  const { schema_version, status, reason, checked_at, checks } = value;
  if (schema_version !== 1 || !isOneOf(status, ["active", "lost", "stopped", "not_run"])) return null;
  if (!Number.isSafeInteger(checks) || (checks as number) < 0) return null;
  if (reason !== null && !(typeof reason === "string" && reason in ROUTE_MONITOR_REASONS)) return null;
  const ok =
    status === "active"
      ? reason === null && (checks === 0 ? checked_at === null : validCheckedAt(checked_at))
      : status === "lost"
        ? reason !== null && reason !== "recording_stopped" && reason !== "no_preflight" && validCheckedAt(checked_at)
        : status === "stopped"
          ? reason === "recording_stopped" && validCheckedAt(checked_at)
          : reason === "no_preflight" && checked_at === null && checks === 0;
  return ok ? (value as ApplicationAudioRouteMonitor) : null;
}

