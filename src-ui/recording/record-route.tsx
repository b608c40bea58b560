// The record route: the page with its start handler. A preflight gate counts only while unexpired and matching
// the preferences, and inside the desktop program its bot session is checked once more before the start.
import { useCallback, useState } from "react";
import { desktopBridge, readDesiredTranscriptionMode, readTranscriptionProcessingSettings } from "../foundation";
import { RecordPage, type RecordPageBase } from "./record-page";
import { gateSessionHolds, preflightGateState } from "./start-request";

export type RecordRouteProps = RecordPageBase & {
  dropGate: () => void;
  meetingToolLabel: () => string | null;
  now?: () => number;
  unfinishedRecordings?: number;
};


export function RecordRoute(props: RecordRouteProps) {
  const { recording, preferences, gate } = props;
  const now = props.now ?? Date.now;
  // The processing place as it stood when the page opened.
  const [processingMode] = useState(readDesiredTranscriptionMode);
  const start = useCallback(async () => {
    const counting = gate !== null && preflightGateState(gate, false, preferences, now()) === null;
    if (props.preflightRequired && !counting) return;
    if (counting && gate) {
      if (!desktopBridge.isDesktop()) return;
      let answer: unknown;
      try {
        answer = await desktopBridge.invoke("get_local_meeting_bot_session", { request: { schemaVersion: 2, sessionId: gate.sessionId } });
      } catch {
        props.dropGate();
        return;
      }
      if (!gateSessionHolds(answer, gate)) {
        props.dropGate();
        return;
      }
    }
    if (gate) props.dropGate();
    const application = preferences.systemAudioScope === "application" && preferences.selectedApplicationAudioSourceId !== "" ? preferences.selectedApplicationAudioSourceId : null;
    const processing = readTranscriptionProcessingSettings();
    await recording.startRecording(
      {
        captureSystemAudio: preferences.captureSystemAudio,
        applicationSourceId: application,
        allowDeviceWideFallback: preferences.systemAudioScope === "application" && preferences.allowDeviceWideFallback,
        transcriptionLanguage: preferences.transcriptionLanguage,
        endReminderEnabled: preferences.endReminderEnabled,
        draft: props.draft,
        preflightId: counting && gate ? gate.preflightId : null,
      },
      {
        processingMode: readDesiredTranscriptionMode(),
        realtimeTranscription: processing.realtime_transcription,
        realtimeTranslation: processing.realtime_translation,
        liveTranslationEnabled: props.customization.realtimeTranslationEnabled,
        liveTranslationLanguage: props.customization.realtimeTranslationLanguage,
        meetingToolLabel: props.meetingToolLabel(),
        now: new Date(now()),
      },
    );
  }, [gate, preferences, props, recording, now]);

  const { dropGate: _drop, meetingToolLabel: _label, now: _now, unfinishedRecordings = 0, ...base } = props;
  return <RecordPage {...base} onStart={() => void start()} processingMode={processingMode} unfinishedRecordings={unfinishedRecordings} />;
}
