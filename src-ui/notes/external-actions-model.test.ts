// @vitest-environment node
import { describe, expect, it } from "vitest";
import { canonicalJson, checkApproval, connectedProvider, isExternalActionDraft, isSafeValue, WILL_NOT_SEND, type ExternalActionDraft } from "./external-actions-model";

const DRAFT_ID = "019a2b3c-a000-7a00-8b00-000000000001";
const nested = (levels: number): unknown => (levels === 0 ? 1 : { a: nested(levels - 1) });

describe("safe values", () => {
  const cases: Array<[string, unknown, boolean]> = [
    ["plain values", { board: "週次定例", count: 3, done: false, none: null, list: ["a", 1] }, true],
    ["a drive-letter path", { folder: "C:\\Users\\me" }, false],
    ["a forward-slash drive path", { folder: " d:/data" }, false],
    ["a UNC path", { folder: "\\\\server\\share" }, false],
    ["an absolute path", { folder: "/home/me" }, false],
    ["a URL with a scheme", { link: "https://example.com" }, false],
    ["a path later in a text", { note: "see C:\\x" }, true],
    ["a member client-secret", { "client-secret": "x" }, false],
    ["a member api_key", { api_key: "x" }, false],
    ["a member x-token", { "x-token": "x" }, false],
    ["a member tokenizer is no credential part", { tokenizer: "x" }, true],
    ["a member AccessToken", { AccessToken: "x" }, false],
    ["a member starting with a digit", { "1st": "x" }, false],
    ["password= in a text", { text: "the password=hunter2" }, false],
    ["Token : in a text", { text: "Token : abc" }, false],
    ["a bearer credential", { text: "use Bearer abcdefgh1234" }, false],
    ["a short word after bearer", { text: "bearer of news" }, true],
    ["a NUL character", { text: "a\u0000b" }, false],
    ["4,001 characters", { text: "x".repeat(4001) }, false],
    ["an infinite number", { n: Number.POSITIVE_INFINITY }, false],
    ["depth 6", nested(6), true],
    ["depth 7", nested(7), false],
    ["256 values", { list: Array(255).fill(1) }, true],
    ["257 values", { list: Array(256).fill(1) }, false],
  ];
  it.each(cases)("%s", (_name, value, safe) => expect(isSafeValue(value)).toBe(safe));

  it("compares in canonical form", () => {
    expect(canonicalJson({ b: [{ d: 1, c: 2 }], a: "x" })).toBe('{"a":"x","b":[{"c":2,"d":1}]}');
  });
});

function draft(change: (value: Record<string, any>) => void = () => undefined): Record<string, any> {
  const common = { draft_id: DRAFT_ID, draft_version: 2, state_version: 5, provider: "task_board", provider_revision: 3, expires_at: "2099-01-01T00:00:00Z" };
  const evidence = [{ segment_id: "019a2b3d-0001-7000-8000-000000000002", text: "資料を更新" }];
  const value: Record<string, any> = {
    ...common,
    workspace_id: "019a2b3c-4d5e-7f60-8a1b-2c3d4e5f6a7b",
    source_action_id: "019a2b3c-9000-7a00-8b00-000000000002",
    source_action_version: 1,
    source_meeting_id: "019a2b3c-4001-7a00-8b00-000000000001",
    source_revision_id: "019a2b3e-0001-7000-8000-000000000001",
    evidence,
    evidence_sha256: "e".repeat(64),
    scopes: ["tasks.write"],
    destination: { board: "週次定例" },
    payload: { title: "資料を更新" },
    payload_sha256: "a".repeat(64),
    binding_sha256: "b".repeat(64),
    idempotency_key: `vornai:task_board:${DRAFT_ID}:v2`,
    status: "DRAFT",
    expired: false,
    processing_route: "local",
    external_send: false,
    preview: {
      ...common,
      schema_version: 1,
      will_send: { destination: { board: "週次定例" }, payload: { title: "資料を更新" }, attachments: [] },
      selected_evidence: [{ text: "資料を更新", segment_id: "019a2b3d-0001-7000-8000-000000000002" }],
      will_not_send: [...WILL_NOT_SEND].reverse(),
      scopes: ["tasks.write"],
      exact_payload_sha256: "a".repeat(64),
      exact_binding_sha256: "b".repeat(64),
    },
    provider_status: { configured: true, enabled: true, revoked: false, revision: 3, scopes: ["tasks.write", "tasks.read"], expires_at: null },
    approval_receipt: null,
    execution_receipt: null,
  };
  change(value);
  return value;
}

const receipt = (extra: Record<string, unknown> = {}) => ({
  approval_id: "019a2b3c-a100-7a00-8b00-000000000001",
  draft_id: DRAFT_ID,
  draft_version: 2,
  draft_state_version: 5,
  payload_sha256: "a".repeat(64),
  binding_sha256: "b".repeat(64),
  provider: "task_board",
  provider_revision: 3,
  scopes: ["tasks.write"],
  status: "ACTIVE",
  state_version: 1,
  approved_at: "2026-12-16T00:00:00Z",
  expires_at: "2099-01-01T00:00:00Z",
  ...extra,
});

describe("draft check", () => {
  const cases: Array<[string, (value: Record<string, any>) => void]> = [
    ["will_not_send without unselected_meeting_data", (d) => (d.preview.will_not_send = WILL_NOT_SEND.slice(0, 4))],
    ["will_not_send with one item twice", (d) => (d.preview.will_not_send = [...WILL_NOT_SEND.slice(0, 4), "audio_bytes"])],
    ["will_not_send with a sixth item", (d) => (d.preview.will_not_send = [...WILL_NOT_SEND, "titles"])],
    ["a preview with one attachment", (d) => (d.preview.will_send.attachments = [{ name: "a" }])],
    ["a destination with a drive-letter path", (d) => ((d.destination = { folder: "C:\\x" }), (d.preview.will_send.destination = { folder: "C:\\x" }))],
    ["a destination with a URL", (d) => ((d.destination = { hook: "https://x" }), (d.preview.will_send.destination = { hook: "https://x" }))],
    ["a payload with password=", (d) => ((d.payload = { text: "password=x" }), (d.preview.will_send.payload = { text: "password=x" }))],
    ["a preview destination that differs", (d) => (d.preview.will_send.destination = { board: "別" })],
    ["selected evidence that differs", (d) => (d.preview.selected_evidence = [{ text: "別" }])],
    ["an idempotency key of another version", (d) => (d.idempotency_key = `vornai:task_board:${DRAFT_ID}:v1`)],
    ["a preview of another state version", (d) => (d.preview.state_version = 4)],
    ["a configured provider without scopes", (d) => (d.provider_status = { ...d.provider_status, scopes: [] })],
    ["an unconfigured provider with a revision", (d) => (d.provider_status = { configured: false, enabled: false, revoked: false, revision: 3, scopes: [], expires_at: null })],
    ["an enabled provider that is revoked", (d) => (d.provider_status = { ...d.provider_status, revoked: true })],
    ["an approval beyond the draft's state version", (d) => (d.approval_receipt = receipt({ draft_state_version: 6 }))],
    ["an execution receipt without approval", (d) => (d.execution_receipt = { execution_id: DRAFT_ID })],
    ["an external send", (d) => (d.external_send = true)],
    ["an upper-case provider", (d) => ((d.provider = "Task"), (d.preview.provider = "Task"), (d.idempotency_key = `vornai:Task:${DRAFT_ID}:v2`))],
  ];
  it.each(cases)("refuses %s", (_name, change) => expect(isExternalActionDraft(draft(change))).toBe(false));
  it("accepts the exact draft, with or without its approval", () => {
    expect(isExternalActionDraft(draft())).toBe(true);
    expect(isExternalActionDraft(draft((d) => (d.approval_receipt = receipt())))).toBe(true);
  });

  it("reads an approval answer only without a send", () => {
    const { approval_receipt: _a, execution_receipt: _e, ...bare } = draft();
    expect(checkApproval({ external_send: false, draft: bare, approval: receipt() }).approval_receipt?.status).toBe("ACTIVE");
    expect(() => checkApproval({ external_send: true, draft: bare, approval: receipt() })).toThrow();
  });
});

describe("connected provider", () => {
  const cases: Array<[string, (value: Record<string, any>) => void, boolean]> = [
    ["configured, enabled and of the draft's revision", () => undefined, true],
    ["another revision", (d) => (d.provider_status.revision = 4), false],
    ["an expired draft", (d) => (d.expired = true), false],
    ["a scope the connector lacks", (d) => ((d.scopes = ["tasks.delete"]), (d.preview.scopes = ["tasks.delete"])), false],
    ["not enabled", (d) => (d.provider_status.enabled = false), false],
  ];
  it.each(cases)("%s", (_name, change, connected) => expect(connectedProvider(draft(change) as ExternalActionDraft)).toBe(connected));
});
