import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultProductPreferences } from "../foundation";
import { installFakeDesktopHost, type FakeDesktopHost } from "../test-support/fake-desktop-host";
import { MeetingDraftHandoffCard } from "./handoff-card";
import { MeetingBotSettingsCard } from "./meeting-bot-card";

const CODE = "0123456789abcdef0123456789abcdef";
let host: FakeDesktopHost | null = null;
let status = { schemaVersion: 1, enabled: false, expiresAtMs: 0, pending: false, accepted: false };

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function install(table: Record<string, unknown> = {}) {
  host = installFakeDesktopHost({
    "plugin:event|listen": { value: 1 },
    get_meeting_bot_handoff: () => status,
    start_meeting_bot_handoff: () => {
      status = { ...status, enabled: true, expiresAtMs: Date.now() + 300_000 };
      return { code: CODE, expiresAtMs: Date.now() + 300_000 };
    },
    stop_meeting_bot_handoff: () => {
      status = { ...status, enabled: false };
      return null;
    },
    ...(table as Record<string, never>),
  });
  return host;
}

beforeEach(() => {
  vi.useFakeTimers();
  status = { schemaVersion: 1, enabled: false, expiresAtMs: 0, pending: false, accepted: false };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  window.localStorage.clear();
});

describe("the handoff card", () => {
  it("shows the code until it expires, even while the host still says enabled", async () => {
    install();
    render(<MeetingDraftHandoffCard disabled={false} onDraft={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Webからの受け取りを有効にする" }));
    await flush();
    expect(screen.getByDisplayValue(CODE)).toBeTruthy();
    await flush(300_001);
    expect(screen.queryByDisplayValue(CODE)).toBeNull();
    expect(screen.getByRole("button", { name: "接続コードを発行し直す" })).toBeTruthy();
  });

  it("refuses an upper-case code as a failed start", async () => {
    install({ start_meeting_bot_handoff: () => ({ code: CODE.toUpperCase(), expiresAtMs: Date.now() + 1_000 }) });
    render(<MeetingDraftHandoffCard disabled={false} onDraft={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Webからの受け取りを有効にする" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Webとの接続を操作できません。対応するWindows版を使用していることを確認し、もう一度お試しください。");
  });

  it("still stops while disabled, and takes nothing then", async () => {
    status = { ...status, enabled: true, pending: true };
    install();
    render(<MeetingDraftHandoffCard disabled onDraft={() => {}} />);
    await flush();
    expect((screen.getByRole("button", { name: "受け取った会議を確認" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "受け取りを停止" }));
    await flush();
    expect(host!.commands()).toContain("stop_meeting_bot_handoff");
    expect(host!.commands()).not.toContain("take_meeting_bot_handoff");
  });

  it("says that nothing arrived for a draft with a fragment", async () => {
    status = { ...status, enabled: true, pending: true };
    install({ take_meeting_bot_handoff: () => ({ schemaVersion: 1, service: "zoom", meetingUrl: "https://zoom.us/j/1#x" }) });
    const onDraft = vi.fn();
    render(<MeetingDraftHandoffCard disabled={false} onDraft={onDraft} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "受け取った会議を確認" }));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("受け取った会議がないか、期限が切れています。Webから渡し直してください。");
    expect(onDraft).not.toHaveBeenCalled();
  });

  it("fills the bot form with a taken draft and clears the notice confirmation", async () => {
    status = { ...status, enabled: true, pending: true };
    install({
      take_meeting_bot_handoff: () => {
        status = { ...status, pending: false, accepted: true };
        return { schemaVersion: 1, service: "google_meet", meetingUrl: "https://meet.google.com/abc-defg-hij" };
      },
    });
    render(
      <MeetingBotSettingsCard
        preferences={{ ...defaultProductPreferences(), localMeetingBotEnabled: true }}
        onPreferences={() => true}
        onPreflightGate={() => {}}
        onOpenRecording={() => {}}
        recordingActive={false}
      />,
    );
    await flush();
    const notice = screen.getByRole("checkbox", { name: /Bot参加が許可され/ }) as HTMLInputElement;
    fireEvent.click(notice);
    expect(notice.checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "受け取った会議を確認" }));
    await flush();
    expect((screen.getByRole("textbox", { name: "会議URL" }) as HTMLInputElement).value).toBe("https://meet.google.com/abc-defg-hij");
    expect((screen.getByRole("combobox", { name: "会議サービス" }) as HTMLSelectElement).value).toBe("google_meet");
    expect(notice.checked).toBe(false);
    expect(screen.getByText("この接続コードは使用済みです。次の会議では発行し直してください。")).toBeTruthy();
  });
});
