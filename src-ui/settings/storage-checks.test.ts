// @vitest-environment node
import { describe, expect, it } from "vitest";
import { demoCapacity, demoCloudStatus } from "../test-support/workspace-fixtures";
import { checkCloudStorageStatus, externalStatusLine, storageDestinationText, type CloudStorageStatus } from "./cloud-storage";
import { checkStorageCapacity } from "./storage-capacity";

type Json = Record<string, unknown>;
const withCapacity = (changes: Json) => ({ ...demoCapacity, ...changes });

describe("storage capacity answer", () => {
  it.each([
    ["the demo disk", demoCapacity, true],
    ["an extra key", withCapacity({ note: 1 }), false],
    ["a missing key", (({ status: _s, ...rest }) => rest)(demoCapacity), false],
    ["used + free different from total", withCapacity({ used_bytes: 212_000_000_001 }), false],
    ["free above total", withCapacity({ free_bytes: 600_000_000_000, used_bytes: -88_000_000_000 }), false],
    ["a total of 0", withCapacity({ total_bytes: 0, used_bytes: 0, free_bytes: 0 }), false],
    ["schema 2", withCapacity({ schema_version: 2 }), false],
    ["a cloud mode", withCapacity({ storage_mode: "cloud" }), false],
    ["not ready", withCapacity({ status: "scanning" }), false],
    ["a fractional count", withCapacity({ free_bytes: 0.5, used_bytes: 511_999_999_999.5 }), false],
  ])("accepts %s: %s", (_name, answer, accepted) => {
    expect(checkStorageCapacity(answer) !== null).toBe(accepted);
  });
});

const cloud = (change: (status: Json) => void): unknown => {
  const copy = structuredClone(demoCloudStatus) as Json;
  change(copy);
  return copy;
};
const part = (status: Json, key: string) => status[key] as Json;

describe("cloud storage status answer", () => {
  it.each([
    ["the demo status", cloud(() => {}), true],
    ["a provider without a connection id", cloud((s) => Object.assign(part(s, "preference"), { provider: "GOOGLE_DRIVE" })), false],
    ["a connection id without a provider", cloud((s) => Object.assign(part(s, "preference"), { connection_id: "gd-1" })), false],
    ["auto save without a provider", cloud((s) => Object.assign(part(s, "preference"), { auto_save: true })), false],
    ["a connected destination of pCloud", cloud((s) => Object.assign(part(s, "effective_destination"), { connected: true, provider: null })), false],
    ["effective auto save without the preference's", cloud((s) => Object.assign(part(s, "effective_destination"), { connected: true, provider: "GOOGLE_DRIVE", auto_save: true })), false],
    ["a pCloud connection marked supported", cloud((s) => Object.assign((s.connections as Json[])[1]!, { desktop_supported: true })), false],
    ["a Drive connection not supported", cloud((s) => Object.assign((s.connections as Json[])[0]!, { desktop_supported: false })), false],
    ["a blank display name", cloud((s) => Object.assign((s.connections as Json[])[0]!, { display_name: "" })), false],
    ["an inactive connection", cloud((s) => Object.assign((s.connections as Json[])[0]!, { status: "REVOKED" })), false],
    ["a long connection error", cloud((s) => (s.connection_error = "x".repeat(101))), false],
    ["a negative state version", cloud((s) => Object.assign(part(s, "preference"), { state_version: -1 })), false],
    ["pCloud claiming desktop support", cloud((s) => Object.assign(part(part(s, "capabilities"), "pcloud"), { desktop_supported: true })), false],
    ["connections that are no list", cloud((s) => (s.connections = {})), false],
    ["schema 2", cloud((s) => (s.schema_version = 2)), false],
  ])("accepts %s: %s", (_name, answer, accepted) => {
    expect(checkCloudStorageStatus(answer) !== null).toBe(accepted);
  });
});

describe("destination texts", () => {
  const status = (change: (status: Json) => void) => checkCloudStorageStatus(cloud(change)) as CloudStorageStatus;
  const connected = (autoSave: boolean) =>
    status((s) => {
      Object.assign(part(s, "preference"), { provider: "GOOGLE_DRIVE", connection_id: "gd-1", auto_save: autoSave });
      Object.assign(part(s, "effective_destination"), { connected: true, provider: "GOOGLE_DRIVE", auto_save: autoSave, display_name: "マイドライブ" });
    });
  const pending = status((s) => Object.assign(part(s, "preference"), { provider: "GOOGLE_DRIVE", connection_id: "gd-1" }));
  const pcloud = " pCloud：Desktop版は準備中（Web版のみ）。";
  it.each([
    ["loading", null, "loading", "保存先を確認中…", "Google Drive：接続状況を確認中…"],
    ["unavailable", null, "unavailable", "保存先を確認できません", "Google Drive：現在の接続状況を確認できません。"],
    ["connected with auto save", connected(true), "verified", "Google Drive（自動保存）", "Google Drive：マイドライブへ自動保存。"],
    ["connected by hand", connected(false), "verified", "Google Drive（手動保存）", "Google Drive：マイドライブへ手動保存。"],
    ["chosen, not yet connected", pending, "verified", "Google Drive（接続確認待ち）", "Google Drive：1件接続済み（既定先はこの端末）。"],
    ["local", status(() => {}), "verified", "この端末（ローカル）", "Google Drive：1件接続済み（既定先はこの端末）。"],
    ["local without drives", status((s) => (s.connections = [])), "verified", "この端末（ローカル）", "Google Drive：未接続。Web版から接続できます。"],
    [
      "not configured",
      status((s) => {
        s.connections = [];
        Object.assign(part(part(s, "capabilities"), "google_drive"), { configured: false });
      }),
      "verified",
      "この端末（ローカル）",
      "Google Drive：管理者設定待ち。",
    ],
  ] as const)("for %s", (_name, value, state, destination, external) => {
    expect(storageDestinationText(value, state)).toBe(destination);
    expect(externalStatusLine(value, state)).toBe(external + pcloud);
  });
});
