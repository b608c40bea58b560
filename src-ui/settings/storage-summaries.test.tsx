import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeDesktopHost, type FakeDesktopHost } from "../test-support/fake-desktop-host";
import { installFakeLocalApi, type ApiAnswer, type FakeLocalApi } from "../test-support/fake-local-api";
import { settle } from "../test-support/render-workspace";
import { demoCloudStatus } from "../test-support/workspace-fixtures";
import { MeetingCloudSaveCard, StorageLocationSummary } from "./storage-summaries";

const driveStatus = {
  ...demoCloudStatus,
  preference: { auto_save: false, connection_display_name: "マイドライブ", connection_id: "gd-1", provider: "GOOGLE_DRIVE", state_version: 3 },
  effective_destination: { auto_save: false, connected: true, display_name: "マイドライブ", provider: "GOOGLE_DRIVE" },
};

let api: FakeLocalApi;
let host: FakeDesktopHost | null = null;
beforeEach(() => {
  api = installFakeLocalApi({ "GET /api/v1/cloud-storage/status": { body: driveStatus } });
});
afterEach(() => {
  cleanup();
  api.uninstall();
});

describe("meeting cloud save card", () => {
  it.each([
    ["a verified copy", { body: { enqueued: true, job: { state: "verified" } } }, "この録音はGoogle Driveへ保存済みです。"],
    ["an accepted copy", { body: { enqueued: true, job: { state: "queued" } } }, "Google Driveへの保存を受け付けました。録音原本はこの端末に残ります。"],
    ["an answer without enqueued", { body: { job: { state: "verified" } } }, "Google Driveへの保存を開始できませんでした。録音原本はこの端末に保存されたままです。"],
    ["a refusal", { status: 409, body: { detail: { code: "x" } } }, "Google Driveへの保存を開始できませんでした。録音原本はこの端末に保存されたままです。"],
  ] as Array<[string, ApiAnswer, string]>)("reports %s", async (_name, answer, text) => {
    api.route("POST /api/v1/cloud-storage/meetings/m%201/enqueue", answer);
    render(<MeetingCloudSaveCard meetingId="m 1" />);
    await settle();
    expect(screen.getByText("マイドライブ・この会議は手動で保存")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Google Driveへ手動保存" }));
    await settle();
    const post = api.requests.find((request) => request.method === "POST");
    expect(post?.path).toBe("/api/v1/cloud-storage/meetings/m%201/enqueue");
    expect(post?.body).toEqual({ explicit_opt_in: true });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("is unavailable while the destination is local", async () => {
    api.route("GET /api/v1/cloud-storage/status", { body: demoCloudStatus });
    render(<MeetingCloudSaveCard meetingId="m-1" />);
    await settle();
    expect(screen.getByText("設定でGoogle Driveを接続し、既定先に選ぶと利用できます。")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("storage location summary", () => {
  it("tells a browser where to look and shows the destination", async () => {
    render(<StorageLocationSummary onOpenSettings={() => {}} />);
    await settle();
    expect(screen.getByText("Google Drive（手動保存）")).toBeTruthy();
    expect(screen.getByText("デスクトップアプリで現在のローカル保存先を確認できます。")).toBeTruthy();
    expect(screen.getByText("Google Drive：マイドライブへ手動保存。 pCloud：Desktop版は準備中（Web版のみ）。")).toBeTruthy();
  });

  it("shows the host's root inside the desktop program", async () => {
    host = installFakeDesktopHost({ get_storage_location: { value: { active_root: "\\\\?\\D:\\VornAI", rollback_available: false } } });
    render(<StorageLocationSummary />);
    await settle();
    expect(screen.getByText("D:\\VornAI").getAttribute("title")).toBe("D:\\VornAI");
  });
});
