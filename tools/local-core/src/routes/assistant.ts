// The local meeting assistant: its status (ready, or downloading with progress, or in error), the setup, and the
// translate, summarize and answer requests, each checked against the shape the web UI must send. The tests set its
// state and a fault that spoils the next answers (an extra key, an upper-case digest, a missing binding, a summary
// that is not items, an answer citing a key that was not sent).
import { createHash } from "node:crypto";
import { badRequest, json, jsonBody, Reply, Request, RouteTable } from "../http.js";
import { noBody, refuse } from "../request-shape.js";
import { statusOf as recordingStatusOf, type SimulatedRecording } from "../recording-sim.js";
import type { Store } from "../store.js";

const FAULTS = ["extra_key", "upper_digest", "missing_binding", "summary_not_items", "foreign_evidence"] as const;
type AssistantFault = (typeof FAULTS)[number];

interface AssistantState {
  state: "ready" | "running" | "downloading" | "error" | "idle";
  translation: boolean;
  live_summary: boolean;
  question_answering: boolean;
  downloaded_bytes: number;
  download_total_bytes: number;
  // Status reads until a download completes; null keeps it downloading.
  ready_after_reads: number | null;
  fault: AssistantFault | null;
}

const DOWNLOAD_TOTAL = 400_000_000;
// Keyed by the workspace, so that a reset starts the assistant afresh.
const states = new WeakMap<object, AssistantState>();

function fresh(): AssistantState {
  return {
    state: "ready",
    translation: true,
    live_summary: true,
    question_answering: true,
    downloaded_bytes: DOWNLOAD_TOTAL,
    download_total_bytes: DOWNLOAD_TOTAL,
    ready_after_reads: 3,
    fault: null,
  };
}

function assistant(store: Store): AssistantState {
  let state = states.get(store.state);
  if (!state) states.set(store.state, (state = fresh()));
  return state;
}

// What the minutes' localisation needs of the assistant: its summary.
export function assistantSummaryReady(store: Store): boolean {
  const state = assistant(store);
  return (state.state === "ready" || state.state === "running") && state.live_summary;
}

function statusOf(state: AssistantState): Record<string, unknown> {
  const { fault: _fault, ready_after_reads: _reads, ...status } = state;
  return status;
}

// A download moves on with every status read and ends ready.
function advance(state: AssistantState): void {
  if (state.state !== "downloading" || state.ready_after_reads === null) return;
  state.ready_after_reads -= 1;
  state.downloaded_bytes = Math.min(state.download_total_bytes, state.downloaded_bytes + state.download_total_bytes / 4);
  if (state.ready_after_reads <= 0) Object.assign(state, { state: "ready", downloaded_bytes: state.download_total_bytes });
}

type Check = (value: unknown) => boolean;
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const text: Check = (value) => typeof value === "string" && value !== "";
const count: Check = (value) => Number.isSafeInteger(value) && (value as number) >= 0;

function shaped(value: unknown, shape: Record<string, Check>): boolean {
  if (!isRecord(value)) return false;
  const keys = Object.keys(value);
  return keys.length === Object.keys(shape).length && Object.entries(shape).every(([key, check]) => key in value && check(value[key]));
}

const TRANSLATE_SEGMENT = { segment_key: text, revision_number: (v: unknown) => Number.isSafeInteger(v) && (v as number) >= 1, text, start_us: count, end_us: count };
const CONTEXT_SEGMENT = { segment_key: text, text: (v: unknown) => typeof v === "string", start_us: count, speaker: (v: unknown) => typeof v === "string" };
const segmentList = (shape: Record<string, Check>, most: number): Check => (value) =>
  Array.isArray(value) && value.length >= 1 && value.length <= most && value.every((segment) => shaped(segment, shape));

function body(store: Store, request: Request, shape: Record<string, Check>): { ok: true; value: Record<string, unknown> } | { ok: false; reply: Reply } {
  const parsed = jsonBody(request);
  if (!parsed.ok) return { ok: false, reply: refuse(store, request, "the body must be one JSON value sent as application/json") };
  if (!shaped(parsed.value, shape)) return { ok: false, reply: refuse(store, request, `the body must have exactly ${JSON.stringify(Object.keys(shape))}`) };
  return { ok: true, value: parsed.value as Record<string, unknown> };
}

function usable(store: Store, feature: "translation" | "live_summary" | "question_answering"): Reply | null {
  const state = assistant(store);
  if ((state.state === "ready" || state.state === "running") && state[feature]) return null;
  return json(503, { detail: { code: "meeting_assistant_unavailable" } });
}

const sha256 = (value: string) => createHash("sha256").update(value, "utf8").digest("hex");

function translate(store: Store, request: Request): Reply {
  const given = body(store, request, { meeting_id: text, target_language: text, segments: segmentList(TRANSLATE_SEGMENT, 8) });
  if (!given.ok) return given.reply;
  const unavailable = usable(store, "translation");
  if (unavailable) return unavailable;
  const { meeting_id, target_language } = given.value;
  const segments = given.value.segments as Array<{ segment_key: string; revision_number: number; text: string; start_us: number; end_us: number }>;
  if (new Set(segments.map((s) => s.segment_key)).size !== segments.length) return refuse(store, request, "segment keys repeat");
  const state = assistant(store);
  state.state = "running";
  const translations: Record<string, string> = Object.fromEntries(segments.map((s) => [s.segment_key, `[${target_language}] ${s.text}`]));
  let bindings = segments.map((s) => ({
    segment_key: s.segment_key,
    revision_number: s.revision_number,
    start_us: s.start_us,
    end_us: s.end_us,
    source_text: s.text,
    source_sha256: sha256(s.text),
  }));
  if (state.fault === "extra_key") translations["unsent-key"] = "extra";
  if (state.fault === "upper_digest") bindings = bindings.map((b) => ({ ...b, source_sha256: b.source_sha256.toUpperCase() }));
  if (state.fault === "missing_binding") bindings = bindings.slice(1);
  return json(200, {
    meeting_id,
    target_language,
    translations,
    persistence: { schema_version: 1, status: "durable", meeting_id, target_language, bindings },
  });
}

function summarize(store: Store, request: Request): Reply {
  const given = body(store, request, { target_language: text, segments: segmentList(CONTEXT_SEGMENT, 48) });
  if (!given.ok) return given.reply;
  const unavailable = usable(store, "live_summary");
  if (unavailable) return unavailable;
  const segments = given.value.segments as Array<{ segment_key: string; text: string }>;
  const key = (index: number) => (segments[Math.min(index, segments.length - 1)] as { segment_key: string }).segment_key;
  const language = given.value.target_language as string;
  if (assistant(store).fault === "summary_not_items")
    return json(200, { points: ["要点"], decisions: [], actions: [], risks: [], target_language: language });
  return json(200, {
    points: [{ text: `${segments.length}件の発言から: 新製品の価格を検討しています`, evidence: [key(0), key(1)] }],
    decisions: [{ text: "価格は据え置きの方向です", evidence: [key(segments.length - 1)] }],
    actions: [{ text: "次回までに試算をまとめる", evidence: [key(segments.length - 1)] }],
    risks: [{ text: "部材費の上昇が利益率を圧迫する", evidence: [key(Math.floor(segments.length / 2))] }],
    target_language: language,
  });
}

function answer(store: Store, request: Request): Reply {
  const given = body(store, request, {
    question: (v) => typeof v === "string" && v.trim() !== "" && [...v].length <= 2_000,
    segments: segmentList(CONTEXT_SEGMENT, 64),
  });
  if (!given.ok) return given.reply;
  const unavailable = usable(store, "question_answering");
  if (unavailable) return unavailable;
  const segments = given.value.segments as Array<{ segment_key: string; text: string }>;
  // A segment answers when it shares two characters in a row with the question, kana and punctuation aside.
  const runs = ((given.value.question as string).match(/[^\p{Script=Hiragana}\p{P}\s]{2,}/gu) ?? []).flatMap((run) =>
    Array.from({ length: [...run].length - 1 }, (_, i) => [...run].slice(i, i + 2).join("")),
  );
  const cited = segments.filter((segment) => runs.some((pair) => segment.text.includes(pair))).slice(0, 3);
  if (assistant(store).fault === "foreign_evidence") return json(200, { answer: "根拠のない回答", evidence: ["unsent-key"] });
  if (cited.length === 0) return json(200, { answer: null, evidence: [] });
  return json(200, { answer: `文字起こしによると: ${cited.map((s) => s.text).join(" / ")}`, evidence: cited.map((s) => s.segment_key) });
}

// The managed mode's live translation of a running recording, guarded by the generation the status carries.
function liveTranslation(store: Store, request: Request): Reply {
  const given = body(store, request, {
    expected_generation: count,
    live_translation: (v) => v === null || shaped(v, { type: (t) => t === "one_way", target_language: text }),
  });
  if (!given.ok) return given.reply;
  const recording = store.recordings.get(request.params.id ?? "");
  if (!recording) return json(404, { detail: { code: "recording_not_found" } });
  if (!recording.active || recording.request.processing_mode !== "vornai_vizez_ai")
    return json(409, { detail: { code: "recording_live_translation_unavailable" } });
  const generation = recording.translation_generation ?? 0;
  if (given.value.expected_generation !== generation) return json(409, { detail: { code: "recording_live_translation_generation_stale" } });
  recording.translation_generation = generation + 1;
  recording.live_translation = given.value.live_translation as SimulatedRecording["live_translation"];
  return json(200, recordingStatusOf(recording, Date.now(), "recent"));
}

export const ASSISTANT_ROUTES: RouteTable = {
  "POST /api/v1/recordings/:id/live-translation": liveTranslation,
  "GET /api/v1/meeting-assistant/status": (store, request) => {
    const refused = noBody(store, request);
    if (refused) return refused;
    const state = assistant(store);
    advance(state);
    return json(200, statusOf(state));
  },
  // The setup comes with {} or with no body at all.
  "POST /api/v1/meeting-assistant/setup": (store, request) => {
    if (request.body.length > 0) {
      const given = body(store, request, {});
      if (!given.ok) return given.reply;
    }
    const state = assistant(store);
    if (state.state !== "ready" && state.state !== "running") Object.assign(state, { state: "downloading", downloaded_bytes: 0 });
    return json(200, statusOf(state));
  },
  "POST /api/v1/meeting-assistant/translate": translate,
  "POST /api/v1/meeting-assistant/summarize": summarize,
  "POST /api/v1/meeting-assistant/answer": answer,
};

// The tests set any of the state's fields; unknown ones are refused, so a typo never passes unseen.
export const ASSISTANT_CONTROL_ROUTES: RouteTable = {
  "PUT /__control/meeting-assistant": (store, request) => {
    const given = jsonBody(request);
    if (!given.ok) return given.reply;
    if (!isRecord(given.value)) return badRequest("the assistant state must be an object");
    const state = assistant(store);
    const next: Record<string, unknown> = { ...state };
    for (const [key, value] of Object.entries(given.value)) {
      if (!(key in state)) return badRequest(`unknown assistant field ${key}`);
      next[key] = value;
    }
    if (!["ready", "running", "downloading", "error", "idle"].includes(next.state as string)) return badRequest("state is unknown");
    if (next.fault !== null && !FAULTS.includes(next.fault as AssistantFault)) return badRequest("fault is unknown");
    Object.assign(state, next);
    return json(200, statusOf(state));
  },
};
