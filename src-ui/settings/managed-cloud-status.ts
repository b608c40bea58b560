// The managed cloud account as the local core reports it, checked key by key and across keys, and the short
// summary the workspace keeps of it.
import { characterCount, isOneOf, isRecord } from "../foundation";

export const ACCOUNT_STATES = ["disconnected", "pairing", "connected", "expired", "denied", "unavailable", "invalid"] as const;
export const ACCOUNT_PLANS = ["PLUS", "PRO", "ZQ"] as const;
export type AccountPlan = (typeof ACCOUNT_PLANS)[number];

export type ManagedCloudPairing = {
  browser_opened: boolean;
  expires_at: string;
  retry_after_seconds: number;
  user_code: string;
  verification_uri: string;
  verification_uri_complete: string;
};

export type ManagedCloudAccountStatus = {
  schema_version: 1;
  state: (typeof ACCOUNT_STATES)[number];
  authenticated: boolean;
  eligible: boolean;
  eligibility_status: "not_authenticated" | "verified" | "unavailable" | "expired";
  credential_protection: "windows_dpapi_current_user" | "macos_keychain" | "unavailable";
  account_email: string | null;
  account_display_name: string | null;
  plan: AccountPlan | null;
  allowance_seconds: number | null;
  remaining_seconds: number | null;
  period_start: string | null;
  period_end: string | null;
  pairing: ManagedCloudPairing | null;
};

export const ACCOUNT_STATUS_INVALID = "invalid_managed_cloud_account_status";

const STATUS_KEYS = [
  "schema_version",
  "state",
  "authenticated",
  "eligible",
  "eligibility_status",
  "credential_protection",
  "account_email",
  "account_display_name",
  "plan",
  "allowance_seconds",
  "remaining_seconds",
  "period_start",
  "period_end",
  "pairing",
] as const;
const PAIRING_KEYS = ["browser_opened", "expires_at", "retry_after_seconds", "user_code", "verification_uri", "verification_uri_complete"];
const USER_CODE = /^[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{5}-[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{5}$/;

function hasExactly(record: Record<string, unknown>, keys: readonly string[]): boolean {
  const own = Object.keys(record);
  return own.length === keys.length && keys.every((key) => Object.prototype.hasOwnProperty.call(record, key));
}

const isDateText = (value: unknown): value is string =>
  typeof value === "string" && characterCount(value) <= 64 && !Number.isNaN(Date.parse(value));
const isSeconds = (value: unknown) => value === null || (typeof value === "number" && Number.isFinite(value) && value >= 0);

function verificationOrigin(value: unknown): string | null {
  if (typeof value !== "string" || characterCount(value) > 2_048) return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "" || url.hash !== "" || value.includes("#")) return null;
  return url.origin;
}

function readPairing(value: unknown): ManagedCloudPairing | null {
  if (!isRecord(value) || !hasExactly(value, PAIRING_KEYS)) return null;
  if (typeof value.browser_opened !== "boolean" || !isDateText(value.expires_at)) return null;
  const retry = value.retry_after_seconds;
  if (!Number.isSafeInteger(retry) || (retry as number) < 0 || (retry as number) > 30) return null;
  if (typeof value.user_code !== "string" || !USER_CODE.test(value.user_code)) return null;
  const origin = verificationOrigin(value.verification_uri);
  if (origin === null || verificationOrigin(value.verification_uri_complete) !== origin) return null;
  return value as unknown as ManagedCloudPairing;
}

export function readManagedCloudAccountStatus(value: unknown): ManagedCloudAccountStatus | null {
  if (!isRecord(value) || !hasExactly(value, STATUS_KEYS)) return null;
  if (value.schema_version !== 1 || !isOneOf(value.state, ACCOUNT_STATES)) return null;
  if (typeof value.authenticated !== "boolean" || typeof value.eligible !== "boolean") return null;
  if (!isOneOf(value.eligibility_status, ["not_authenticated", "verified", "unavailable", "expired"] as const)) return null;
  if (!isOneOf(value.credential_protection, ["windows_dpapi_current_user", "macos_keychain", "unavailable"] as const)) return null;
  const email = value.account_email;
  if (!(email === null || (typeof email === "string" && email !== "" && characterCount(email) <= 320))) return null;
  const name = value.account_display_name;
  if (!(name === null || (typeof name === "string" && characterCount(name) <= 200))) return null;
  if (!(value.plan === null || isOneOf(value.plan, ACCOUNT_PLANS))) return null;
  if (!isSeconds(value.allowance_seconds) || !isSeconds(value.remaining_seconds)) return null;
  for (const key of ["period_start", "period_end"]) if (!(value[key] === null || isDateText(value[key]))) return null;
  const pairing = value.pairing === null ? null : readPairing(value.pairing);
  if (value.pairing !== null && pairing === null) return null;

  const authenticated = value.authenticated;
  if ((value.state === "pairing") !== (pairing !== null)) return null;
  if (value.state === "connected" && !authenticated) return null;
  if (value.state === "disconnected" && authenticated) return null;
  if (value.eligible && !(authenticated && value.eligibility_status === "verified" && value.plan !== null)) return null;
  if (!authenticated && (value.plan !== null || email !== null || name !== null)) return null;
  const limits = [value.allowance_seconds, value.remaining_seconds];
  if (value.plan === null && (limits.some((limit) => limit !== null) || value.period_start !== null || value.period_end !== null)) return null;
  if (value.plan === "ZQ" && limits.some((limit) => limit !== null)) return null;
  if ((value.plan === "PLUS" || value.plan === "PRO") && limits.some((limit) => limit === null)) return null;
  return value as unknown as ManagedCloudAccountStatus;
}

export function isManagedCloudEligible(status: ManagedCloudAccountStatus | null): boolean {
  return status !== null && status.authenticated && status.eligible && status.eligibility_status === "verified";
}

export type AccountSummary = {
  status: "loading" | "connected" | "pairing" | "unavailable" | "disconnected";
  authenticated: boolean;
  displayName: string | null;
  email: string | null;
  plan: AccountPlan | null;
  role?: "admin" | "member";
};

export const LOADING_ACCOUNT_SUMMARY: AccountSummary = { status: "loading", authenticated: false, displayName: null, email: null, plan: null };
export const UNAVAILABLE_ACCOUNT_SUMMARY: AccountSummary = {
  status: "unavailable",
  authenticated: false,
  displayName: null,
  email: null,
  plan: null,
};

export function accountSummaryOf(status: ManagedCloudAccountStatus): AccountSummary {
  const authenticated = status.authenticated;
  const verified = status.eligibility_status === "verified";
  const summary: AccountSummary = {
    status: authenticated
      ? "connected"
      : status.state === "pairing"
        ? "pairing"
        : status.state === "unavailable" || status.state === "invalid"
          ? "unavailable"
          : "disconnected",
    authenticated,
    displayName: authenticated ? status.account_display_name : null,
    email: authenticated ? status.account_email : null,
    plan: verified ? status.plan : null,
  };
  if (authenticated && verified && status.plan !== null) summary.role = status.plan === "ZQ" ? "admin" : "member";
  return summary;
}

export const PLAN_LABELS: Record<AccountPlan, string> = { PLUS: "Plus", PRO: "Pro", ZQ: "ZQ" };

export function remainingTimeText(seconds: number | null): string {
  if (seconds === null) return "無制限";
  const minutes = Math.max(0, Math.floor(seconds / 60));
  const hours = Math.floor(minutes / 60);
  const left = minutes % 60;
  if (hours === 0) return `${left}分`;
  return left === 0 ? `${hours}時間` : `${hours}時間${left}分`;
}
