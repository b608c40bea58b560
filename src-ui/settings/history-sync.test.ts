import { describe, expect, it } from "vitest";
import { readPortableSyncStatus, readSyncFile, receivedCount, SYNC_FILE_SIZE_INVALID, waitingCount } from "./history-sync";

const STATUS = {
  schema_version: 1,
  workspace_id: "w",
  transport: { mode: "manual_portable_relay", network_used: false, external_provider_configured: false },
  history: { default_enabled: true, cursor_initialized: false, cursor_token: null, outbox: {}, inbox: {}, conflicts: 0, review_required: 0 },
  audio: { default_policy: "text_history_only", upload_requires_explicit_opt_in: true, download_provider_configured: false, jobs: {} },
};
const withHistory = (history: object) => ({ ...STATUS, history: { ...STATUS.history, ...history } });

describe("sync status check", () => {
  it.each([
    ["the plain status", STATUS, true],
    ["schema 2", { ...STATUS, schema_version: 2 }, false],
    ["network used", { ...STATUS, transport: { ...STATUS.transport, network_used: true } }, false],
    ["an outside provider", { ...STATUS, transport: { ...STATUS.transport, external_provider_configured: true } }, false],
    ["another mode", { ...STATUS, transport: { ...STATUS.transport, mode: "cloud" } }, false],
    ["history not on by default", withHistory({ default_enabled: false }), false],
    ["a text cursor", withHistory({ cursor_initialized: true, cursor_token: "Zx_1" }), true],
    ["a negative count", withHistory({ outbox: { queued: -1 } }), false],
    ["a fractional count", withHistory({ inbox: { applied: 1.5 } }), false],
    ["conflicts as text", withHistory({ conflicts: "0" }), false],
    ["audio uploads without opt-in", { ...STATUS, audio: { ...STATUS.audio, upload_requires_explicit_opt_in: false } }, false],
    ["another audio policy", { ...STATUS, audio: { ...STATUS.audio, default_policy: "all" } }, false],
    ["audio job counts as text", { ...STATUS, audio: { ...STATUS.audio, jobs: { queued: "1" } } }, false],
  ])("%s", (_name, value, valid) => {
    expect(readPortableSyncStatus(value) !== null).toBe(valid);
  });

  it("counts waiting only in queued, leased and retry_wait, and every received state", () => {
    const status = readPortableSyncStatus(withHistory({ outbox: { queued: 2, leased: 3, retry_wait: 1, acknowledged: 9, failed: 4 }, inbox: { applied: 2, conflict: 1 } }))!;
    expect([waitingCount(status), receivedCount(status)]).toEqual([6, 3]);
    expect(waitingCount(readPortableSyncStatus(withHistory({ outbox: { leased: 1 } }))!)).toBe(1);
  });
});

describe("sync file reading", () => {
  const json = (bytes: number) => new Blob(['"' + "a".repeat(bytes - 2) + '"']);
  it.each([
    ["0 bytes", new Blob([]), SYNC_FILE_SIZE_INVALID],
    ["65,537 bytes", json(65_537), SYNC_FILE_SIZE_INVALID],
    ["not JSON", new Blob(["{"]), "SyntaxError"],
  ])("refuses %s", async (_name, file, failure) => {
    await expect(readSyncFile(file)).rejects.toSatisfy((error: Error) => error.message === failure || error.name === failure);
  });

  it("reads 65,536 bytes", async () => {
    expect(await readSyncFile(json(65_536))).toHaveLength(65_534);
  });
});
