// The settings page's routes: the application audio route check scripted per source, the earlier speech
// provider's status and switch-off, and the managed cloud account with a device pairing simulator. The
// account's variant is set through a control route; a reset of the workspace data starts the simulator afresh.
import { randomInt } from "node:crypto";
import { json, jsonBody, badRequest, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody } from "../request-shape.js";
import { uuidV7 } from "../session.js";
import type { Store } from "../store.js";

type Outcome = "connected" | "denied" | "expired" | "invalid";
interface SettingsSim {
  sonioxEnabled: boolean;
  outcome: Outcome;
  pollsToFinish: number;
  retryAfterSeconds: number;
  pairingSeconds: number;
  state: "disconnected" | "pairing" | "connected" | "denied" | "expired" | "invalid";
  polls: number;
  pairing: { user_code: string; expires_at: string } | null;
  // Sources the test named while the stand-in ran (a real bot browser's process), each with a scripted route, and
  // every preflight id given out with its source.
  namedSources: Map<string, RouteScript>;
  preflights: Map<string, string>;
}

// Keyed by the workspace data, so that a control reset, which replaces it, also resets the simulator.
const sims = new WeakMap<object, SettingsSim>();
function sim(store: Store): SettingsSim {
  let found = sims.get(store.state);
  if (!found) {
    found = { sonioxEnabled: false, outcome: "connected", pollsToFinish: 3, retryAfterSeconds: 0, pairingSeconds: 600, state: "disconnected", polls: 0, pairing: null, namedSources: new Map(), preflights: new Map() };
    sims.set(store.state, found);
  }
  return found;
}

// --- application audio route -------------------------------------------------------------------------------

const FINGERPRINT_A = "1f".repeat(32);
const FINGERPRINT_B = "e0".repeat(32);
type RouteScript = { sessions: number; endpoints: string[]; nonSpeaker: number; peak: number };
const ROUTE_SCRIPTS: Record<string, RouteScript> = {
  "process:4242:1a2b": { sessions: 1, endpoints: [FINGERPRINT_A], nonSpeaker: 1, peak: 0.42 }, // headset with a signal
  "process:5151:ff": { sessions: 2, endpoints: [FINGERPRINT_A, FINGERPRINT_B], nonSpeaker: 2, peak: 0.3 }, // two endpoints
  "process:6161:6a": { sessions: 1, endpoints: [FINGERPRINT_A], nonSpeaker: 0, peak: 0.3 }, // a loudspeaker
  "process:7171:7b": { sessions: 0, endpoints: [], nonSpeaker: 0, peak: 0 }, // nothing plays
  "process:8181:8c": { sessions: 1, endpoints: [FINGERPRINT_A], nonSpeaker: 1, peak: 0 }, // silence
};

function inspection(sourceId: string, script: RouteScript): Record<string, unknown> {
  const count = script.endpoints.length;
  return {
    schema_version: 1,
    target_process_id: Number(sourceId.split(":")[1]),
    matched_session_count: script.sessions,
    distinct_endpoint_count: count,
    non_speaker_endpoint_count: script.nonSpeaker,
    all_endpoints_non_speaker: count > 0 && script.nonSpeaker === count,
    default_endpoint_matched: count > 0,
    multiple_endpoints: count > 1,
    endpoint_fingerprints: [...script.endpoints].sort(),
  };
}

function routeRequest(store: Store, request: Request, withPreflight: boolean): Reply {
  const body = exactBody(store, request, { source_id: "nonempty" });
  if (!body.ok) return body.reply;
  const sourceId = body.value.source_id as string;
  const script = ROUTE_SCRIPTS[sourceId] ?? sim(store).namedSources.get(sourceId);
  if (!script) return json(404, { detail: { code: "application_audio_source_not_found" } });
  const route = inspection(sourceId, script);
  if (!withPreflight) return json(200, route);
  if (script.endpoints.length !== 1 || script.nonSpeaker !== 1) return json(409, { detail: { code: "application_audio_route_unverified" } });
  const signal = script.peak > 0;
  const preflightId = signal ? uuidV7() : null;
  if (preflightId !== null) sim(store).preflights.set(preflightId, sourceId);
  return json(200, {
    schema_version: 1,
    route,
    pcm: { schema_version: 1, frame_count: 48_000, rms_level: script.peak / 4, peak_level: script.peak, signal_detected: signal },
    preflight_id: preflightId,
    expires_at: signal ? new Date(Date.now() + 60_000).toISOString() : null,
  });
}

// The application sources the test named, as the application list shows them.
export function namedApplicationSources(store: Store): Array<Record<string, unknown>> {
  return [...sim(store).namedSources.keys()].map((sourceId) => ({
    source_id: sourceId,
    application_name: "VornAI Daruv Bot",
    window_title: "会議",
    includes_child_processes: true,
  }));
}

// The source a preflight id was given out for; null for an id the stand-in never gave.
export function preflightSource(store: Store, preflightId: unknown): string | null {
  return typeof preflightId === "string" ? (sim(store).preflights.get(preflightId) ?? null) : null;
}

// {source_id, route_of}: the source plays through the route of a scripted source from now on.
function nameSource(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return body.reply;
  const { source_id: sourceId, route_of: like, ...rest } = (body.value ?? {}) as Record<string, unknown>;
  if (typeof sourceId !== "string" || !/^process:[0-9]+:[0-9a-f]+$/.test(sourceId) || Object.keys(rest).length > 0)
    return badRequest("source_id must be a process source and route_of the only other key");
  const script = typeof like === "string" ? ROUTE_SCRIPTS[like] : undefined;
  if (!script) return badRequest("route_of must name a scripted source");
  sim(store).namedSources.set(sourceId, script);
  return json(200, { named: sourceId });
}

// --- earlier speech provider ---------------------------------------------------------------------------------

function sonioxStatus(enabled: boolean): unknown {
  return {
    schema_version: 1,
    provider: "soniox",
    configured: enabled,
    enabled,
    models: { live: "stt-rt-preview", final: "stt-async-preview" },
    settings: {
      live_transcription: enabled,
      live_translation: false,
      final_transcription: enabled,
      final_translation: false,
      monthly_budget_usd: null,
      estimated_monthly_hours: 10,
      meetings_per_month: 20,
      context_tokens_per_meeting: 0,
    },
    estimate: { monthly_usd: 0, per_hour_usd: 0, context_monthly_usd: 0 },
    external_audio: true,
    text_to_speech: false,
    region: "provider_default",
    pricing_version: "2025-01",
  };
}

// --- managed cloud account ------------------------------------------------------------------------------------

const CODE_LETTERS = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
const VERIFICATION_ORIGIN = "https://app.vornai.example";

function userCode(): string {
  const group = () => Array.from({ length: 5 }, () => CODE_LETTERS[randomInt(CODE_LETTERS.length)]).join("");
  return `${group()}-${group()}`;
}

function accountStatus(account: SettingsSim): unknown {
  const connected = account.state === "connected";
  const pairing = account.state === "pairing" && account.pairing;
  return {
    schema_version: 1,
    state: account.state,
    authenticated: connected,
    eligible: connected,
    eligibility_status: connected ? "verified" : account.state === "expired" ? "expired" : "not_authenticated",
    credential_protection: "windows_dpapi_current_user",
    account_email: connected ? "zq@example.com" : null,
    account_display_name: connected ? "ZQ" : null,
    plan: connected ? "PLUS" : null,
    allowance_seconds: connected ? 36_000 : null,
    remaining_seconds: connected ? 5_400 : null,
    period_start: connected ? "2026-12-01T00:00:00Z" : null,
    period_end: connected ? "2027-01-01T00:00:00Z" : null,
    pairing: pairing
      ? {
          browser_opened: false,
          expires_at: pairing.expires_at,
          retry_after_seconds: account.retryAfterSeconds,
          user_code: pairing.user_code,
          verification_uri: `${VERIFICATION_ORIGIN}/device`,
          verification_uri_complete: `${VERIFICATION_ORIGIN}/device?user_code=${pairing.user_code}`,
        }
      : null,
  };
}

function startPairing(store: Store, request: Request): Reply {
  const body = exactBody(store, request, {});
  if (!body.ok) return body.reply;
  const account = sim(store);
  if (account.state === "connected") return json(409, { detail: { code: "cloud_account_already_connected" } });
  account.state = "pairing";
  account.polls = 0;
  account.pairing = { user_code: userCode(), expires_at: new Date(Date.now() + account.pairingSeconds * 1_000).toISOString() };
  return json(200, accountStatus(account));
}

function completePairing(store: Store, request: Request): Reply {
  const body = exactBody(store, request, {});
  if (!body.ok) return body.reply;
  const account = sim(store);
  if (account.state !== "pairing" || !account.pairing) return json(409, { detail: { code: "cloud_account_pairing_not_started" } });
  account.polls += 1;
  if (account.polls >= account.pollsToFinish) {
    account.state = account.outcome;
    account.pairing = null;
  }
  return json(200, accountStatus(account));
}

function disconnect(store: Store, request: Request): Reply {
  const body = exactBody(store, request, {});
  if (!body.ok) return body.reply;
  const account = sim(store);
  account.state = "disconnected";
  account.pairing = null;
  return json(200, accountStatus(account));
}

const OUTCOMES: readonly Outcome[] = ["connected", "denied", "expired", "invalid"];

// {soniox_enabled?, cloud_account_outcome?, cloud_account_polls?, retry_after_seconds?, pairing_seconds?}
function setVariants(store: Store, request: Request): Reply {
  const body = jsonBody(request);
  if (!body.ok) return body.reply;
  const given = body.value as Record<string, unknown> | null;
  if (typeof given !== "object" || given === null || Array.isArray(given)) return badRequest("variants must be an object");
  const account = sim(store);
  for (const [key, value] of Object.entries(given)) {
    if (key === "soniox_enabled" && typeof value === "boolean") account.sonioxEnabled = value;
    else if (key === "cloud_account_outcome" && OUTCOMES.includes(value as Outcome)) account.outcome = value as Outcome;
    else if (key === "cloud_account_polls" && Number.isSafeInteger(value) && (value as number) >= 1) account.pollsToFinish = value as number;
    else if (key === "retry_after_seconds" && Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= 30) account.retryAfterSeconds = value as number;
    else if (key === "pairing_seconds" && Number.isSafeInteger(value) && (value as number) >= 0) account.pairingSeconds = value as number;
    else if (key === "cloud_account_state" && value === "invalid") account.state = "invalid";
    else return badRequest(`unknown or bad variant ${key}`);
  }
  return json(200, { variants: Object.keys(given) });
}

export const SETTINGS_ROUTES: RouteTable = {
  "POST /api/v1/audio/application-route/inspect": (store, request) => routeRequest(store, request, false),
  "POST /api/v1/audio/application-route/preflight": (store, request) => routeRequest(store, request, true),
  "GET /api/v1/soniox-provider/status": (store, request) => noBody(store, request) ?? json(200, sonioxStatus(sim(store).sonioxEnabled)),
  "POST /api/v1/soniox-provider/disable": (store, request) => {
    const body = exactBody(store, request, {});
    if (!body.ok) return body.reply;
    sim(store).sonioxEnabled = false;
    return json(200, sonioxStatus(false));
  },
  "GET /api/v1/cloud-account/status": (store, request) => noBody(store, request) ?? json(200, accountStatus(sim(store))),
  "GET /api/v1/cloud-account/allowance": (store, request) => {
    const refused = noBody(store, request);
    if (refused) return refused;
    const account = sim(store);
    return account.state === "connected" ? json(200, accountStatus(account)) : json(409, { detail: { code: "cloud_account_allowance_unavailable" } });
  },
  "POST /api/v1/cloud-account/pairing/start": startPairing,
  "POST /api/v1/cloud-account/pairing/complete": completePairing,
  "POST /api/v1/cloud-account/disconnect": disconnect,
};

export const SETTINGS_CONTROL_ROUTES: RouteTable = {
  "PUT /__control/settings-variants": setVariants,
  "POST /__control/application-sources": nameSource,
};
