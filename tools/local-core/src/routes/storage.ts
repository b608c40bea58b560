// The local disk's capacity and the cloud storage preference.
import { json, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";

function capacity(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const { total_bytes, free_bytes } = store.state.disk;
  return json(200, {
    schema_version: 1,
    storage_mode: "local",
    status: "ready",
    total_bytes,
    used_bytes: total_bytes - free_bytes,
    free_bytes,
  });
}

export function cloudStatus(store: Store): unknown {
  const { cloud } = store.state;
  const { preference } = cloud;
  const chosen = cloud.connections.find((connection) => connection.connection_id === preference.connection_id) ?? null;
  const connected = chosen !== null && chosen.provider === "GOOGLE_DRIVE";
  return {
    schema_version: 1,
    preference: {
      auto_save: preference.auto_save,
      connection_display_name: chosen?.display_name ?? null,
      connection_id: preference.connection_id,
      provider: preference.provider,
      state_version: preference.state_version,
    },
    effective_destination: {
      auto_save: connected && preference.auto_save,
      connected,
      display_name: connected ? chosen.display_name : null,
      provider: connected ? "GOOGLE_DRIVE" : null,
    },
    connection_status: "verified",
    connection_error: null,
    capabilities: {
      google_drive: { configured: cloud.google_drive_configured, desktop_supported: true, direct_upload_available: cloud.google_drive_configured },
      pcloud: { configured_for_web: cloud.pcloud_configured_for_web, desktop_supported: false, direct_upload_available: false, reason: "native_v1_reserved" },
    },
    connections: cloud.connections,
    jobs: { ...cloud.jobs },
  };
}

function setPreference(store: Store, request: Request): Reply {
  const body = exactBody(store, request, {
    provider: "nullable-provider",
    connection_id: "nullable-string",
    auto_save: "boolean",
    expected_state_version: "integer",
  });
  if (!body.ok) return body.reply;
  const { provider, connection_id, auto_save, expected_state_version } = body.value;
  const { preference, connections } = store.state.cloud;
  if ((provider === null) !== (connection_id === null)) return refuse(store, request, "provider and connection_id go together");
  if (provider === null && auto_save === true) return refuse(store, request, "auto_save needs a connection");
  if (expected_state_version !== preference.state_version)
    return json(409, { detail: { code: "version_conflict", current_version: preference.state_version } });
  if (connection_id !== null) {
    const connection = connections.find((candidate) => candidate.connection_id === connection_id);
    if (!connection || connection.provider !== "GOOGLE_DRIVE" || !connection.desktop_supported)
      return json(422, { detail: { code: "invalid_request", message: "no such desktop connection" } });
  }
  store.state.cloud.preference = {
    auto_save: auto_save as boolean,
    connection_id: connection_id as string | null,
    provider: provider as "GOOGLE_DRIVE" | null,
    state_version: preference.state_version + 1,
  };
  store.changed();
  return json(200, cloudStatus(store));
}

function enqueue(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { explicit_opt_in: "true" });
  if (!body.ok) return body.reply;
  const meetingId = request.params.id ?? "";
  if (!store.state.meetings.some((meeting) => meeting.meeting_id === meetingId)) return json(404, { detail: "meeting_not_found" });
  const { cloud } = store.state;
  const chosen = cloud.connections.find((connection) => connection.connection_id === cloud.preference.connection_id);
  if (!chosen || chosen.provider !== "GOOGLE_DRIVE")
    return json(409, { detail: { code: "managed_cloud_storage_not_connected", message: "Google Drive is not the destination" } });
  cloud.enqueued.push(meetingId);
  cloud.jobs.queued += 1;
  store.changed();
  return json(200, { enqueued: true, job: { meeting_id: meetingId, state: "queued" } });
}

export const STORAGE_ROUTES: RouteTable = {
  "GET /api/v1/storage/capacity": capacity,
  "GET /api/v1/cloud-storage/status": (store, request) => noBody(store, request) ?? json(200, cloudStatus(store)),
  "PUT /api/v1/cloud-storage/preference": setPreference,
  "POST /api/v1/cloud-storage/meetings/:id/enqueue": enqueue,
};
