// Answers of the local core as the demo data set gives them, for component tests.
import type { ApiTable } from "./fake-local-api";

export const WORKSPACE_ID = "01934a5e-8f3b-7c2d-9e4f-5a6b7c8d9e0f";

export const demoMeetings = [
  { meeting_id: "m-1", title: "週次定例", status: "completed", record_version: 4 },
  { meeting_id: "m-2", title: "採用面談", status: "processing", record_version: 2 },
  { meeting_id: "m-3", title: "顧客打ち合わせ", status: "recording", record_version: 1 },
];

export const demoCapacity = {
  schema_version: 1,
  storage_mode: "local",
  status: "ready",
  total_bytes: 512_000_000_000,
  used_bytes: 212_000_000_000,
  free_bytes: 300_000_000_000,
};

export const demoCloudStatus = {
  schema_version: 1,
  preference: { auto_save: false, connection_display_name: null, connection_id: null, provider: null, state_version: 2 },
  effective_destination: { auto_save: false, connected: false, display_name: null, provider: null },
  connection_status: "verified",
  connection_error: null,
  capabilities: {
    google_drive: { configured: true, desktop_supported: true, direct_upload_available: true },
    pcloud: { configured_for_web: true, desktop_supported: false, direct_upload_available: false, reason: "native_v1_reserved" },
  },
  connections: [
    {
      account_label: "user@example.com",
      connection_id: "gd-1",
      desktop_supported: true,
      display_name: "マイドライブ",
      provider: "GOOGLE_DRIVE",
      root_folder_name: "VornAI",
      root_web_url: "https://drive.google.com/drive/folders/x",
      status: "ACTIVE",
      unsupported_reason: null,
    },
    {
      account_label: null,
      connection_id: "pc-1",
      desktop_supported: false,
      display_name: "pCloud",
      provider: "PCLOUD",
      root_folder_name: "VornAI",
      root_web_url: "https://my.pcloud.com/",
      status: "ACTIVE",
      unsupported_reason: "native_v1_reserved",
    },
  ],
  jobs: { queued: 0, retry_wait: 0 },
};

export const demoAudioDevices = {
  devices: [
    { device_id: "mic-1", display_name: "内蔵マイク", is_default: true, warnings: [], connection: "builtin", selected_format: { sample_rate_hz: 48_000, channels: 1 } },
    { device_id: "mic-2", display_name: "USBマイク", is_default: false, warnings: [], connection: "usb", selected_format: null },
  ],
  capture_capabilities: { schema_version: 1, platform: "linux", system_audio: { capability: "available" }, application_audio: { capability: "unsupported_os" } },
  default_output_device: { display_name: "スピーカー", is_default: true },
  output_status: "passed",
};
// No managed cloud account is signed in.
export const demoAccountStatus = {
  schema_version: 1,
  state: "disconnected",
  authenticated: false,
  eligible: false,
  eligibility_status: "not_authenticated",
  credential_protection: "windows_dpapi_current_user",
  account_email: null,
  account_display_name: null,
  plan: null,
  allowance_seconds: null,
  remaining_seconds: null,
  period_start: null,
  period_end: null,
  pairing: null,
};

// The external speech provider, configured but switched off.
export const demoSonioxStatus = {
  schema_version: 1,
  provider: "soniox",
  configured: true,
  enabled: false,
  models: { live: "a", final: "b" },
  settings: {
    live_transcription: false,
    live_translation: false,
    final_transcription: false,
    final_translation: false,
    monthly_budget_usd: null,
    estimated_monthly_hours: 0,
    meetings_per_month: 0,
    context_tokens_per_meeting: 0,
  },
  estimate: { monthly_usd: 0, per_hour_usd: 0, context_monthly_usd: 0 },
  external_audio: true,
  text_to_speech: false,
  region: "provider_default",
  pricing_version: "1",
};

// History sync on its manual relay, with a little history waiting.
export const demoSyncStatus = {
  schema_version: 1,
  workspace_id: "w",
  transport: { mode: "manual_portable_relay", network_used: false, external_provider_configured: false },
  history: { default_enabled: true, cursor_initialized: false, cursor_token: null, outbox: { queued: 5, acknowledged: 2 }, inbox: { applied: 3 }, conflicts: 1, review_required: 1 },
  audio: { default_policy: "text_history_only", upload_requires_explicit_opt_in: true, download_provider_configured: false, jobs: {} },
};

// What the settings page's sections read when they open, beyond what the workspace itself loads.
export const settingsSectionApi = {
  transcription: (): ApiTable => ({ "GET /api/v1/soniox-provider/status": { body: demoSonioxStatus } }),
  api: (): ApiTable => ({ "GET /api/v1/mcp/grants": { body: { grants: [] } }, "GET /api/v1/sync/product/status": { body: demoSyncStatus } }),
};

// The detail of a demo meeting that has no transcript yet; the shell loads the selected meeting's detail.
export const demoDetailRoutes = (): ApiTable =>
  Object.fromEntries(demoMeetings.map((meeting) => [`GET /api/v1/meetings/${meeting.meeting_id}`, { body: { meeting, segments: [], structured_minutes: [] } }]));

// Every request the workspace makes on opening, answered well.
export function workspaceApi(overrides: ApiTable = {}): ApiTable {
  return {
    "GET /api/v1/meetings": { body: { meetings: demoMeetings } },
    "GET /api/v1/workspace": { body: { workspace_id: WORKSPACE_ID, name: "個人", kind: "personal", record_version: 3 } },
    "GET /api/v1/projects": {
      body: {
        projects: [
          { project_id: "p-1", workspace_id: WORKSPACE_ID, name: "営業", description: "", archived_at: null, record_version: 1 },
          { project_id: "p-2", workspace_id: WORKSPACE_ID, name: "旧案件", description: "", archived_at: "2026-01-01T00:00:00Z", record_version: 2 },
        ],
      },
    },
    "GET /api/v1/participants": { body: { participants: [{ participant_id: "u-1", workspace_id: WORKSPACE_ID, display_name: "佐藤" }] } },
    "GET /api/v1/glossary": { body: { terms: [] } },
    "GET /api/v1/recording-recoveries": { body: { recoveries: [] } },
    "GET /api/v1/calendar/sources": { body: { sources: [] } },
    "GET /api/v1/calendar/candidates": { body: { candidates: [] } },
    "GET /api/v1/storage/capacity": { body: demoCapacity },
    "GET /api/v1/cloud-storage/status": { body: demoCloudStatus },
    "GET /api/v1/audio/devices": { body: demoAudioDevices },
    "GET /api/v1/audio/applications": { body: { capability: "unavailable", sources: [] } },
    "GET /api/v1/cloud-account/status": { body: demoAccountStatus },
    // The list still says m-3 is recording, but this run of the local core holds no recording for it: the read that
    // would bring its live view back finds none, and the workspace stays on its page.
    "GET /api/v1/recordings/m-3": { status: 404, body: { detail: { code: "recording_not_found" } } },
    ...demoDetailRoutes(),
    ...overrides,
  };
}
