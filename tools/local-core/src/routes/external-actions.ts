// External action drafts: what a send through a provider's connector would carry, with its preview and digests.
// Two demo drafts, one for a connected provider and one for a provider without a connector. Approving only makes a
// receipt; nothing is ever sent.
import { createHash } from "node:crypto";
import { json, Reply, Request, RouteTable } from "../http.js";
import { isReply, namedBody, noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import { newRecordId } from "../workspace-state.js";

const WORKSPACE = "019a2b3c-4d5e-7f60-8a1b-2c3d4e5f6a7b";
const MEETING = "019a2b3c-4001-7a00-8b00-000000000001";
const REVISION = "019a2b3e-0001-7000-8000-000000000001";
const WILL_NOT_SEND = ["audio_bytes", "connector_credentials", "local_paths", "transcript_outside_selected_evidence", "unselected_meeting_data"];

interface Draft {
  draft_id: string;
  source_action_id: string;
  provider: string;
  provider_revision: number | null;
  scopes: string[];
  destination: Record<string, unknown>;
  payload: Record<string, unknown>;
  evidence: Array<Record<string, unknown>>;
  status: string;
  draft_version: number;
  state_version: number;
  connected: boolean;
  approval: Record<string, unknown> | null;
}

const sha = (value: unknown) => createHash("sha256").update(JSON.stringify(value)).digest("hex");
const EXPIRES = "2099-01-01T00:00:00Z";

function demoDrafts(): Draft[] {
  const evidence = [{ segment_id: "019a2b3d-0001-7000-8000-000000000002", text: "次回までに資料を更新します。（3）", start_us: 8_000_000, end_us: 11_500_000 }];
  return [
    {
      draft_id: "019a2b3c-a000-7a00-8b00-000000000001",
      source_action_id: "019a2b3c-9000-7a00-8b00-000000000002",
      provider: "task_board",
      provider_revision: 3,
      scopes: ["tasks.write"],
      destination: { board: "週次定例", column: "todo" },
      payload: { title: "資料を更新", due: "2026-12-24" },
      evidence,
      status: "DRAFT",
      draft_version: 1,
      state_version: 1,
      connected: true,
      approval: null,
    },
    {
      draft_id: "019a2b3c-a000-7a00-8b00-000000000002",
      source_action_id: "019a2b3c-9000-7a00-8b00-000000000004",
      provider: "chat_notes",
      provider_revision: null,
      scopes: ["messages.write"],
      destination: { channel: "general" },
      payload: { text: "見積もりの前提を確認" },
      evidence,
      status: "DRAFT",
      draft_version: 1,
      state_version: 1,
      connected: false,
      approval: null,
    },
  ];
}

// Kept beside the workspace data, so that a reset of the data starts them over.
const kept = new WeakMap<object, Draft[]>();
function drafts(store: Store): Draft[] {
  let list = kept.get(store.state);
  if (!list) kept.set(store.state, (list = demoDrafts()));
  return list;
}

function shown(draft: Draft): Record<string, unknown> {
  const payload_sha256 = sha(draft.payload);
  const binding_sha256 = sha([draft.draft_id, draft.draft_version, draft.destination, payload_sha256, draft.provider, draft.scopes]);
  const common = { draft_id: draft.draft_id, draft_version: draft.draft_version, state_version: draft.state_version, provider: draft.provider, provider_revision: draft.provider_revision, expires_at: EXPIRES };
  return {
    ...common,
    workspace_id: WORKSPACE,
    source_action_id: draft.source_action_id,
    source_action_version: 1,
    source_meeting_id: MEETING,
    source_revision_id: REVISION,
    evidence: draft.evidence,
    evidence_sha256: sha(draft.evidence),
    scopes: draft.scopes,
    destination: draft.destination,
    payload: draft.payload,
    payload_sha256,
    binding_sha256,
    idempotency_key: `vornai:${draft.provider}:${draft.draft_id}:v${draft.draft_version}`,
    status: draft.status,
    expired: false,
    processing_route: "local",
    external_send: false,
    preview: {
      ...common,
      schema_version: 1,
      will_send: { destination: draft.destination, payload: draft.payload, attachments: [] },
      selected_evidence: draft.evidence,
      will_not_send: WILL_NOT_SEND,
      scopes: draft.scopes,
      exact_payload_sha256: payload_sha256,
      exact_binding_sha256: binding_sha256,
    },
    provider_status: draft.connected
      ? { configured: true, enabled: true, revoked: false, revision: draft.provider_revision, scopes: draft.scopes, expires_at: null }
      : { configured: false, enabled: false, revoked: false, revision: null, scopes: [], expires_at: null },
    approval_receipt: draft.approval,
    execution_receipt: null,
  };
}

function find(store: Store, request: Request): Draft | undefined {
  return drafts(store).find((draft) => draft.draft_id === request.params.draft);
}

const conflict = () => json(409, { detail: { code: "external_action_version_conflict" } });

function guarded(names: string[], run: (store: Store, draft: Draft, body: Record<string, any>) => Reply) {
  return (store: Store, request: Request): Reply => {
    const draft = find(store, request);
    if (!draft) return json(404, { detail: { code: "external_action_draft_not_found" } });
    const body = namedBody(store, request, names);
    if (isReply(body)) return body;
    if (body.expected_draft_version !== draft.draft_version || body.expected_state_version !== draft.state_version) return conflict();
    return run(store, draft, body);
  };
}

const VERSIONS = ["expected_draft_version", "expected_state_version"];

export const EXTERNAL_ACTION_ROUTES: RouteTable = {
  "GET /api/v1/external-actions/drafts": (store, request) => {
    const refused = noBody(store, request);
    if (refused) return refused;
    if (request.query.get("limit") !== "100" || request.query.get("offset") !== "0" || [...request.query.keys()].length !== 2) return refuse(store, request, "the list takes limit 100 and offset 0");
    return json(200, { processing_route: "local", items: drafts(store).map(shown), next_offset: null });
  },
  "GET /api/v1/external-actions/drafts/:draft": (store, request) => {
    const refused = noBody(store, request);
    if (refused) return refused;
    const draft = find(store, request);
    return draft ? json(200, shown(draft)) : json(404, { detail: { code: "external_action_draft_not_found" } });
  },
  "PATCH /api/v1/external-actions/drafts/:draft": guarded([...VERSIONS, "destination"], (store, draft, body) => {
    if (draft.status !== "DRAFT" || typeof body.destination !== "object" || body.destination === null || Array.isArray(body.destination)) return json(409, { detail: { code: "external_action_not_editable" } });
    draft.destination = body.destination;
    draft.draft_version += 1;
    draft.state_version += 1;
    store.changed();
    return json(200, shown(draft));
  }),
  "POST /api/v1/external-actions/drafts/:draft/discard": guarded(VERSIONS, (_store, draft) => {
    if (draft.status !== "DRAFT" && draft.status !== "APPROVED") return conflict();
    draft.status = "DISCARDED";
    draft.state_version += 1;
    if (draft.approval) draft.approval = { ...draft.approval, status: "REVOKED" };
    return json(200, { draft_id: draft.draft_id, status: draft.status });
  }),
  "POST /api/v1/external-actions/drafts/:draft/approve": guarded(
    [...VERSIONS, "expected_payload_sha256", "expected_binding_sha256", "provider", "expected_provider_revision", "scopes", "confirmation"],
    (store, draft, body) => {
      const current = shown(draft);
      if (body.confirmation !== "APPROVE_EXTERNAL_ACTION") return json(400, { detail: { code: "invalid_request" } });
      if (!draft.connected) return json(409, { detail: { code: "external_action_provider_not_connected" } });
      if (body.expected_payload_sha256 !== current.payload_sha256 || body.expected_binding_sha256 !== current.binding_sha256 || body.expected_provider_revision !== draft.provider_revision) return conflict();
      if (draft.status !== "DRAFT") return conflict();
      const draftStateVersion = draft.state_version;
      draft.status = "APPROVED";
      draft.state_version += 1;
      draft.approval = {
        approval_id: newRecordId(),
        draft_id: draft.draft_id,
        draft_version: draft.draft_version,
        draft_state_version: draftStateVersion,
        payload_sha256: current.payload_sha256,
        binding_sha256: current.binding_sha256,
        provider: draft.provider,
        provider_revision: draft.provider_revision,
        scopes: draft.scopes,
        status: "ACTIVE",
        state_version: 1,
        approved_at: new Date().toISOString(),
        expires_at: EXPIRES,
      };
      store.changed();
      const { approval_receipt: _approval, execution_receipt: _execution, ...withoutReceipts } = shown(draft);
      return json(200, { external_send: false, draft: withoutReceipts, approval: draft.approval });
    },
  ),
  "POST /api/v1/external-actions/approvals/:approval/revoke": (store, request) => {
    const draft = drafts(store).find((entry) => entry.approval?.approval_id === request.params.approval);
    if (!draft || !draft.approval) return json(404, { detail: { code: "external_action_approval_not_found" } });
    const body = namedBody(store, request, ["expected_state_version"]);
    if (isReply(body)) return body;
    if (body.expected_state_version !== draft.approval.state_version || draft.approval.status !== "ACTIVE") return conflict();
    draft.approval = { ...draft.approval, status: "REVOKED", state_version: (draft.approval.state_version as number) + 1 };
    draft.status = "DRAFT";
    draft.state_version += 1;
    return json(200, { approval_id: draft.approval.approval_id, status: "REVOKED" });
  },
};
