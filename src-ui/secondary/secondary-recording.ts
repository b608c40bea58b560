// The secondary window's hold on the active recording: the search at start and on every "shown" event, the 750 ms
// poll while it is active, and the actions. Every action raises the generation, so that a poll answer or an older
// action's answer that lands later is dropped; nothing of this ever stops or changes the recording by itself.
import { useCallback, useEffect, useRef, useState } from "react";
import { desktopBridge, followHostEvent, isAbortError, isRecord, withRecordingDeadline, type JsonRecord, type LocalSession } from "../foundation";
import {
  findActiveSecondaryRecording,
  isRecordingStatus,
  postRecordingAction,
  readRecordingStatus,
  secondarySurfaceRequest,
  type RecordingAction,
  type RecordingStatus,
} from "./secondary-requests";

export const SECONDARY_POLL_MS = 750;
export const STOP_LADDER_MS = [0, 250, 750, 1_500, 3_000, 5_000] as const;
const STOP_PROBE_DEADLINE_MS = 2_500;
export const SURFACE_SHOWN_EVENT = "vornai-secondary-surface-shown";

export const SECONDARY_TEXTS = {
  startFailed: "録音状態を確認できませんでした。メイン画面を開いて状態を確認してください。",
  searchFailed: "録音状態を確認できませんでした。録音と保存はメイン画面側で継続しています。",
  pollFailed: "録音状態を更新できませんでした。録音と保存はメイン画面側で継続しています。",
  actionFailed: "録音操作を確認できませんでした。録音状態を再読込します。",
  stopUnconfirmed: "録音終了の確定を確認できませんでした。録音中として扱い、メイン画面で状態を確認してください。",
  sourceFailed: "音声入力の切り替えを確認できませんでした。録音は継続しています。",
  reminderFailed: "終了確認を更新できませんでした。録音は継続しています。",
} as const;

const wait = (ms: number) => (ms > 0 ? new Promise<void>((resolve) => setTimeout(resolve, ms)) : Promise.resolve());

// The stop's confirmation as the secondary window makes it: six reads after growing waits; any answer that names
// this meeting with active false ends it, a slim one too.
export async function confirmSecondaryStop(meetingId: string): Promise<(JsonRecord & { meeting_id: string; active: false }) | null> {
  const path = `/api/v1/recordings/${encodeURIComponent(meetingId)}?live_segments=none`;
  for (const pause of STOP_LADDER_MS) {
    await wait(pause);
    try {
      const answer = await withRecordingDeadline(STOP_PROBE_DEADLINE_MS, (signal) => secondarySurfaceRequest(path, { signal }), { operation: "status" });
      if (isRecord(answer) && answer.meeting_id === meetingId && answer.active === false) return answer as JsonRecord & { meeting_id: string; active: false };
    } catch {
      // the next read
    }
  }
  return null;
}

// How far the window's local session got; the surface shows it on its root.
export type SecondarySession = "opening" | "ready" | "failed";

export type SecondaryRecordingState = {
  recording: RecordingStatus | null;
  meetingTitle: string | null;
  session: SecondarySession;
  busy: boolean;
  sourceAction: string | null;
  surfaceError: string | null;
};

export type SecondaryRecordingHold = SecondaryRecordingState & {
  pause: () => void;
  resume: () => void;
  stop: () => void;
  continueAfterEndReminder: () => void;
  snoozeEndReminder: () => void;
  toggleSourceMute: (source: string, mute: boolean) => void;
};

export function useSecondaryRecording(includeLive: boolean, bootstrapSession: () => Promise<LocalSession>): SecondaryRecordingHold {
  const [state, setState] = useState<SecondaryRecordingState>({
    recording: null,
    meetingTitle: null,
    session: "opening",
    busy: false,
    sourceAction: null,
    surfaceError: null,
  });
  const held = useRef(state);
  held.current = state;
  const generation = useRef(0);
  const mounted = useRef(true);
  const update = (change: Partial<SecondaryRecordingState>) => {
    if (!mounted.current) return;
    held.current = { ...held.current, ...change };
    setState(held.current);
  };

  const search = useCallback(
    async (signal: AbortSignal, failureText: string) => {
      try {
        const found = await findActiveSecondaryRecording(signal, includeLive);
        if (signal.aborted) return;
        if (!found) return "none" as const;
        if (held.current.recording?.meeting_id !== found.recording.meeting_id) {
          generation.current += 1;
          update({ busy: false, sourceAction: null });
        }
        update({ recording: found.recording, meetingTitle: found.title, surfaceError: null });
        return "found" as const;
      } catch (failure) {
        if (!signal.aborted && !isAbortError(failure)) update({ surfaceError: failureText });
      }
    },
    [includeLive],
  );

  useEffect(() => {
    mounted.current = true;
    const controller = new AbortController();
    (async () => {
      try {
        await bootstrapSession();
      } catch (failure) {
        if (!controller.signal.aborted && !isAbortError(failure)) update({ session: "failed", surfaceError: SECONDARY_TEXTS.startFailed });
        return;
      }
      if (controller.signal.aborted) return;
      update({ session: "ready" });
      const outcome = await search(controller.signal, SECONDARY_TEXTS.startFailed);
      if (outcome === "none") update({ recording: null, meetingTitle: null });
    })();
    const searches = new Set<AbortController>();
    const stopListening = desktopBridge.isDesktop()
      ? followHostEvent(SURFACE_SHOWN_EVENT, () => {
          if (held.current.session !== "ready") return;
          const again = new AbortController();
          searches.add(again);
          void search(again.signal, SECONDARY_TEXTS.searchFailed).finally(() => searches.delete(again));
        })
      : () => {};
    return () => {
      mounted.current = false;
      controller.abort();
      stopListening();
      searches.forEach((again) => again.abort());
    };
  }, [bootstrapSession, search]);

  const meetingId = state.recording?.meeting_id ?? null;
  const active = state.recording?.active === true;
  useEffect(() => {
    if (!meetingId || !active) return;
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const round = async () => {
      const taken = generation.current;
      const current = () => !controller.signal.aborted && generation.current === taken && held.current.recording?.meeting_id === meetingId;
      try {
        const answer = await readRecordingStatus(meetingId, includeLive, undefined, controller.signal);
        if (current()) update({ recording: answer, surfaceError: null });
      } catch (failure) {
        if (current() && !isAbortError(failure)) update({ surfaceError: SECONDARY_TEXTS.pollFailed });
      }
      if (!controller.signal.aborted) timer = setTimeout(round, SECONDARY_POLL_MS);
    };
    timer = setTimeout(round, SECONDARY_POLL_MS);
    return () => {
      controller.abort();
      clearTimeout(timer);
    };
  }, [meetingId, active, includeLive]);

  // One action under a new generation; its answer lands only while it is still the newest request for the shown
  // meeting.
  const act = (kind: "recording" | "source", run: (meetingId: string) => Promise<RecordingStatus | null>, failureText: string, sourceAction?: string) => {
    const shown = held.current;
    const recording = shown.recording;
    if (!recording?.active || shown.busy || (kind === "source" && shown.sourceAction !== null)) return;
    const taken = ++generation.current;
    const current = () => generation.current === taken && held.current.recording?.meeting_id === recording.meeting_id;
    update(kind === "source" ? { sourceAction: sourceAction ?? null, surfaceError: null } : { busy: true, surfaceError: null });
    run(recording.meeting_id).then(
      (result) => {
        if (!current()) return;
        if (result) update({ recording: result });
        else update({ surfaceError: SECONDARY_TEXTS.stopUnconfirmed });
      },
      () => current() && update({ surfaceError: failureText }),
    ).finally(() => {
      if (generation.current === taken) update(kind === "source" ? { sourceAction: null } : { busy: false });
    });
  };

  const simple = (action: RecordingAction, invalid: string, failureText: string, mustStayActive = false) => () =>
    act(
      "recording",
      async (id) => {
        const answer = await postRecordingAction(id, action, invalid);
        if (mustStayActive && !answer.active) throw new Error(invalid);
        return answer;
      },
      failureText,
    );

  return {
    ...state,
    pause: simple({ kind: "pause" }, "recording_action_response_invalid", SECONDARY_TEXTS.actionFailed),
    resume: simple({ kind: "resume" }, "recording_action_response_invalid", SECONDARY_TEXTS.actionFailed),
    continueAfterEndReminder: simple({ kind: "continue" }, "recording_end_reminder_response_invalid", SECONDARY_TEXTS.reminderFailed, true),
    snoozeEndReminder: simple({ kind: "snooze" }, "recording_end_reminder_response_invalid", SECONDARY_TEXTS.reminderFailed, true),
    stop: () =>
      act(
        "recording",
        async (id) => {
          try {
            const answer = await postRecordingAction(id, { kind: "stop" }, "recording_stop_response_invalid");
            if (!answer.active) return answer;
          } catch {
            // the stop may have landed; the reads below decide
          }
          const ended = await confirmSecondaryStop(id);
          // A slim answer carries no live part: the ended recording keeps what the window last showed of it.
          const shown = held.current.recording;
          return ended && shown ? { ...shown, ...ended } : null;
        },
        SECONDARY_TEXTS.stopUnconfirmed,
      ),
    toggleSourceMute: (source, mute) =>
      act(
        "source",
        (id) => postRecordingAction(id, { kind: "source", source, mute }, "recording_source_response_invalid"),
        SECONDARY_TEXTS.sourceFailed,
        `${source}:${mute ? "mute" : "unmute"}`,
      ),
  };
}
