// The host's session views, checked before any of it is shown: exact key sets, known values, the asked-for
// session and service. A view that fails counts as an invalid answer.
import { isOneOf, isRecord } from "../foundation";
import { MEETING_BOT_SERVICES, type MeetingBotService } from "./meeting-url";

export const SESSION_STATES = [
  "IDLE",
  "SCHEDULED",
  "LAUNCHING",
  "AUTH_REQUIRED",
  "PREJOIN",
  "JOINING",
  "WAITING_ROOM",
  "JOINED",
  "RECONNECTING",
  "USER_ACTION_REQUIRED",
  "REJECTED",
  "LEAVING",
  "STOPPED",
  "STOPPED_WITH_WARNINGS",
  "FAILED",
  "CANCELLED",
  "EXPIRED",
] as const;
export type SessionState = (typeof SESSION_STATES)[number];

export const FINAL_STATES: readonly SessionState[] = ["STOPPED", "STOPPED_WITH_WARNINGS", "CANCELLED", "EXPIRED"];
export const isFinalState = (state: SessionState) => FINAL_STATES.includes(state);

export const SESSION_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const SOURCE_ID = /^process:([1-9][0-9]{0,9}):[0-9a-f]{1,16}$/;
const CODE = /^[a-z][a-z0-9_]{0,63}$/;

export const MEDIA_STATES = {
  captureState: ["NOT_STARTED", "PREFLIGHT", "RECORDING", "PAUSED", "STOPPING", "STOPPED", "FAILED"],
  liveAsrState: ["OFF", "STARTING", "ACTIVE", "FAILED", "STOPPED"],
  sonioxState: ["DISABLED", "CONSENT_REQUIRED", "CONNECTING", "ACTIVE", "FAILED", "FINISHED"],
  speechState: ["DISABLED", "ARMED", "SPEAKING", "MUTED", "FAILED"],
  audioRouteState: ["UNKNOWN", "VERIFYING", "VERIFIED", "LOST", "RESTORING", "RESTORED", "FAILED"],
} as const;

const COMMON_KEYS = [
  "schemaVersion",
  "sessionId",
  "service",
  "state",
  "profileScope",
  "botDisplayName",
  "microphonePolicy",
  "cameraPolicy",
  "recordingPolicy",
  "applicationSourceId",
  "warningCodes",
] as const;
const SNAPSHOT_KEYS = [...COMMON_KEYS, ...Object.keys(MEDIA_STATES), "failureCode", "sequence"];

export type SessionCommon = {
  schemaVersion: 2;
  sessionId: string;
  service: MeetingBotService;
  state: SessionState;
  profileScope: "dedicated_local";
  botDisplayName: string;
  microphonePolicy: "blocked_by_default";
  cameraPolicy: "off";
  recordingPolicy: "manual" | "preauthorized";
  applicationSourceId: string | null;
  warningCodes: string[];
};
export type SessionStartView = SessionCommon;
export type SessionSnapshot = SessionCommon & {
  captureState: string;
  liveAsrState: string;
  sonioxState: string;
  speechState: string;
  audioRouteState: string;
  failureCode: string | null;
  sequence: number;
};

function hasExactly(value: Record<string, unknown>, keys: readonly string[]): boolean {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => Object.prototype.hasOwnProperty.call(value, key));
}

export function isApplicationSourceId(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const match = SOURCE_ID.exec(value);
  return match !== null && Number(match[1]) <= 4_294_967_295;
}

export function readSessionCommon(value: unknown, service?: MeetingBotService): SessionCommon | null {
  if (!isRecord(value)) return null;
  if (value.schemaVersion !== 2 || typeof value.sessionId !== "string" || !SESSION_ID.test(value.sessionId)) return null;
  if (!isOneOf(value.service, MEETING_BOT_SERVICES) || (service !== undefined && value.service !== service)) return null;
  if (!isOneOf(value.state, SESSION_STATES) || value.profileScope !== "dedicated_local") return null;
  const name = value.botDisplayName;
  if (typeof name !== "string" || Array.from(name).length < 1 || Array.from(name).length > 80) return null;
  if (value.microphonePolicy !== "blocked_by_default" || value.cameraPolicy !== "off") return null;
  if (!isOneOf(value.recordingPolicy, ["manual", "preauthorized"] as const)) return null;
  if (!(value.applicationSourceId === null || isApplicationSourceId(value.applicationSourceId))) return null;
  const warnings = value.warningCodes;
  if (!Array.isArray(warnings) || warnings.length > 16 || !warnings.every((code) => typeof code === "string" && CODE.test(code))) return null;
  const common: Record<string, unknown> = {};
  for (const key of COMMON_KEYS) common[key] = value[key];
  common.warningCodes = [...new Set(warnings as string[])];
  return common as SessionCommon;
}

export function readSessionStartView(value: unknown, service: MeetingBotService): SessionStartView | null {
  if (!isRecord(value) || !hasExactly(value, COMMON_KEYS)) return null;
  return readSessionCommon(value, service);
}

export function readSessionSnapshot(value: unknown, sessionId: string): SessionSnapshot | null {
  if (!isRecord(value) || !hasExactly(value, SNAPSHOT_KEYS)) return null;
  const common = readSessionCommon(value);
  if (!common || common.sessionId !== sessionId) return null;
  for (const [key, allowed] of Object.entries(MEDIA_STATES)) if (!isOneOf(value[key], allowed as readonly string[])) return null;
  if (!(value.failureCode === null || (typeof value.failureCode === "string" && CODE.test(value.failureCode)))) return null;
  if (!Number.isSafeInteger(value.sequence) || (value.sequence as number) < 0) return null;
  return {
    ...common,
    captureState: value.captureState as string,
    liveAsrState: value.liveAsrState as string,
    sonioxState: value.sonioxState as string,
    speechState: value.speechState as string,
    audioRouteState: value.audioRouteState as string,
    failureCode: value.failureCode as string | null,
    sequence: value.sequence as number,
  };
}

// What support sees of a code: the earlier provider's name stays out of the page.
export function displayedCode(code: string): string {
  return code.replace(/soniox/gi, "external_transcription");
}
