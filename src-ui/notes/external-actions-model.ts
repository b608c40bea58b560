// External action drafts as the inbox accepts them: the safe-value rule for everything that would leave the
// computer, the canonical form for comparisons, and the draft with its preview, provider status and receipts.
import { isRecord, type JsonRecord } from "../foundation";

const MAX_DEPTH = 6;
const MAX_VALUES = 256;
const ABSOLUTE_PATH = /^(?:[A-Za-z]:[\\/]|\\\\|\/)/;
const URL_SCHEME = /^[A-Za-z][A-Za-z0-9+.-]{1,31}:\/\//;
const BEARER = /bearer\s+[A-Za-z0-9._~+/=-]{8,}/i;
const CREDENTIAL_ASSIGNMENT =
  /(?:authorization|auth|api_key|api-key|apikey|client_secret|client-secret|clientsecret|private_key|private-key|privatekey|access_token|access-token|accesstoken|refresh_token|refresh-token|refreshtoken|secret|token|cookie|password)\s*[:=]/i;
const MEMBER_NAME = /^[A-Za-z][A-Za-z0-9_.-]{0,63}$/;
const CREDENTIAL_PARTS = new Set(["authorization", "auth", "authentication", "bearer", "cookie", "credential", "password", "secret", "token"]);
const CREDENTIAL_NAMES = new Set(["accesskey", "accesstoken", "apikey", "clientsecret", "idtoken", "oauthtoken", "privatekey", "refreshtoken", "sessiontoken", "signingkey"]);

function safeText(text: string): boolean {
  if (text.length > 4000 || text.includes("\u0000")) return false;
  const trimmed = text.trim();
  return !ABSOLUTE_PATH.test(trimmed) && !URL_SCHEME.test(trimmed) && !BEARER.test(text) && !CREDENTIAL_ASSIGNMENT.test(text);
}

// The joined names are compared with their delimiters removed as well, so that "api_key" and "client-secret"
// count as "apikey" and "clientsecret".
function credentialName(name: string): boolean {
  const lower = name.toLowerCase();
  return CREDENTIAL_NAMES.has(lower) || CREDENTIAL_NAMES.has(lower.replace(/[_.-]/g, "")) || lower.split(/[_.-]/).some((part) => CREDENTIAL_PARTS.has(part));
}

// Depth counts the nesting of lists and objects (the outermost is 1); every value inside the outermost one,
// lists and objects included, counts toward the limit.
export function isSafeValue(value: unknown): boolean {
  let count = -1;
  const visit = (entry: unknown, depth: number): boolean => {
    count += 1;
    if (count > MAX_VALUES) return false;
    if (entry === null || typeof entry === "boolean") return true;
    if (typeof entry === "number") return Number.isFinite(entry);
    if (typeof entry === "string") return safeText(entry);
    if (depth >= MAX_DEPTH) return false;
    if (Array.isArray(entry)) return entry.every((item) => visit(item, depth + 1));
    if (!isRecord(entry)) return false;
    return Object.entries(entry).every(([name, item]) => MEMBER_NAME.test(name) && !credentialName(name) && visit(item, depth + 1));
  };
  return visit(value, 0);
}

export const isSafeObject = (value: unknown): value is JsonRecord => isRecord(value) && isSafeValue(value);

export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (isRecord(value))
    return `{${Object.keys(value)
      .sort()
      .map((name) => `${JSON.stringify(name)}:${canonicalJson(value[name])}`)
      .join(",")}}`;
  return JSON.stringify(value);
}

const same = (left: unknown, right: unknown) => canonicalJson(left) === canonicalJson(right);

export const DRAFT_STATUSES: Record<string, string> = {
  DRAFT: "下書き",
  APPROVED: "承認済み",
  DISPATCHED: "処理中",
  SUCCEEDED: "完了",
  FAILED: "失敗",
  UNKNOWN: "結果不明",
  DISCARDED: "破棄済み",
};

export const WILL_NOT_SEND = ["audio_bytes", "connector_credentials", "local_paths", "transcript_outside_selected_evidence", "unselected_meeting_data"];

const ID = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const DIGEST = /^[0-9a-f]{64}$/;
const PROVIDER = /^[a-z][a-z0-9_]{0,63}$/;
const SCOPE = /^[a-z][a-z0-9_.:-]{0,127}$/;
const ERROR_CODE = /^[a-z][a-z0-9_]{0,63}$/;

const id = (value: unknown) => typeof value === "string" && ID.test(value);
const digest = (value: unknown) => typeof value === "string" && DIGEST.test(value);
const version = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 1;
const versionOrNone = (value: unknown) => value === null || value === undefined || version(value);
const time = (value: unknown) => typeof value === "string" && !Number.isNaN(Date.parse(value));
const none = (value: unknown) => value === null || value === undefined;
const scopes = (value: unknown): value is string[] => Array.isArray(value) && value.every((scope) => typeof scope === "string" && SCOPE.test(scope));

export type ExternalActionDraft = JsonRecord & {
  draft_id: string;
  provider: string;
  provider_revision: number | null;
  scopes: string[];
  status: string;
  draft_version: number;
  state_version: number;
  payload_sha256: string;
  binding_sha256: string;
  destination: JsonRecord;
  expired: boolean;
  preview: JsonRecord & { will_send: { destination: JsonRecord; payload: JsonRecord; attachments: unknown[] }; selected_evidence: unknown[]; will_not_send: string[]; exact_payload_sha256: string; exact_binding_sha256: string };
  provider_status: { configured: boolean; enabled: boolean; revoked: boolean; revision: number | null; scopes: string[]; expires_at: string | null };
  approval_receipt: (JsonRecord & { approval_id: string; status: string; state_version: number; expires_at: string }) | null;
  execution_receipt: (JsonRecord & { status: string; attempt_count: number }) | null;
};

function withheld(value: unknown): boolean {
  return Array.isArray(value) && value.length === WILL_NOT_SEND.length && WILL_NOT_SEND.every((item) => value.filter((entry) => entry === item).length === 1);
}

function providerStatus(value: unknown): boolean {
  if (!isRecord(value) || typeof value.configured !== "boolean" || typeof value.enabled !== "boolean" || typeof value.revoked !== "boolean") return false;
  if (!versionOrNone(value.revision) || !scopes(value.scopes) || !(none(value.expires_at) || time(value.expires_at))) return false;
  const configured = value.configured;
  if (configured !== version(value.revision)) return false;
  if (configured ? value.scopes.length === 0 : value.scopes.length > 0) return false;
  return !value.enabled || (configured && !value.revoked);
}

function preview(value: unknown, draft: JsonRecord): boolean {
  if (!isRecord(value) || value.schema_version !== 1) return false;
  const send = value.will_send;
  if (!isRecord(send) || !isSafeObject(send.destination) || !isSafeObject(send.payload) || !Array.isArray(send.attachments) || send.attachments.length !== 0) return false;
  if (!Array.isArray(value.selected_evidence) || value.selected_evidence.length === 0 || !value.selected_evidence.every(isSafeObject)) return false;
  if (!same(value.selected_evidence, draft.evidence) || !withheld(value.will_not_send) || !scopes(value.scopes) || !same(value.scopes, draft.scopes)) return false;
  for (const name of ["draft_id", "draft_version", "state_version", "provider", "provider_revision", "expires_at"]) if ((value[name] ?? null) !== (draft[name] ?? null)) return false;
  return value.exact_payload_sha256 === draft.payload_sha256 && value.exact_binding_sha256 === draft.binding_sha256 && same(send.destination, draft.destination) && same(send.payload, draft.payload);
}

function approvalReceipt(value: unknown, draft: JsonRecord): boolean {
  if (none(value)) return true;
  if (!isRecord(value) || !id(value.approval_id) || value.draft_id !== draft.draft_id || value.draft_version !== draft.draft_version) return false;
  if (!version(value.draft_state_version) || value.draft_state_version > (draft.state_version as number)) return false;
  if (value.payload_sha256 !== draft.payload_sha256 || value.binding_sha256 !== draft.binding_sha256 || value.provider !== draft.provider) return false;
  if (!version(draft.provider_revision) || value.provider_revision !== draft.provider_revision || !scopes(value.scopes) || !same(value.scopes, draft.scopes)) return false;
  return ["ACTIVE", "CONSUMED", "REVOKED", "EXPIRED"].includes(value.status as string) && version(value.state_version) && time(value.approved_at) && time(value.expires_at);
}

function executionReceipt(value: unknown, draft: JsonRecord): boolean {
  if (none(value)) return true;
  const approval = draft.approval_receipt;
  if (!isRecord(value) || !isRecord(approval) || !id(value.execution_id) || value.draft_id !== draft.draft_id || value.approval_id !== approval.approval_id) return false;
  if (!digest(value.payload_sha256) || !digest(value.binding_sha256) || typeof value.provider !== "string" || !version(value.provider_revision) || !scopes(value.scopes)) return false;
  if (value.idempotency_key !== draft.idempotency_key || !["IN_FLIGHT", "SUCCEEDED", "FAILED", "UNKNOWN"].includes(value.status as string) || !version(value.attempt_count)) return false;
  return (none(value.error_code) || (typeof value.error_code === "string" && ERROR_CODE.test(value.error_code))) && typeof value.retriable === "boolean";
}

export function isExternalActionDraft(value: unknown): value is ExternalActionDraft {
  if (!isRecord(value)) return false;
  const d = value;
  return (
    ["draft_id", "workspace_id", "source_action_id", "source_meeting_id", "source_revision_id"].every((name) => id(d[name])) &&
    version(d.source_action_version) &&
    Array.isArray(d.evidence) &&
    d.evidence.length > 0 &&
    d.evidence.every(isSafeObject) &&
    digest(d.evidence_sha256) &&
    typeof d.provider === "string" &&
    PROVIDER.test(d.provider) &&
    versionOrNone(d.provider_revision) &&
    scopes(d.scopes) &&
    isSafeObject(d.destination) &&
    isSafeObject(d.payload) &&
    digest(d.payload_sha256) &&
    digest(d.binding_sha256) &&
    version(d.draft_version) &&
    version(d.state_version) &&
    d.idempotency_key === `vornai:${d.provider}:${String(d.draft_id)}:v${d.draft_version}` &&
    Object.hasOwn(DRAFT_STATUSES, d.status as string) &&
    time(d.expires_at) &&
    typeof d.expired === "boolean" &&
    d.processing_route === "local" &&
    d.external_send === false &&
    preview(d.preview, d) &&
    providerStatus(d.provider_status) &&
    approvalReceipt(d.approval_receipt, d) &&
    executionReceipt(d.execution_receipt, d) &&
    (none(d.execution_receipt) || !none(d.approval_receipt))
  );
}

export const DRAFT_INVALID = "external_action_draft_response_invalid";

export class DraftCheckError extends Error {
  override readonly name = "DraftCheckError";
}

export function checkDraft(value: unknown): ExternalActionDraft {
  if (!isExternalActionDraft(value)) throw new DraftCheckError(DRAFT_INVALID);
  return value;
}

export function checkDraftList(value: unknown): ExternalActionDraft[] {
  if (!isRecord(value) || value.processing_route !== "local" || !Array.isArray(value.items) || !(none(value.next_offset) || Number.isSafeInteger(value.next_offset))) throw new DraftCheckError(DRAFT_INVALID);
  return value.items.map(checkDraft);
}

// The approval's answer: never a send, and the draft it names valid with the new receipt and no execution.
export function checkApproval(value: unknown): ExternalActionDraft {
  if (!isRecord(value) || value.external_send !== false || !isRecord(value.draft)) throw new DraftCheckError(DRAFT_INVALID);
  return checkDraft({ ...value.draft, approval_receipt: value.approval, execution_receipt: null });
}

export function connectedProvider(draft: ExternalActionDraft): boolean {
  const status = draft.provider_status;
  return (
    status.configured &&
    status.enabled &&
    !status.revoked &&
    !draft.expired &&
    version(draft.provider_revision) &&
    draft.provider_revision === status.revision &&
    draft.scopes.every((scope) => status.scopes.includes(scope))
  );
}
