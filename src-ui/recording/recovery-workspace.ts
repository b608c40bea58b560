// The recovery state of the main workspace: the candidate list with its load generation, the three confirmation
// marks, the one running recovery and its success. A recover request is sent at most once per click and never
// repeated by the page: an unclear answer is settled by reading the list again.
import { useCallback, useMemo, useRef, useState } from "react";
import { localApiRequest } from "../foundation";
import {
  checkRecoveryList,
  checkRecoveryProof,
  candidateFingerprint,
  isActionable,
  markHolds,
  markOf,
  RECOVERY_TEXTS,
  RecoveryValidationError,
  type RecordingRecoveryCandidate,
  type RecoveryMark,
} from "./recovery-checks";

export type RecoveryLoadState = "idle" | "loading" | "ready" | "error";
export type RecoveryTarget = "meeting" | "audio";

export type RecoveryHost = {
  mounted: () => boolean;
  loadMeetingList: () => Promise<unknown>;
  setNotice: (text: string) => void;
  openRecoveredMeeting: (meetingId: string, target: RecoveryTarget) => void;
};

export type RecoveryMarks = { acknowledged: RecoveryMark; reviewed: RecoveryMark; confirmed: RecoveryMark };
const NO_MARKS: RecoveryMarks = { acknowledged: null, reviewed: null, confirmed: null };

export type RecordingRecovery = {
  candidates: RecordingRecoveryCandidate[];
  state: RecoveryLoadState;
  error: string;
  marks: RecoveryMarks;
  running: string | null;
  success: { meetingId: string; originalAudioSha256: string } | null;
  load: () => Promise<boolean>;
  acknowledge: (candidate: RecordingRecoveryCandidate, ticked: boolean) => void;
  review: (candidate: RecordingRecoveryCandidate) => void;
  cancelReview: () => void;
  confirm: (candidate: RecordingRecoveryCandidate, ticked: boolean) => void;
  recover: (candidate: RecordingRecoveryCandidate) => Promise<void>;
  open: (meetingId: string, target: RecoveryTarget) => void;
};

const RECOVERIES_PATH = "/api/v1/recording-recoveries";
const recoverPath = (meetingId: string) => `/api/v1/recordings/${encodeURIComponent(meetingId)}/recover`;

async function readList(): Promise<RecordingRecoveryCandidate[]> {
  return checkRecoveryList(await localApiRequest(RECOVERIES_PATH));
}

const ownText = (failure: unknown, fallback: string) => (failure instanceof RecoveryValidationError ? failure.message : fallback);

export function useRecordingRecovery(host: RecoveryHost): RecordingRecovery {
  const hostRef = useRef(host);
  hostRef.current = host;
  const [candidates, setCandidates] = useState<RecordingRecoveryCandidate[]>([]);
  const [state, setStateValue] = useState<RecoveryLoadState>("idle");
  const stateRef = useRef<RecoveryLoadState>("idle");
  const [error, setError] = useState("");
  const [marks, setMarksValue] = useState<RecoveryMarks>(NO_MARKS);
  const marksRef = useRef<RecoveryMarks>(NO_MARKS);
  const [running, setRunningValue] = useState<string | null>(null);
  const runningRef = useRef<string | null>(null);
  const [success, setSuccess] = useState<RecordingRecovery["success"]>(null);
  const generation = useRef(0);

  const setState = useCallback((next: RecoveryLoadState) => {
    stateRef.current = next;
    setStateValue(next);
  }, []);
  const setMarks = useCallback((next: RecoveryMarks) => {
    marksRef.current = next;
    setMarksValue(next);
  }, []);
  const setRunning = useCallback((next: string | null) => {
    runningRef.current = next;
    setRunningValue(next);
  }, []);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setState("loading");
    setError("");
    setMarks(NO_MARKS);
    try {
      const list = await readList();
      if (!hostRef.current.mounted() || mine !== generation.current) return false;
      setCandidates(list);
      setState("ready");
      return true;
    } catch (failure) {
      if (!hostRef.current.mounted() || mine !== generation.current) return false;
      setError(ownText(failure, RECOVERY_TEXTS.loadFailed));
      setState("error");
      return false;
    }
  }, [setMarks, setState]);

  const acknowledge = useCallback(
    (candidate: RecordingRecoveryCandidate, ticked: boolean) => setMarks({ acknowledged: ticked ? markOf(candidate) : null, reviewed: null, confirmed: null }),
    [setMarks],
  );
  const review = useCallback(
    (candidate: RecordingRecoveryCandidate) => {
      if (!markHolds(marksRef.current.acknowledged, candidate)) return;
      setMarks({ ...marksRef.current, reviewed: markOf(candidate), confirmed: null });
    },
    [setMarks],
  );
  const cancelReview = useCallback(() => setMarks({ ...marksRef.current, reviewed: null, confirmed: null }), [setMarks]);
  const confirm = useCallback(
    (candidate: RecordingRecoveryCandidate, ticked: boolean) => {
      if (ticked && !markHolds(marksRef.current.reviewed, candidate)) return;
      setMarks({ ...marksRef.current, confirmed: ticked ? markOf(candidate) : null });
    },
    [setMarks],
  );

  const recover = useCallback(
    async (candidate: RecordingRecoveryCandidate) => {
      const current = marksRef.current;
      if (runningRef.current !== null || stateRef.current !== "ready") return;
      if (!markHolds(current.acknowledged, candidate) || !markHolds(current.reviewed, candidate) || !markHolds(current.confirmed, candidate)) return;
      if (!isActionable(candidate)) return;
      const h = () => hostRef.current;
      setRunning(candidate.meeting_id);
      const mine = ++generation.current;
      setState("loading");
      setError("");
      setSuccess(null);
      let sent = false;
      let readBefore: RecordingRecoveryCandidate[] | null = null;
      try {
        const fresh = await readList();
        readBefore = fresh;
        if (h().mounted()) setCandidates(fresh);
        const listed = fresh.find((entry) => entry.meeting_id === candidate.meeting_id);
        if (!listed || !isActionable(listed) || candidateFingerprint(listed) !== candidateFingerprint(candidate))
          throw new RecoveryValidationError(RECOVERY_TEXTS.changed);
        sent = true;
        const answer = await localApiRequest(recoverPath(listed.meeting_id), {
          method: "POST",
          body: JSON.stringify({
            accept_recoverable_prefix: true,
            expected_manifest_records_sha256: listed.manifest_records_sha256,
            expected_recovery_version: listed.recovery_version,
          }),
        });
        const digest = checkRecoveryProof(answer, listed);
        if (digest === null) throw new RecoveryValidationError(RECOVERY_TEXTS.proofInvalid);
        if (!h().mounted()) return;
        setCandidates((list) => list.filter((entry) => entry.meeting_id !== listed.meeting_id));
        setSuccess({ meetingId: listed.meeting_id, originalAudioSha256: digest });
        setMarks(NO_MARKS);
        h().setNotice(RECOVERY_TEXTS.recovered);
        const [listAnswer, meetingsAnswer] = await Promise.allSettled([readList(), h().loadMeetingList()]);
        if (!h().mounted() || mine !== generation.current) return;
        let errorText = "";
        if (listAnswer.status === "fulfilled") {
          setCandidates(listAnswer.value);
          setState("ready");
        } else {
          errorText = RECOVERY_TEXTS.reloadAfterRecovery;
          setState("error");
        }
        if (meetingsAnswer.status === "rejected" && errorText === "") errorText = RECOVERY_TEXTS.meetingsAfterRecovery;
        setError(errorText);
      } catch (failure) {
        if (!h().mounted()) return;
        const detail = ownText(failure, sent ? RECOVERY_TEXTS.proofUnread : RECOVERY_TEXTS.stateUnread);
        setMarks(NO_MARKS);
        const text = (sent ? RECOVERY_TEXTS.sentPrefix : RECOVERY_TEXTS.notStartedPrefix) + detail;
        setError(text);
        // The list is read again to show what the local core now holds; the request itself is not repeated.
        const again = ++generation.current;
        try {
          const list = await readList();
          if (!h().mounted() || again !== generation.current) return;
          setCandidates(list);
          setState("ready");
        } catch {
          if (!h().mounted() || again !== generation.current) return;
          if (readBefore) setCandidates(readBefore);
          setState("error");
        }
      } finally {
        if (h().mounted()) setRunning(null);
      }
    },
    [setMarks, setRunning, setState],
  );

  const open = useCallback((meetingId: string, target: RecoveryTarget) => hostRef.current.openRecoveredMeeting(meetingId, target), []);

  return useMemo(
    () => ({ candidates, state, error, marks, running, success, load, acknowledge, review, cancelReview, confirm, recover, open }),
    [candidates, state, error, marks, running, success, load, acknowledge, review, cancelReview, confirm, recover, open],
  );
}

// Where a recovered meeting opens and what takes the focus there. The transcript's heading exists only on the
// transcript tab, so the "meeting" target opens that tab; the audio player stands on the note's first tab.
export const RECOVERED_MEETING_FOCUS = {
  meeting: { tab: "transcript", selector: "#note-transcript h2" },
  audio: { tab: undefined, selector: "#meeting-audio" },
} as const satisfies Record<RecoveryTarget, { tab: "transcript" | undefined; selector: string }>;

// On the next frame: the target's element brought to the centre and focused.
// Returns the cancel for a page that goes before the frame comes.
export function focusRecoveredMeeting(target: RecoveryTarget): () => void {
  const frame = window.requestAnimationFrame(() => {
    const element = document.querySelector<HTMLElement>(RECOVERED_MEETING_FOCUS[target].selector);
    if (!element) return;
    element.scrollIntoView?.({ block: "center" });
    if (!element.hasAttribute("tabindex")) element.setAttribute("tabindex", "-1");
    element.focus();
  });
  return () => window.cancelAnimationFrame(frame);
}
