// The calendar state of the main workspace: sources and candidates with their load generation, the calendar
// error, and the one calendar action that runs. A candidate only prepares the record page; nothing here starts a
// recording.
import { useCallback, useMemo, useRef, useState } from "react";
import { cutToCharacters, describeError, localApiRequest, readFileText } from "../foundation";
import {
  CALENDAR_TEXTS,
  checkCalendarLists,
  checkRecordingPreparation,
  icsFileAccepted,
  systemTimeZone,
  type CalendarCandidate,
  type CalendarSource,
} from "./calendar-checks";
import type { RecordingDraft } from "./start-request";

export type CalendarLoadState = "idle" | "loading" | "ready" | "error";
// "import", a candidate id or a source id.
export type CalendarAction = string | null;

export type CalendarHost = {
  mounted: () => boolean;
  setNotice: (text: string) => void;
  // Replaces the recording draft and opens the record page.
  openPrepared: (draft: RecordingDraft) => void;
  now?: () => number;
};

export type CalendarWorkspace = {
  sources: CalendarSource[];
  candidates: CalendarCandidate[];
  state: CalendarLoadState;
  error: string;
  action: CalendarAction;
  busy: boolean;
  loadCalendar: () => Promise<boolean>;
  importCalendarFile: (file: File) => Promise<void>;
  actOnCandidate: (candidate: CalendarCandidate, action: "snooze" | "ignore") => Promise<void>;
  prepareCandidate: (candidate: CalendarCandidate) => Promise<boolean>;
  setSourcePermission: (source: CalendarSource, state: "revoked" | "active") => Promise<void>;
};

const SNOOZE_MS = 600_000;
const candidatePath = (id: string, tail: string) => `/api/v1/calendar/candidates/${encodeURIComponent(id)}/${tail}`;
const post = (path: string, body: unknown, method = "POST") => localApiRequest(path, { method, body: JSON.stringify(body) });

export function draftFromPreparation(candidate: CalendarCandidate, prefill: { title: string | null; project_id: string | null }): RecordingDraft {
  return {
    title: prefill.title ?? candidate.title,
    projectIds: prefill.project_id ? [prefill.project_id] : [],
    sourceCandidateId: candidate.candidate_id,
    sourceName: candidate.source_name,
  };
}

export function useCalendarWorkspace(host: CalendarHost): CalendarWorkspace {
  const hostRef = useRef(host);
  hostRef.current = host;
  const [sources, setSources] = useState<CalendarSource[]>([]);
  const [candidates, setCandidates] = useState<CalendarCandidate[]>([]);
  const [state, setState] = useState<CalendarLoadState>("idle");
  const [error, setError] = useState("");
  const [action, setActionValue] = useState<CalendarAction>(null);
  const actionRef = useRef<CalendarAction>(null);
  const generation = useRef(0);

  const setAction = useCallback((next: CalendarAction) => {
    actionRef.current = next;
    setActionValue(next);
  }, []);

  const loadCalendar = useCallback(async () => {
    const mine = ++generation.current;
    setState("loading");
    setError("");
    const current = () => hostRef.current.mounted() && mine === generation.current;
    try {
      const [sourcesAnswer, candidatesAnswer] = await Promise.all([localApiRequest("/api/v1/calendar/sources"), localApiRequest("/api/v1/calendar/candidates")]);
      const lists = checkCalendarLists(sourcesAnswer, candidatesAnswer);
      if (!lists) throw new Error(CALENDAR_TEXTS.listInvalid);
      if (!current()) return false;
      setSources(lists.sources);
      setCandidates(lists.candidates);
      setState("ready");
      return true;
    } catch (failure) {
      if (!current()) return false;
      setError(describeError(failure));
      setState("error");
      return false;
    }
  }, []);

  // One calendar action at a time; the lists stay as they were on a failure, which shows one error line.
  const run = useCallback(
    async (mark: string, body: () => Promise<void>) => {
      if (actionRef.current !== null) return false;
      setAction(mark);
      setError("");
      try {
        await body();
        return true;
      } catch (failure) {
        if (hostRef.current.mounted()) setError(describeError(failure));
        return false;
      } finally {
        if (hostRef.current.mounted()) setAction(null);
      }
    },
    [setAction],
  );

  const reloadThen = useCallback(
    async (notice: string) => {
      await loadCalendar();
      if (hostRef.current.mounted()) hostRef.current.setNotice(notice);
    },
    [loadCalendar],
  );

  const importCalendarFile = useCallback(
    async (file: File) => {
      if (!icsFileAccepted(file.size) || actionRef.current !== null) {
        setError(CALENDAR_TEXTS.fileRefused);
        return;
      }
      await run("import", async () => {
        const content = await readFileText(file, CALENDAR_TEXTS.fileRefused);
        await post("/api/v1/calendar/sources/sync", {
          content,
          display_name: cutToCharacters(file.name, 120),
          source_kind: "local_ics",
          explicitly_approved: true,
          allowed_fields: ["title"],
          fallback_timezone: systemTimeZone(),
        });
        await reloadThen(CALENDAR_TEXTS.imported);
      });
    },
    [reloadThen, run],
  );

  const actOnCandidate = useCallback(
    async (candidate: CalendarCandidate, kind: "snooze" | "ignore") => {
      await run(candidate.candidate_id, async () => {
        const now = (hostRef.current.now ?? Date.now)();
        const body =
          kind === "snooze"
            ? { action: "snooze", expected_version: candidate.record_version, snoozed_until: new Date(now + SNOOZE_MS).toISOString() }
            : { action: "ignore", expected_version: candidate.record_version };
        await post(candidatePath(candidate.candidate_id, "action"), body);
        await reloadThen(kind === "snooze" ? CALENDAR_TEXTS.snoozed : CALENDAR_TEXTS.ignored);
      });
    },
    [reloadThen, run],
  );

  const prepareCandidate = useCallback(
    (candidate: CalendarCandidate) =>
      run(candidate.candidate_id, async () => {
        const answer = await post(candidatePath(candidate.candidate_id, "prepare"), { expected_version: candidate.record_version });
        const preparation = checkRecordingPreparation(answer, candidate);
        if (!preparation) throw new Error(CALENDAR_TEXTS.preparationInvalid);
        if (!hostRef.current.mounted()) return;
        hostRef.current.openPrepared(draftFromPreparation(candidate, preparation.prefill));
        hostRef.current.setNotice(CALENDAR_TEXTS.prepared);
      }),
    [run],
  );

  const setSourcePermission = useCallback(
    async (source: CalendarSource, next: "revoked" | "active") => {
      await run(source.source_id, async () => {
        await post(`/api/v1/calendar/sources/${encodeURIComponent(source.source_id)}/permission`, { permission_state: next, expected_version: source.record_version }, "PATCH");
        await reloadThen(next === "revoked" ? CALENDAR_TEXTS.revoked : CALENDAR_TEXTS.resumed);
      });
    },
    [reloadThen, run],
  );

  const busy = state === "loading" || action !== null;
  return useMemo(
    () => ({ sources, candidates, state, error, action, busy, loadCalendar, importCalendarFile, actOnCandidate, prepareCandidate, setSourcePermission }),
    [sources, candidates, state, error, action, busy, loadCalendar, importCalendarFile, actOnCandidate, prepareCandidate, setSourcePermission],
  );
}
