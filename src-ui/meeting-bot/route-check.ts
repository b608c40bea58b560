// The check that the bot's meeting browser plays into exactly one endpoint that is not a loudspeaker and that a
// signal arrives. A confirmed check yields the short-lived gate the record page needs; every reset withdraws it.
import { useCallback, useRef, useState } from "react";
import { isRecord, isUuidV7, readLocalJson } from "../foundation";
import type { ApplicationAudioPreflightGate } from "../recording";
import type { SessionSnapshot } from "./session-views";

export type RouteInspection = {
  target_process_id: number;
  matched_session_count: number;
  distinct_endpoint_count: number;
  non_speaker_endpoint_count: number;
};
export type RoutePreflight = { signal: boolean; preflightId: string | null; expiresAt: number | null };

const INSPECTION_KEYS = [
  "schema_version",
  "target_process_id",
  "matched_session_count",
  "distinct_endpoint_count",
  "non_speaker_endpoint_count",
  "all_endpoints_non_speaker",
  "default_endpoint_matched",
  "multiple_endpoints",
  "endpoint_fingerprints",
];
const FINGERPRINT = /^[0-9a-f]{64}$/;
const UTC_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,6})?(?:Z|\+00:00)$/;

export const ROUTE_TEXTS = {
  inspectFailed: "音声経路を確認できませんでした。もう一度お試しください。",
  preflightFailed: "音声経路と音声信号を確認できませんでした。もう一度お試しください。",
  noSession: "会議画面で音声を再生して再確認してください。",
  several: "複数の音声経路が検出されたため、録音を開始できません。会議ウィンドウの音声出力先を1つにして再確認してください。",
  speaker: "会議ウィンドウの音声出力先をヘッドホンまたはヘッドセットに変更してから、もう一度確認してください。録音は開始していません。",
  routeOnly: "音声経路を確認しました。音声信号を確認中です。",
  noSignal: "会議音声を再生してから、もう一度確認してください。録音は開始していません。",
  confirmed: "音声経路と音声信号を確認済みです。録音はまだ開始していません。参加者への案内を確認し、録音画面で明示的に開始してください。",
} as const;

const exactKeys = (value: Record<string, unknown>, keys: readonly string[]) =>
  Object.keys(value).length === keys.length && keys.every((key) => Object.prototype.hasOwnProperty.call(value, key));
const intIn = (value: unknown, low: number, high: number): value is number => Number.isSafeInteger(value) && (value as number) >= low && (value as number) <= high;

export function sourceProcessId(sourceId: string): number | null {
  const match = /^process:([1-9][0-9]{0,9}):[0-9a-f]{1,16}$/.exec(sourceId);
  const id = match ? Number(match[1]) : NaN;
  return Number.isSafeInteger(id) && id >= 1 && id <= 4_294_967_295 ? id : null;
}

export function readRouteInspection(value: unknown, sourceId: string): RouteInspection | null {
  if (!isRecord(value) || !exactKeys(value, INSPECTION_KEYS) || value.schema_version !== 1) return null;
  const pid = sourceProcessId(sourceId);
  if (pid === null || value.target_process_id !== pid) return null;
  const count = value.distinct_endpoint_count;
  if (!intIn(value.matched_session_count, 0, 1_000_000) || !intIn(count, 0, 16)) return null;
  if (!intIn(value.non_speaker_endpoint_count, 0, count)) return null;
  if (value.matched_session_count < count) return null;
  for (const flag of ["all_endpoints_non_speaker", "default_endpoint_matched", "multiple_endpoints"]) if (typeof value[flag] !== "boolean") return null;
  const prints = value.endpoint_fingerprints;
  if (!Array.isArray(prints) || prints.length !== count || !prints.every((print) => typeof print === "string" && FINGERPRINT.test(print))) return null;
  for (let index = 1; index < prints.length; index++) if (!((prints[index - 1] as string) < (prints[index] as string))) return null;
  if (value.all_endpoints_non_speaker !== (count > 0 && value.non_speaker_endpoint_count === count)) return null;
  if (value.default_endpoint_matched && count === 0) return null;
  if (value.multiple_endpoints !== count > 1) return null;
  return {
    target_process_id: pid,
    matched_session_count: value.matched_session_count,
    distinct_endpoint_count: count,
    non_speaker_endpoint_count: value.non_speaker_endpoint_count,
  };
}

const onlyNonSpeaker = (route: RouteInspection) => route.distinct_endpoint_count === 1 && route.non_speaker_endpoint_count === 1;

export function readRoutePreflight(value: unknown, sourceId: string, nowMs: number): RoutePreflight | null {
  if (!isRecord(value) || !exactKeys(value, ["schema_version", "route", "pcm", "preflight_id", "expires_at"]) || value.schema_version !== 1) return null;
  if (!readRouteInspection(value.route, sourceId)) return null;
  const pcm = value.pcm;
  if (!isRecord(pcm) || !exactKeys(pcm, ["schema_version", "frame_count", "rms_level", "peak_level", "signal_detected"]) || pcm.schema_version !== 1) return null;
  if (!intIn(pcm.frame_count, 1, 240_000)) return null;
  const level = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x) && x >= 0 && x <= 1;
  if (!level(pcm.rms_level) || !level(pcm.peak_level) || pcm.rms_level > pcm.peak_level) return null;
  if (typeof pcm.signal_detected !== "boolean" || pcm.signal_detected !== pcm.peak_level > 0) return null;
  if (!pcm.signal_detected) return value.preflight_id === null && value.expires_at === null ? { signal: false, preflightId: null, expiresAt: null } : null;
  if (typeof value.preflight_id !== "string" || !isUuidV7(value.preflight_id) || value.preflight_id !== value.preflight_id.toLowerCase()) return null;
  if (typeof value.expires_at !== "string" || !UTC_TIME.test(value.expires_at)) return null;
  const expiresAt = Date.parse(value.expires_at);
  if (!Number.isFinite(expiresAt) || expiresAt <= nowMs) return null;
  return { signal: true, preflightId: value.preflight_id, expiresAt };
}

async function routeRequest(path: string, sourceId: string, fallback: string): Promise<unknown> {
  const response = await fetch(path, {
    method: "POST",
    body: JSON.stringify({ source_id: sourceId }),
    credentials: "same-origin",
    cache: "no-store",
    headers: { "content-type": "application/json" },
  });
  return readLocalJson(response, fallback);
}

export type RouteCheckState = {
  checking: boolean;
  inspectError: string;
  inspection: RouteInspection | null;
  preflightError: string;
  preflight: RoutePreflight | null;
};
const IDLE: RouteCheckState = { checking: false, inspectError: "", inspection: null, preflightError: "", preflight: null };

export function routeCheckMessages(state: RouteCheckState): Array<{ text: string; alert: boolean }> {
  const lines: Array<{ text: string; alert: boolean }> = [];
  const { inspection, preflight } = state;
  if (state.inspectError) lines.push({ text: state.inspectError, alert: true });
  if (inspection) {
    if (inspection.matched_session_count === 0) lines.push({ text: ROUTE_TEXTS.noSession, alert: false });
    else if (inspection.distinct_endpoint_count > 1) lines.push({ text: ROUTE_TEXTS.several, alert: true });
    else if (inspection.distinct_endpoint_count === 1 && inspection.non_speaker_endpoint_count === 0) lines.push({ text: ROUTE_TEXTS.speaker, alert: true });
    else if (onlyNonSpeaker(inspection) && !preflight && !state.preflightError) lines.push({ text: ROUTE_TEXTS.routeOnly, alert: false });
  }
  if (state.preflightError) lines.push({ text: state.preflightError, alert: true });
  if (preflight) lines.push({ text: preflight.signal ? ROUTE_TEXTS.confirmed : ROUTE_TEXTS.noSignal, alert: false });
  return lines;
}

export function useRouteCheck(onPreflightGate: (gate: ApplicationAudioPreflightGate | null) => void) {
  const [state, setState] = useState<RouteCheckState>(IDLE);
  const generation = useRef(0);
  const gateRef = useRef(onPreflightGate);
  gateRef.current = onPreflightGate;

  const reset = useCallback(() => {
    generation.current += 1;
    setState(IDLE);
    gateRef.current(null);
  }, []);

  const run = useCallback(async (snapshot: SessionSnapshot) => {
    const sourceId = snapshot.applicationSourceId;
    if (!sourceId || snapshot.state !== "JOINED") return;
    const mine = ++generation.current;
    const current = () => mine === generation.current;
    setState({ ...IDLE, checking: true });
    let inspection: RouteInspection | null = null;
    try {
      inspection = readRouteInspection(await routeRequest("/api/v1/audio/application-route/inspect", sourceId, "音声経路を確認できませんでした。"), sourceId);
    } catch {
      inspection = null;
    }
    if (!current()) return;
    if (!inspection) {
      setState({ ...IDLE, inspectError: ROUTE_TEXTS.inspectFailed });
      return;
    }
    const found = inspection;
    if (!onlyNonSpeaker(found)) {
      setState({ ...IDLE, inspection: found });
      return;
    }
    setState({ ...IDLE, checking: true, inspection: found });
    let preflight: RoutePreflight | null = null;
    try {
      const answer = await routeRequest("/api/v1/audio/application-route/preflight", sourceId, "音声経路と音声信号を確認できませんでした。");
      preflight = readRoutePreflight(answer, sourceId, Date.now());
      if (preflight && isRecord(answer) && !onlyNonSpeaker(readRouteInspection(answer.route, sourceId) as RouteInspection)) preflight = null;
    } catch {
      preflight = null;
    }
    if (!current()) return;
    if (!preflight) {
      setState({ ...IDLE, inspection: found, preflightError: ROUTE_TEXTS.preflightFailed });
      return;
    }
    setState({ ...IDLE, inspection: found, preflight });
    if (preflight.signal && preflight.preflightId && preflight.expiresAt !== null) {
      gateRef.current({
        sessionId: snapshot.sessionId,
        sessionSequence: snapshot.sequence,
        sourceId,
        preflightId: preflight.preflightId,
        expiresAt: preflight.expiresAt,
      });
    }
  }, []);

  return { state, run, reset };
}
