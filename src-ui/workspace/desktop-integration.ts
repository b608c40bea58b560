// What the main workspace does with the desktop program around a running recording: it opens the panels and the
// recording control window and reads what the host answers, opens the control by itself once per end reminder,
// follows the control's visibility, opens the sound settings and asks which meeting tools run. Every host failure
// leaves the recording untouched and says so.
import { useEffect, useRef, useState } from "react";
import { describeError, desktopBridge, followHostEvent, isRecord, localApiRequest } from "../foundation";
import { checkRecordingStatus, RECORDING_STATUS_INVALID, withRecordingDeadline, type RecordingStatus } from "../recording";
import { captureProtectionWarning, checkCaptureProtectionStatus } from "../secondary";

export const RECORDING_CONTROL_VISIBILITY_EVENT = "vornai-recording-control-visibility";

export const DESKTOP_TEXTS = {
  panelContinues: (panel: "translation" | "summary") => (panel === "translation" ? "リアルタイム翻訳" : "要約") + "はメイン画面内で継続しています。",
  controlOpenFailed: "小型録音コントロールを開けませんでした。停止と原音保存はこの画面から引き続き利用できます。",
  controlCloseFailed: "小型録音コントロールを閉じられませんでした。録音と原音保存は継続しています。",
  soundSettingsFailed: "OSの音声設定を開けませんでした。録音と原音保存は継続しています。システム設定でマイクを確認してください。",
  reminderOpenFailed: "終了候補を検知しました。通知用の小型画面を開けないため、この画面で確認してください。録音は継続しています。",
  captureStillFailed: "音声入力はまだ復旧していません。マイク設定を確認してください。停止と原音保存は引き続き利用できます。",
  captureRechecked: "音声入力の状態を再確認しました。新しいPCMを受信すると波形が再開します。",
  captureRecheckFailed: "音声入力の状態を再確認できませんでした。",
  captureOtherMeeting: "録音状態の対象を確認できませんでした。",
} as const;

const CAPTURE_RECHECK_LIMIT_MS = 5_000;

// The input's "再試行": the recording is read again and what it says about its sources becomes the notice. An
// answer for another meeting never replaces the one shown.
export async function recheckCapture(input: {
  recording: RecordingStatus | null;
  storeRecording: (status: RecordingStatus) => void;
  setError: (text: string) => void;
  setNotice: (text: string) => void;
  alive?: () => boolean;
}): Promise<void> {
  const recording = input.recording;
  if (!recording?.active) return;
  const alive = input.alive ?? (() => true);
  try {
    const answer = await withRecordingDeadline(
      CAPTURE_RECHECK_LIMIT_MS,
      (signal) => localApiRequest(`/api/v1/recordings/${encodeURIComponent(recording.meeting_id)}`, { signal }),
      { operation: "status" },
    );
    const status = checkRecordingStatus(answer);
    if (!status) throw new Error(RECORDING_STATUS_INVALID);
    if (status.meeting_id !== recording.meeting_id) throw new Error(DESKTOP_TEXTS.captureOtherMeeting);
    if (!alive()) return;
    input.storeRecording(status);
    input.setError("");
    const failed = Object.values(status.sources ?? {}).some((source) => source.state === "failed");
    input.setNotice(failed ? DESKTOP_TEXTS.captureStillFailed : DESKTOP_TEXTS.captureRechecked);
  } catch (failure) {
    if (alive()) input.setError(DESKTOP_TEXTS.captureRecheckFailed + describeError(failure));
  }
}

export type MeetingTool = { tool_id: string; label: string; detected: boolean; source: string };

function checkMeetingTools(value: unknown): MeetingTool[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (tool): tool is MeetingTool =>
      isRecord(tool) && typeof tool.tool_id === "string" && typeof tool.label === "string" && typeof tool.detected === "boolean" && typeof tool.source === "string",
  );
}

// The key of the reminder the control window was last opened for; a new key opens it again.
export function endReminderKey(recording: RecordingStatus | null): string | null {
  if (!recording?.active || recording.end_reminder?.state !== "pending") return null;
  return `${recording.meeting_id}:${recording.end_reminder.notification_sequence ?? ""}`;
}

export type DesktopIntegration = {
  onOpenFloatingPanel: (panel: "translation" | "summary") => Promise<boolean>;
  onOpenRecordingControl: () => void;
  onCloseRecordingControl: () => void;
  recordingControlVisible: boolean;
  onOpenWindowsVolumeSettings?: () => void;
  soundSettingsLabel: string;
  // Read when the start is pressed: a press right after the answer, before the render it would cause, still has it.
  meetingToolLabel: () => string | null;
};

export function useDesktopIntegration(input: {
  sessionReady: boolean;
  recording: RecordingStatus | null;
  capturePlatform: string;
  setNotice: (text: string) => void;
}): DesktopIntegration {
  const [visible, setVisible] = useState(false);
  const tools = useRef<MeetingTool[]>([]);
  const lastReminder = useRef("");
  const noticeRef = useRef(input.setNotice);
  noticeRef.current = input.setNotice;
  const desktop = desktopBridge.isDesktop();

  useEffect(() => {
    if (!input.sessionReady || !desktopBridge.isDesktop()) return;
    let current = true;
    desktopBridge.invoke("detect_meeting_tools").then(
      (answer) => {
        if (current) tools.current = checkMeetingTools(answer);
      },
      () => {
        if (current) tools.current = [];
      },
    );
    return () => {
      current = false;
    };
  }, [input.sessionReady]);

  useEffect(() => {
    if (!desktopBridge.isDesktop()) return;
    return followHostEvent(RECORDING_CONTROL_VISIBILITY_EVENT, (payload) => {
      if (isRecord(payload) && typeof payload.visible === "boolean") setVisible(payload.visible);
    });
  }, []);

  const key = endReminderKey(input.recording);
  useEffect(() => {
    if (key === null || key === lastReminder.current) return;
    lastReminder.current = key;
    if (!desktopBridge.isDesktop()) return;
    desktopBridge.invoke("show_recording_control").catch(() => noticeRef.current(DESKTOP_TEXTS.reminderOpenFailed));
  }, [key]);

  const notice = (text: string) => noticeRef.current(text);
  const platform = input.capturePlatform;
  return {
    onOpenFloatingPanel: (panel) =>
      desktopBridge.invoke("show_live_panel", { panel }).then(
        (answer) => {
          const status = checkCaptureProtectionStatus(answer);
          const warning = status ? captureProtectionWarning(status) : null;
          if (warning) notice(warning);
          return true;
        },
        () => {
          notice(DESKTOP_TEXTS.panelContinues(panel));
          return false;
        },
      ),
    onOpenRecordingControl: () => {
      desktopBridge.invoke("show_recording_control").catch(() => notice(DESKTOP_TEXTS.controlOpenFailed));
    },
    onCloseRecordingControl: () => {
      desktopBridge.invoke("hide_live_panel", { panel: "control" }).catch(() => notice(DESKTOP_TEXTS.controlCloseFailed));
    },
    recordingControlVisible: visible,
    onOpenWindowsVolumeSettings:
      desktop && (platform === "windows" || platform === "macos")
        ? () => {
            desktopBridge.invoke("open_windows_sound_settings").catch(() => notice(DESKTOP_TEXTS.soundSettingsFailed));
          }
        : undefined,
    soundSettingsLabel: platform === "macos" ? "Macの音声設定" : "音声設定",
    meetingToolLabel: () => tools.current.find((tool) => tool.detected)?.label ?? null,
  };
}
