import { characterCount, hasKey, isOneOf, isRecord, type JsonRecord } from "./checks";

const CHECK_RESULTS = ["PASS", "FAIL", "NOT_RUN"] as const;
export type CheckResult = (typeof CHECK_RESULTS)[number];

const PROFILE_IDS = ["lite", "standard", "maximum"] as const;
export type QualityProfileId = (typeof PROFILE_IDS)[number];

export type QualityProfile = {
  profile_id: QualityProfileId;
  availability: "ready" | "unavailable" | "not_installed";
  selected: boolean;
  installed: boolean;
  verified: boolean;
  live_model_bytes: number | null;
  final_model_bytes: number | null;
  recording_fallback: "continue_recording";
};

export type ManagedSpeechQualityProfiles = {
  selected_profile: QualityProfileId | null;
  selection_basis: "only_verified_installed_profile" | "no_verified_profile";
  benchmark: { status: CheckResult; recommendation_status: CheckResult };
  profiles: QualityProfile[];
};

export type ManagedSpeechBootstrap = {
  source: "packaged_offline";
  state: "ready" | "failed";
  reason: string | null;
  pack_id: "vornai-windows-local-asr-v1";
  pack_schema_version: 1;
  pack_manifest_sha256: string | null;
  installed_now: boolean;
  network_used: false;
};

export type ManagedSpeechStatus = {
  source: string;
  mode: string;
  configuration_status: CheckResult;
  execution_status: CheckResult;
  checks: Record<string, CheckResult>;
  reasons: string[];
  quality_profiles?: ManagedSpeechQualityProfiles;
  bootstrap?: ManagedSpeechBootstrap;
};

const CHECK_NAME = /^[a-z][a-z0-9_]{0,63}$/;
const REASON = /^[A-Z][A-Z0-9_]{0,127}$/;
const SHA256_HEX = /^[0-9a-f]{64}$/;
const MAX_MODEL_BYTES = 20_000_000_000;

function isShortText(value: unknown): value is string {
  return typeof value === "string" && characterCount(value) <= 128;
}

function readChecks(value: unknown): Record<string, CheckResult> | null {
  if (!isRecord(value)) return null;
  const entries = Object.entries(value);
  if (entries.length > 32) return null;
  const checks: Record<string, CheckResult> = {};
  for (const [name, result] of entries) {
    if (!CHECK_NAME.test(name) || !isOneOf(result, CHECK_RESULTS)) return null;
    checks[name] = result;
  }
  return checks;
}

function readReasons(value: unknown): string[] | null {
  if (!Array.isArray(value) || value.length > 32) return null;
  return value.every((reason) => typeof reason === "string" && REASON.test(reason)) ? [...(value as string[])] : null;
}

function isModelBytes(value: unknown): value is number | null {
  return value === null || (Number.isSafeInteger(value) && (value as number) > 0 && (value as number) <= MAX_MODEL_BYTES);
}

function readProfile(value: unknown): QualityProfile | null {
  if (!isRecord(value)) return null;
  const { profile_id, availability, selected, installed, verified, live_model_bytes, final_model_bytes } = value;
  if (!isOneOf(profile_id, PROFILE_IDS)) return null;
  if (!isOneOf(availability, ["ready", "unavailable", "not_installed"] as const)) return null;
  if (typeof selected !== "boolean" || typeof installed !== "boolean" || typeof verified !== "boolean") return null;
  if (!isModelBytes(live_model_bytes) || !isModelBytes(final_model_bytes)) return null;
  if (value.recording_fallback !== "continue_recording") return null;
  return {
    profile_id,
    availability,
    selected,
    installed,
    verified,
    live_model_bytes,
    final_model_bytes,
    recording_fallback: "continue_recording",
  };
}

function readQualityProfiles(value: unknown): ManagedSpeechQualityProfiles | null {
  if (!isRecord(value)) return null;
  const { selected_profile, selection_basis, benchmark } = value;
  if (selected_profile !== null && !isOneOf(selected_profile, PROFILE_IDS)) return null;
  if (!isOneOf(selection_basis, ["only_verified_installed_profile", "no_verified_profile"] as const)) return null;
  if (!isRecord(benchmark)) return null;
  if (!isOneOf(benchmark.status, CHECK_RESULTS) || !isOneOf(benchmark.recommendation_status, CHECK_RESULTS)) return null;
  if (!Array.isArray(value.profiles) || value.profiles.length !== PROFILE_IDS.length) return null;
  const profiles: QualityProfile[] = [];
  for (const entry of value.profiles) {
    const profile = readProfile(entry);
    if (!profile || profiles.some((seen) => seen.profile_id === profile.profile_id)) return null;
    profiles.push(profile);
  }
  const selected = profiles.filter((profile) => profile.selected);
  if (selected_profile === null) {
    if (selected.length !== 0 || selection_basis !== "no_verified_profile") return null;
  } else {
    const [chosen] = selected;
    if (selected.length !== 1 || !chosen || chosen.profile_id !== selected_profile) return null;
    if (selection_basis !== "only_verified_installed_profile") return null;
    if (chosen.availability !== "ready" || !chosen.installed || !chosen.verified) return null;
  }
  return {
    selected_profile,
    selection_basis,
    benchmark: { status: benchmark.status, recommendation_status: benchmark.recommendation_status },
    profiles,
  };
}

function readBootstrap(value: unknown): ManagedSpeechBootstrap | null {
  if (!isRecord(value)) return null;
  const { state, reason, pack_manifest_sha256, installed_now } = value;
  if (value.source !== "packaged_offline" || !isOneOf(state, ["ready", "failed"] as const)) return null;
  if (reason !== null && !(typeof reason === "string" && REASON.test(reason))) return null;
  if (value.pack_id !== "vornai-windows-local-asr-v1" || value.pack_schema_version !== 1) return null;
  if (pack_manifest_sha256 !== null && !(typeof pack_manifest_sha256 === "string" && SHA256_HEX.test(pack_manifest_sha256))) {
    return null;
  }
  if (typeof installed_now !== "boolean" || value.network_used !== false) return null;
  return {
    source: "packaged_offline",
    state,
    reason,
    pack_id: "vornai-windows-local-asr-v1",
    pack_schema_version: 1,
    pack_manifest_sha256,
    installed_now,
    network_used: false,
  };
}

// The health answer's "managed_asr": the whole member is refused when any part of it fails.
export function readManagedSpeechStatus(value: unknown): ManagedSpeechStatus | null {
  if (!isRecord(value)) return null;
  const { source, mode, configuration_status, execution_status } = value;
  if (!isShortText(source) || !isShortText(mode)) return null;
  if (!isOneOf(configuration_status, CHECK_RESULTS) || !isOneOf(execution_status, CHECK_RESULTS)) return null;
  const checks = readChecks(value.checks);
  const reasons = readReasons(value.reasons);
  if (!checks || !reasons) return null;
  const status: ManagedSpeechStatus = { source, mode, configuration_status, execution_status, checks, reasons };
  if (!readOptional(value, "quality_profiles", readQualityProfiles, (profiles) => (status.quality_profiles = profiles))) {
    return null;
  }
  if (!readOptional(value, "bootstrap", readBootstrap, (bootstrap) => (status.bootstrap = bootstrap))) return null;
  return status;
}

function readOptional<T>(record: JsonRecord, key: string, read: (value: unknown) => T | null, keep: (value: T) => void): boolean {
  if (!hasKey(record, key) || record[key] === undefined) return true;
  const member = read(record[key]);
  if (member === null) return false;
  keep(member);
  return true;
}
