// Unfinished recordings: the list, the recover request that turns a confirmed range into the meeting's original
// audio with its proof, and the tests' control that changes a candidate behind the page's back.
import { createHash, randomBytes } from "node:crypto";
import { json, RouteTable } from "../http.js";
import { exactBody, noBody } from "../request-shape.js";
import type { Store } from "../store.js";
import type { RecoveryCandidate } from "../workspace-state.js";

const RECOVERABLE = ["safe", "ready_to_finalize", "recoverable_prefix"];

function candidates(store: Store): RecoveryCandidate[] {
  return (store.state.recoveries ??= []);
}

function recoverable(candidate: RecoveryCandidate): boolean {
  return (
    RECOVERABLE.includes(candidate.status) &&
    candidate.can_finalize &&
    candidate.registered_meeting &&
    candidate.recover_via_application &&
    !candidate.raw_chunks_modified &&
    candidate.manifest_records_sha256 !== null &&
    candidate.recovery_version !== null
  );
}

const conflict = (code: string) => json(409, { detail: { code } });

export const RECOVERY_ROUTES: RouteTable = {
  "GET /api/v1/recording-recoveries": (store, request) => noBody(store, request) ?? json(200, { recoveries: candidates(store) }),
  "POST /api/v1/recordings/:id/recover": (store, request) => {
    const body = exactBody(store, request, {
      accept_recoverable_prefix: "true",
      expected_manifest_records_sha256: "string",
      expected_recovery_version: "string",
    });
    if (!body.ok) return body.reply;
    const list = candidates(store);
    const index = list.findIndex((entry) => entry.meeting_id === request.params.id);
    const candidate = list[index];
    if (!candidate) return json(404, { detail: { code: "recording_recovery_not_found" } });
    if (!recoverable(candidate)) return conflict("recording_recovery_not_allowed");
    if (body.value.expected_manifest_records_sha256 !== candidate.manifest_records_sha256 || body.value.expected_recovery_version !== candidate.recovery_version)
      return conflict("recording_recovery_version_conflict");
    const original = createHash("sha256").update(`original:${candidate.meeting_id}:${candidate.recovery_version}`).digest("hex");
    const recovered = createHash("sha256").update(`recovered:${candidate.recovery_version}`).digest("hex");
    list.splice(index, 1);
    const meeting = store.state.meetings.find((entry) => entry.meeting_id === candidate.meeting_id);
    if (meeting) {
      meeting.status = "captured";
      meeting.duration_us = candidate.duration_us;
      meeting.audio_available = true;
      meeting.record_version += 1;
    }
    store.changed();
    return json(200, {
      meeting_id: candidate.meeting_id,
      active: false,
      state: "captured",
      duration_us: candidate.duration_us,
      diagnostics: { chunks_committed: candidate.committed_chunks },
      original_audio_sha256: original,
      recovery: {
        schema_version: 1,
        meeting_id: candidate.meeting_id,
        status: "recovered",
        committed_chunks: candidate.committed_chunks,
        duration_us: candidate.duration_us,
        manifest_records_sha256: candidate.manifest_records_sha256,
        recovery_version: recovered,
        confirmed_manifest_records_sha256: candidate.manifest_records_sha256,
        confirmed_recovery_version: candidate.recovery_version,
        original_audio_sha256: original,
        raw_chunks_modified: false,
      },
    });
  },
};

export const RECOVERY_CONTROL_ROUTES: RouteTable = {
  // A new version for one candidate, as when the local core found more committed chunks.
  "POST /__control/recoveries/:id/version": (store, request) => {
    const candidate = candidates(store).find((entry) => entry.meeting_id === request.params.id);
    if (!candidate) return json(404, { detail: "not_found" });
    candidate.recovery_version = randomBytes(32).toString("hex");
    store.changed();
    return json(200, { recovery_version: candidate.recovery_version });
  },
};
