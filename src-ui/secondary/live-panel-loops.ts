// The live panel's work against the meeting assistant: the status check with its attempts, the translation loop
// (newest eight untranslated stable segments at a time) and the summary loop (the last 48, after a short delay).
// Every answer lands only while its request is the current one; nothing here touches the recording.
import { useEffect, useRef, useState } from "react";
import { isAbortError } from "../foundation";
import {
  cacheTranslations,
  checkAssistantStatus,
  checkSummaryAnswer,
  checkTranslationAnswer,
  EMPTY_SUMMARY,
  meetingAssistantRequest,
  summaryKey,
  summaryReady,
  summaryRequestSegments,
  summaryWindow,
  translationBatch,
  translationReady,
  type AssistantSegment,
  type AssistantStatus,
  type LiveSummary,
  type TranslationCache,
} from "./live-assistant";

export const STATUS_ATTEMPTS = 400;
export const MOUNT_RECHECK_MS = 1_000;
export const RECHECK_MS = 750;
export const SUMMARY_DELAY_AFTER_END_MS = 200;
export const SUMMARY_DELAY_MS = 1_200;

const STATUS_PATH = "/api/v1/meeting-assistant/status";

export type StatusCheck = {
  status: AssistantStatus | null;
  checking: boolean;
  failed: boolean;
  recheck: () => void;
  setup: () => void;
  markRunning: () => void;
};

// The live panels read at mount and every second while downloading; the live view reads again whenever its
// features or meeting change (trigger) and every 750 ms, and not at all while nothing of it is on.
export function useAssistantStatus(options: { pauseMs?: number; enabled?: boolean; trigger?: string } = {}): StatusCheck {
  const { pauseMs = MOUNT_RECHECK_MS, enabled = true, trigger = "" } = options;
  const [status, setStatus] = useState<AssistantStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [failed, setFailed] = useState(false);
  const generation = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const checkingRef = useRef(false);
  const setCheck = (value: boolean) => {
    checkingRef.current = value;
    setChecking(value);
  };

  // One read of a check; "downloading" goes on after the check's pause, up to the last attempt.
  const read = (taken: number, attempt: number, pause: number, fromUser: boolean) => {
    meetingAssistantRequest(STATUS_PATH).then(
      (answer) => {
        if (generation.current !== taken) return;
        const checked = checkAssistantStatus(answer);
        setStatus(checked);
        const state = checked?.state;
        if (state === "ready" || state === "running") {
          setFailed(false);
          if (fromUser) setCheck(false);
        } else if (state === "downloading" && attempt < STATUS_ATTEMPTS) {
          timer.current = setTimeout(() => read(taken, attempt + 1, pause, fromUser), pause);
        } else if (state === "downloading" || state === "error" || fromUser) {
          setFailed(true);
          if (fromUser) setCheck(false);
        }
      },
      () => {
        if (generation.current !== taken) return;
        if (fromUser) {
          setFailed(true);
          setCheck(false);
        } else setStatus(null);
      },
    );
  };

  useEffect(() => {
    if (!enabled) return;
    const taken = ++generation.current;
    read(taken, 1, pauseMs, false);
    return () => {
      generation.current += 1;
      clearTimeout(timer.current);
    };
  }, [enabled, trigger, pauseMs]);

  const begin = (): number | null => {
    if (checkingRef.current) return null;
    const taken = ++generation.current;
    clearTimeout(timer.current);
    setCheck(true);
    setFailed(false);
    return taken;
  };

  return {
    status,
    checking,
    failed,
    recheck: () => {
      const taken = begin();
      if (taken !== null) read(taken, 1, RECHECK_MS, true);
    },
    setup: () => {
      const taken = begin();
      if (taken === null) return;
      meetingAssistantRequest("/api/v1/meeting-assistant/setup", { body: {} }).then(
        (answer) => {
          if (generation.current !== taken) return;
          const checked = checkAssistantStatus(answer);
          setStatus(checked);
          if (checked?.state === "ready" || checked?.state === "running") setCheck(false);
          else if (checked?.state === "downloading") timer.current = setTimeout(() => read(taken, 1, RECHECK_MS, true), RECHECK_MS);
          else {
            setFailed(true);
            setCheck(false);
          }
        },
        () => {
          if (generation.current !== taken) return;
          setFailed(true);
          setCheck(false);
        },
      );
    },
    markRunning: () => setStatus((held) => (held ? { ...held, state: "running" } : held)),
  };
}

export type TranslationLoop = {
  cache: TranslationCache;
  translating: boolean;
  failed: boolean;
  clearFailure: () => void;
  abort: () => void;
};

export function useTranslationLoop(input: {
  meetingId: string | null;
  segments: readonly AssistantSegment[];
  fingerprint: string;
  language: string;
  paused: boolean;
  status: AssistantStatus | null;
  retry: number;
  onAccepted: () => void;
  // The live view also keys its requests by the retry counter and never sends a completed key again.
  keepCompletedKey?: boolean;
}): TranslationLoop {
  const [cache, setCache] = useState<TranslationCache>({});
  const [translating, setTranslating] = useState(false);
  const [failed, setFailed] = useState(false);
  const flight = useRef<{ key: string; controller: AbortController } | null>(null);
  const completedKey = useRef<string | null>(null);
  const inputRef = useRef(input);
  inputRef.current = input;
  const ready = translationReady(input.status);
  const abort = () => {
    flight.current?.controller.abort();
    flight.current = null;
  };

  useEffect(() => {
    const { meetingId, segments, language, paused } = inputRef.current;
    if (!meetingId || !ready || paused || segments.length === 0) return abort();
    const batch = translationBatch(segments, language, cache);
    if (batch === null) {
      abort();
      setFailed(true);
      return;
    }
    if (batch.length === 0) return;
    const keep = inputRef.current.keepCompletedKey === true;
    const key = `${language}:${JSON.stringify(batch)}` + (keep ? `:${inputRef.current.retry}` : "");
    if (flight.current?.key === key || (keep && completedKey.current === key)) return;
    abort();
    const controller = new AbortController();
    const mine = { key, controller };
    flight.current = mine;
    setTranslating(true);
    setFailed(false);
    const body = { meeting_id: meetingId, target_language: language, segments: batch };
    meetingAssistantRequest("/api/v1/meeting-assistant/translate", { body, signal: controller.signal }).then(
      (answer) => {
        if (flight.current !== mine || controller.signal.aborted) return;
        flight.current = null;
        completedKey.current = key;
        setTranslating(false);
        const translations = checkTranslationAnswer(answer, meetingId, language, batch);
        if (!translations) return setFailed(true);
        setCache((held) => cacheTranslations(held, language, batch, translations));
        inputRef.current.onAccepted();
      },
      (failure) => {
        if (flight.current !== mine) return;
        flight.current = null;
        setTranslating(false);
        if (!controller.signal.aborted && !isAbortError(failure)) setFailed(true);
      },
    );
  }, [input.meetingId, input.fingerprint, input.language, input.paused, ready, cache, input.retry]);

  useEffect(() => () => abort(), []);
  return {
    cache,
    translating,
    failed,
    clearFailure: () => {
      abort();
      setTranslating(false);
      setFailed(false);
    },
    abort,
  };
}

export type SummaryLoop = { summary: LiveSummary; summarizing: boolean; failed: boolean; reset: () => void; clearFailure: () => void; abort: () => void };

export function useSummaryLoop(input: {
  segments: readonly AssistantSegment[];
  fingerprint: string;
  language: string;
  status: AssistantStatus | null;
  retry: number;
  // The live view's shorter delays, and its own gate (its switch and the context's readiness).
  delays?: readonly [number, number];
  enabled?: boolean;
}): SummaryLoop {
  const [summary, setSummary] = useState<LiveSummary>(EMPTY_SUMMARY);
  const [summarizing, setSummarizing] = useState(false);
  const [failed, setFailed] = useState(false);
  const [rerun, setRerun] = useState(0);
  const wanted = useRef<string | null>(null);
  const completed = useRef<string | null>(null);
  const flight = useRef<AbortController | null>(null);
  const inputRef = useRef(input);
  inputRef.current = input;
  const ready = summaryReady(input.status) && input.enabled !== false;
  const [afterEnd, otherwise] = input.delays ?? [SUMMARY_DELAY_AFTER_END_MS, SUMMARY_DELAY_MS];
  const abort = () => {
    flight.current?.abort();
    flight.current = null;
  };

  useEffect(() => {
    const { segments, language, retry } = inputRef.current;
    if (!ready || segments.length === 0) {
      wanted.current = null;
      abort();
      if (flight.current === null) setSummarizing(false);
      return;
    }
    const window = summaryWindow(segments);
    const key = summaryKey(language, window, retry);
    wanted.current = key;
    if (completed.current === key || flight.current !== null) return;
    const last = window[window.length - 1];
    const timer = setTimeout(
      () => {
        const controller = new AbortController();
        flight.current = controller;
        setSummarizing(true);
        const body = { target_language: language, segments: summaryRequestSegments(window) };
        meetingAssistantRequest("/api/v1/meeting-assistant/summarize", { body, signal: controller.signal })
          .then(
            (answer) => {
              if (flight.current !== controller) return false;
              const checked = checkSummaryAnswer(answer, language);
              if (!checked) setFailed(true);
              else {
                setSummary(checked);
                completed.current = key;
                setFailed(false);
              }
              return true;
            },
            (failure) => {
              if (flight.current === controller && !controller.signal.aborted && !isAbortError(failure)) setFailed(true);
              return flight.current === controller;
            },
          )
          .then((mine) => {
            if (!mine) return;
            flight.current = null;
            setSummarizing(false);
            if (wanted.current !== null && wanted.current !== key) setRerun((value) => value + 1);
          });
      },
      last?.endpoint_detected === true ? afterEnd : otherwise,
    );
    return () => clearTimeout(timer);
  }, [ready, input.fingerprint, input.language, input.retry, rerun]);

  useEffect(() => () => abort(), []);
  return {
    summary,
    summarizing,
    failed,
    reset: () => {
      abort();
      setSummarizing(false);
      setSummary(EMPTY_SUMMARY);
      wanted.current = null;
      completed.current = null;
      setFailed(false);
      setRerun((value) => value + 1);
    },
    clearFailure: () => setFailed(false),
    abort: () => {
      abort();
      wanted.current = null;
      setSummarizing(false);
    },
  };
}
