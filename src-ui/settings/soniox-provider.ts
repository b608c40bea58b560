// The earlier personal speech-to-text provider: its status as the local core reports it, and the switch-off.
// Only a status that shows the provider's audio and translation paths closed counts; anything else is refused.
import { hasKey, isRecord, LocalResponseParseError, readLocalJson } from "../foundation";

export type SonioxProviderStatus = { enabled: boolean; configured: boolean };

export const SONIOX_STATUS_INVALID = "invalid_personal_api_provider_status";
const REQUEST_FAILED = "soniox_provider_request_failed";

const isCount = (value: unknown) => typeof value === "number" && Number.isFinite(value) && value >= 0;
const isOptional = (record: Record<string, unknown>, key: string, type: string) => !hasKey(record, key) || typeof record[key] === type;

export function readSonioxProviderStatus(value: unknown): SonioxProviderStatus | null {
  if (!isRecord(value) || value.schema_version !== 1 || value.provider !== "soniox") return null;
  if (typeof value.configured !== "boolean" || typeof value.enabled !== "boolean") return null;
  const { models, settings, estimate } = value;
  if (!isRecord(models) || typeof models.live !== "string" || typeof models.final !== "string") return null;
  if (!isRecord(settings)) return null;
  const flags = ["live_transcription", "live_translation", "final_transcription", "final_translation"] as const;
  if (!flags.every((flag) => typeof settings[flag] === "boolean")) return null;
  if (settings.final_translation !== false) return null;
  if (settings.live_translation === true && settings.live_transcription !== true) return null;
  if (!(settings.monthly_budget_usd === null || isCount(settings.monthly_budget_usd))) return null;
  if (!["estimated_monthly_hours", "meetings_per_month", "context_tokens_per_meeting"].every((key) => isCount(settings[key]))) return null;
  if (!isRecord(estimate) || !["monthly_usd", "per_hour_usd", "context_monthly_usd"].every((key) => isCount(estimate[key]))) return null;
  if (value.external_audio !== true || value.text_to_speech !== false || value.region !== "provider_default") return null;
  if (typeof value.pricing_version !== "string") return null;
  if (!isOptional(value, "configuration_status", "string") || !isOptional(value, "restart_required_after_change", "boolean")) return null;
  return { enabled: value.enabled, configured: value.configured };
}

async function providerRequest(path: string, init: RequestInit): Promise<SonioxProviderStatus> {
  const response = await fetch(path, {
    ...init,
    credentials: "same-origin",
    cache: "no-store",
    headers: { "content-type": "application/json" },
  });
  const status = readSonioxProviderStatus(await readLocalJson(response, REQUEST_FAILED));
  if (!status) throw new LocalResponseParseError(SONIOX_STATUS_INVALID);
  return status;
}

export const loadSonioxProviderStatus = (signal?: AbortSignal) => providerRequest("/api/v1/soniox-provider/status", { signal });
export const disableSonioxProvider = (signal?: AbortSignal) =>
  providerRequest("/api/v1/soniox-provider/disable", { method: "POST", body: "{}", signal });
