// The status poll of an active recording: every 750 ms after the last round, recent segments (none while hidden),
// the full list at most every 15 s per meeting while visible. The poll never takes the recording mutation.
import { useEffect, useRef } from "react";
import { describeError, isAbortError, localApiRequest } from "../foundation";
import { mergeRecordingStatus } from "./live-transcript";
import { withRecordingDeadline } from "./recording-deadline";
import { checkRecordingStatus, RECORDING_STATUS_INVALID, type RecordingStatus } from "./recording-status";

export const POLL_INTERVAL_MS = 750;
export const FULL_READ_INTERVAL_MS = 15_000;
const STATUS_DEADLINE_MS = 5_000;

export type PollTarget = {
  recording: () => RecordingStatus | null;
  store: (status: RecordingStatus) => void;
  ended: (status: RecordingStatus, generation: number) => Promise<void> | void;
  generation: () => number;
  showError: (text: string) => void;
  hidden?: () => boolean;
  now?: () => number;
};

async function readStatus(meetingId: string, segments: "recent" | "full" | "none", signal: AbortSignal): Promise<RecordingStatus> {
  const answer = await withRecordingDeadline(
    STATUS_DEADLINE_MS,
    (inner) => localApiRequest(`/api/v1/recordings/${encodeURIComponent(meetingId)}?live_segments=${segments}`, { signal: inner }),
    { operation: "status", signal },
  );
  const status = checkRecordingStatus(answer);
  if (!status) throw new Error(RECORDING_STATUS_INVALID);
  return status;
}

export function useRecordingStatusPoll(meetingId: string | null, active: boolean, target: PollTarget): void {
  const targetRef = useRef(target);
  targetRef.current = target;
  const fullReadAt = useRef(new Map<string, number>());
  useEffect(() => {
    if (!meetingId || !active) return;
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const round = async () => {
      const t = targetRef.current;
      const now = t.now ?? Date.now;
      const hidden = t.hidden ?? (() => typeof document !== "undefined" && document.hidden);
      const generation = t.generation();
      try {
        let merged = mergeRecordingStatus(t.recording(), await readStatus(meetingId, hidden() ? "none" : "recent", controller.signal));
        const total = merged.live?.segments_total;
        const held = merged.live?.segments?.length ?? 0;
        const last = fullReadAt.current.get(meetingId);
        if (!hidden() && typeof total === "number" && held < total && (last === undefined || now() - last >= FULL_READ_INTERVAL_MS)) {
          fullReadAt.current.set(meetingId, now());
          try {
            merged = mergeRecordingStatus(merged, await readStatus(meetingId, "full", controller.signal));
            if ((merged.live?.segments?.length ?? 0) >= (merged.live?.segments_total ?? 0)) fullReadAt.current.delete(meetingId);
          } catch (failure) {
            if (isAbortError(failure) && controller.signal.aborted) throw failure;
          }
        }
        if (controller.signal.aborted) return;
        if (merged.active) {
          if (t.generation() === generation) t.store(merged);
        }
        else await t.ended(merged, generation);
      } catch (failure) {
        if (controller.signal.aborted) return;
        if (!isAbortError(failure)) t.showError(describeError(failure));
      }
      if (!controller.signal.aborted) timer = setTimeout(round, POLL_INTERVAL_MS);
    };
    timer = setTimeout(round, POLL_INTERVAL_MS);
    return () => {
      controller.abort();
      clearTimeout(timer);
    };
  }, [meetingId, active]);
}
