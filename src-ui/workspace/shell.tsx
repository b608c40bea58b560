// The root of the main surface: opens the session, holds the shared data, composes the messages and handles the
// main window's close.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  bootstrapLocalSession,
  describeError,
  describeWorkspaceError,
  desktopBridge,
  localApiRequest,
  localApiRequestWithin,
  readDisplaySettings,
  readTranscriptionProcessingSettings,
  type LocalSession,
  type ManagedSpeechStatus,
} from "../foundation";
import {
  emptyRecordingDraft,
  backgroundProcessingOf,
  LiveRecordingView,
  focusRecoveredMeeting,
  RECOVERED_MEETING_FOCUS,
  useCalendarWorkspace,
  useMeetingImport,
  useRecordingRecovery,
  useRecordingStatusPoll,
  useRecordingWorkspace,
  type MeetingSummary,
  type RecordingDraft,
  type RecoveryTarget,
} from "../recording";
import { useNoteWorkspace, type MeetingDetail } from "../notes";
import { LOADING_ACCOUNT_SUMMARY, loadWorkspaceAccount, PLAN_LABELS, type AccountSummary } from "../settings";
import { handleMainCloseRequest } from "./close-flow";
import { checkMeetingList, MEETING_LIST_INVALID, selectMeeting } from "./meeting-list";
import { moveFragment, noteFragment } from "./routes";
import { WorkspaceRouter, type WorkspacePages } from "./router";
import { recheckCapture, useDesktopIntegration } from "./desktop-integration";
import type { DirectoryEntry, MeetingListEntry, WorkspaceRecord, WorkspaceShellView } from "./shell-view";
import { checkWorkspaceDirectory, WORKSPACE_DIRECTORY_INVALID } from "./workspace-directory";
import { createGlossaryTerm, deleteGlossaryTerm, glossaryTerms, updateGlossaryTerm, type GlossaryTermRef, type GlossaryTermValues } from "./glossary";
import { runWorkspaceMutation, type WorkspaceError } from "./workspace-mutation";

export type WorkspaceShellProps = {
  openSession?: () => Promise<LocalSession>;
  pages?: WorkspacePages;
};

// Inside the host's 1.5 s exit watchdog, with room for the exit command itself.
const EDITOR_FLUSH_LIMIT_MS = 1_000;
// After a stop for the exit, the FINAL job of the recording is asked for before the page ends with the process;
// the request has a deadline of its own, and the close's lease outlasts both by far.
const FINAL_REQUEST_LIMIT_MS = 12_000;

function settledWithin(promise: Promise<unknown>, limit: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return Promise.race([promise.then(() => {}, () => {}), new Promise<void>((resolve) => (timer = setTimeout(resolve, limit)))]).finally(() =>
    clearTimeout(timer),
  );
}

type BackgroundMessage = { meetingId: string; tone: "notice" | "error"; message: string } | null;

// The messages at the top of the page: a meeting's own background message wins for its tone; a recording error
// stands first and alone when the other says the same.
export function composeShellMessages(input: {
  generalError: string;
  generalNotice: string;
  recordingError: string;
  background: BackgroundMessage;
  selectedMeetingId: string | null;
}): { error: string; notice: string; noticeIsBackground: boolean } {
  const background = input.background && input.background.meetingId === input.selectedMeetingId ? input.background : null;
  const other = background?.tone === "error" ? background.message : input.generalError;
  let error = other;
  if (input.recordingError) error = !other || other === input.recordingError ? input.recordingError : `${input.recordingError} ${other}`;
  const noticeIsBackground = background?.tone === "notice";
  return { error, notice: noticeIsBackground ? background.message : input.generalNotice, noticeIsBackground };
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

export function WorkspaceShell({ openSession = bootstrapLocalSession, pages }: WorkspaceShellProps) {
  const mounted = useRef(true);
  const [sessionRetry, setSessionRetry] = useState(0);
  const [session, setSession] = useState<{ runtimeInstanceId: string; managedAsr: ManagedSpeechStatus | null } | null>(null);
  const [meetings, setMeetings] = useState<MeetingListEntry[]>([]);
  const meetingsRef = useRef<MeetingListEntry[]>([]);
  const recordingActiveRef = useRef(false);
  const [recordingDraft, setRecordingDraft] = useState<RecordingDraft>(emptyRecordingDraft);
  const [selectedMeetingId, setSelectedMeetingId] = useState<string | null>(null);
  const selectedRef = useRef<string | null>(null);
  const chosenByUser = useRef(false);
  const [detailReload, setDetailReload] = useState(0);
  const [workspace, setWorkspace] = useState<WorkspaceRecord | null>(null);
  const workspaceRef = useRef<WorkspaceRecord | null>(null);
  const [projects, setProjects] = useState<DirectoryEntry[]>([]);
  const [participants, setParticipants] = useState<DirectoryEntry[]>([]);
  const [glossary, setGlossary] = useState<unknown[]>([]);
  const [generalError, setGeneralError] = useState("");
  const [generalNotice, setGeneralNotice] = useState("");
  const [recordingError, setRecordingError] = useState("");
  const [background, setBackground] = useState<BackgroundMessage>(null);
  const [workspaceError, setWorkspaceError] = useState<WorkspaceError>(null);
  const mutationSlot = useRef<string | null>(null);
  const [mutationBusy, setMutationBusy] = useState(false);
  const directoryGeneration = useRef(0);
  const closeLease = useRef<number | null>(null);
  const [steppedOut, setSteppedOut] = useState(false);
  const detourFragment = useRef<string | null>(null);
  const confirmationOpen = useRef(false);
  const [accountSummary, setAccountSummary] = useState<AccountSummary>(LOADING_ACCOUNT_SUMMARY);
  const accountCounter = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      directoryGeneration.current += 1;
      confirmationOpen.current = false;
    };
  }, []);

  const select = useCallback((id: string | null) => {
    selectedRef.current = id;
    setSelectedMeetingId(id);
  }, []);

  // 1. The session, again on every retry.
  useEffect(() => {
    let current = true;
    setGeneralError("");
    openSession().then(
      (opened) => current && mounted.current && setSession({ runtimeInstanceId: opened.runtimeInstanceId, managedAsr: opened.managedAsr }),
      (failure: unknown) => current && mounted.current && setGeneralError(describeError(failure)),
    );
    return () => {
      current = false;
    };
  }, [openSession, sessionRetry]);

  const loadMeetingList = useCallback(
    async (showErrors = true, options: { signal?: AbortSignal; deadline?: number } = {}) => {
      try {
        const init = { signal: options.signal };
        const answer =
          options.deadline !== undefined
            ? await localApiRequestWithin("/api/v1/meetings", init, options.deadline)
            : await localApiRequest("/api/v1/meetings", init);
        const list = checkMeetingList(answer);
        if (!list) throw new Error(MEETING_LIST_INVALID);
        if (!mounted.current) return list;
        meetingsRef.current = list;
        setMeetings(list);
        select(selectMeeting(list, selectedRef.current, chosenByUser.current, recordingActiveRef.current));
        return list;
      } catch (failure) {
        if (showErrors && mounted.current) setGeneralError(describeError(failure));
        throw failure;
      }
    },
    [select],
  );

  const loadWorkspaceDirectory = useCallback(async (): Promise<boolean> => {
    if (!mounted.current) return false;
    const generation = ++directoryGeneration.current;
    setWorkspaceError(null);
    const stale = () => generation !== directoryGeneration.current || !mounted.current;
    try {
      const [workspaceAnswer, projectAnswer, participantAnswer] = await Promise.all([
        localApiRequest("/api/v1/workspace"),
        localApiRequest("/api/v1/projects"),
        localApiRequest("/api/v1/participants"),
      ]);
      const directory = checkWorkspaceDirectory(workspaceAnswer, projectAnswer, participantAnswer);
      if (!directory) throw new Error(WORKSPACE_DIRECTORY_INVALID);
      if (stale()) return false;
      workspaceRef.current = directory.workspace;
      setWorkspace(directory.workspace);
      setProjects(directory.projects);
      setParticipants(directory.participants);
      return true;
    } catch (failure) {
      if (stale()) return false;
      setWorkspaceError({ surface: "all", message: describeWorkspaceError(failure) });
      throw failure;
    }
  }, []);

  const recoveryRef = useRef<() => Promise<boolean>>(async () => false);
  const recording = useRecordingWorkspace({
    sessionReady: session !== null,
    mounted: () => mounted.current,
    loadRecordingRecoveries: () => recoveryRef.current(),
    listMeetings: async (deadline) => (await loadMeetingList(false, { deadline })) as MeetingSummary[],
    meetings: () => meetingsRef.current,
    chooseMeeting: (meetingId) => {
      chosenByUser.current = true;
      select(meetingId);
    },
    openNoteAfterRecording: (meetingId, notice) => openNoteRef.current(meetingId, notice),
    setGeneralError,
    setGeneralNotice,
    setRecordingError,
    setBackground: (meetingId, tone, message) => setBackground({ meetingId, tone, message }),
    openNoteDetail: () => notesRef.current.shownDetail(),
    storeNoteDetail: (answer) => notesRef.current.storeDetail(answer),
  });
  const recordingRef = useRef(recording);
  recordingRef.current = recording;
  const recoveryTarget = useRef<{ meetingId: string; target: RecoveryTarget } | null>(null);
  const recovery = useRecordingRecovery({
    mounted: () => mounted.current,
    loadMeetingList: () => loadMeetingList(false),
    setNotice: setGeneralNotice,
    openRecoveredMeeting: (meetingId, target) => {
      recoveryTarget.current = { meetingId, target };
      moveFragment(noteFragment(meetingId, RECOVERED_MEETING_FOCUS[target].tab));
    },
  });
  const { load: loadRecordingRecoveries } = recovery;
  const calendar = useCalendarWorkspace({
    mounted: () => mounted.current,
    setNotice: setGeneralNotice,
    openPrepared: (draft) => {
      setRecordingDraft(draft);
      moveFragment("#page=record");
    },
  });
  const { loadCalendar } = calendar;
  const importer = useMeetingImport({
    sessionReady: session !== null,
    runtimeInstanceId: session?.runtimeInstanceId ?? null,
    mounted: () => mounted.current,
    setNotice: setGeneralNotice,
    openImported: async (meetingId) => {
      chosenByUser.current = true;
      select(meetingId);
      void recordingRef.current.monitorFinalProcessing(meetingId);
      const [list, meeting] = await Promise.allSettled([
        loadMeetingList(false, { deadline: 10_000 }),
        recordingRef.current.reloadMeeting(meetingId, 10_000),
      ]);
      setDetailReload((value) => value + 1);
      return list.status === "fulfilled" && meeting.status === "fulfilled";
    },
  });
  recoveryRef.current = loadRecordingRecoveries;
  recordingActiveRef.current = recording.recording?.active === true;
  const openNoteRef = useRef<(meetingId: string, notice: string | null) => void>(() => {});
  const { refreshRecordingSources } = recording;

  const loadGlossary = useCallback(async () => {
    const terms = glossaryTerms(await localApiRequest("/api/v1/glossary"));
    if (terms && mounted.current) setGlossary(terms);
    return terms !== null;
  }, []);

  const refreshWorkspace = useCallback(() => {
    setGeneralError("");
    refreshRecordingSources();
    void loadRecordingRecoveries();
    void loadCalendar();
    loadWorkspaceAccount(accountCounter).then((summary) => summary && mounted.current && setAccountSummary(summary));
    // Each load settles on its own; one failure stops none of the others.
    loadMeetingList().catch(() => {});
    loadWorkspaceDirectory().catch(() => {});
    loadGlossary().catch((failure: unknown) => mounted.current && setGeneralError(describeError(failure)));
  }, [loadMeetingList, loadWorkspaceDirectory, refreshRecordingSources, loadRecordingRecoveries, loadCalendar, loadGlossary]);

  // 2. The shared data, each time the session becomes ready or the local core restarted.
  const runtimeInstanceId = session?.runtimeInstanceId ?? null;
  useEffect(() => {
    if (runtimeInstanceId !== null) refreshWorkspace();
  }, [runtimeInstanceId, refreshWorkspace]);

  const mutationContext = useMemo(
    () => ({
      slot: mutationSlot,
      mounted: () => mounted.current,
      reloadDirectory: loadWorkspaceDirectory,
      setWorkspaceError,
      setNotice: setGeneralNotice,
      onSlotChange: () => setMutationBusy(mutationSlot.current !== null),
    }),
    [loadWorkspaceDirectory],
  );

  const notes = useNoteWorkspace({
    sessionReady: session !== null,
    runtimeInstanceId: session?.runtimeInstanceId ?? null,
    selectedMeetingId,
    reload: detailReload,
    setGeneralError,
    setNotice: setGeneralNotice,
    replaceMeeting: useCallback((meeting: MeetingDetail["meeting"]) => {
      setMeetings((list) => list.map((entry) => (entry.meeting_id === meeting.meeting_id ? { ...entry, ...meeting } : entry)));
    }, []),
    loadMeetingList: useCallback(
      async (showErrors?: boolean) => {
        await loadMeetingList(showErrors);
      },
      [loadMeetingList],
    ),
    adoptRecording: (meetingId, value) => recordingRef.current.adoptDetailRecording(meetingId, value),
  });
  const notesRef = useRef(notes);
  notesRef.current = notes;
  const { retitleFromSummary } = recording;
  useEffect(() => retitleFromSummary(notes.detail), [notes.detail, retitleFromSummary]);

  // A meeting opened from the recovery page is focused at its target once its note has loaded.
  const loadedMeetingId = notes.detailState === "ready" ? (notes.detail?.meeting.meeting_id ?? null) : null;
  useEffect(() => {
    const wanted = recoveryTarget.current;
    if (!wanted || loadedMeetingId !== wanted.meetingId) return;
    recoveryTarget.current = null;
    return focusRecoveredMeeting(wanted.target);
  }, [loadedMeetingId]);
  const glossaryContext = useMemo(() => ({ ...mutationContext, reloadGlossary: loadGlossary, setGeneralError }), [mutationContext, loadGlossary]);
  const addGlossaryTerm = useCallback((values: GlossaryTermValues) => createGlossaryTerm(glossaryContext, values), [glossaryContext]);
  const changeGlossaryTerm = useCallback((term: GlossaryTermRef, values: GlossaryTermValues) => updateGlossaryTerm(glossaryContext, term, values), [glossaryContext]);
  const removeGlossaryTerm = useCallback((term: GlossaryTermRef) => deleteGlossaryTerm(glossaryContext, term), [glossaryContext]);

  const createProject = useCallback(
    async (name: string, description = "") => {
      const trimmed = name.trim();
      if (trimmed === "") return false;
      return runWorkspaceMutation(
        mutationContext,
        "projects",
        "project:create",
        () => localApiRequest("/api/v1/projects", { method: "POST", body: JSON.stringify({ name: trimmed, description: description.trim() }) }),
        `プロジェクト「${trimmed}」を作成しました。`,
      );
    },
    [mutationContext],
  );

  const renameWorkspace = useCallback(
    async (name: string) => {
      const loaded = workspaceRef.current;
      const trimmed = name.trim();
      if (!loaded || trimmed === "") return false;
      return runWorkspaceMutation(
        mutationContext,
        "workspace",
        "workspace:product-update",
        () =>
          localApiRequest("/api/v1/workspace", {
            method: "PATCH",
            body: JSON.stringify({ expected_version: loaded.record_version, name: trimmed }),
          }),
        `ワークスペース名を「${trimmed}」へ更新しました。`,
      );
    },
    [mutationContext],
  );

  const openMeeting = useCallback(
    (meetingId: string) => {
      chosenByUser.current = true;
      select(meetingId);
      setDetailReload((value) => value + 1);
    },
    [select],
  );

  // The recording pages call it once a recording was stopped.
  const openNoteAfterRecording = useCallback(
    (meetingId: string, notice: string | null) => {
      chosenByUser.current = true;
      select(meetingId);
      setGeneralError("");
      setRecordingError("");
      setGeneralNotice(notice ?? "");
      const fragment = noteFragment(meetingId);
      if (window.location.hash !== fragment) moveFragment(fragment);
    },
    [select],
  );
  openNoteRef.current = openNoteAfterRecording;

  // FINAL jobs left queued or running are watched again once the session is ready and whenever the list changes.
  const { adoptListedRecording } = recording;
  useEffect(() => {
    if (runtimeInstanceId === null) return;
    recording.watch.resume(meetings);
    adoptListedRecording(meetings);
  }, [runtimeInstanceId, meetings, recording.watch, adoptListedRecording]);

  // The status of an active recording, polled while it runs; its end goes to the finalize branches.
  const current = recording.recording;
  useRecordingStatusPoll(current?.meeting_id ?? null, current?.active === true, {
    recording: () => recordingRef.current.recording,
    store: (status) => recordingRef.current.setRecording(status),
    ended: (status, generation) => recordingRef.current.recordingEnded(status, generation),
    generation: () => recordingRef.current.generation.current,
    showError: setGeneralError,
  });

  // A detour to the microphone settings ends with its recording: the next one opens on its live view.
  const activeMeetingId = current?.active ? current.meeting_id : null;
  useEffect(() => {
    if (activeMeetingId !== null) return;
    detourFragment.current = null;
    setSteppedOut(false);
  }, [activeMeetingId]);

  // 8. The close of "main", only inside the desktop program.
  useEffect(() => {
    if (!desktopBridge.isDesktop()) return;
    let disposed = false;
    let stop: (() => void) | null = null;
    const context = {
      host: desktopBridge,
      lease: closeLease,
      confirmationOpen,
      mounted: () => mounted.current && !disposed,
      recordingActive: () => recordingRef.current.recording?.active === true,
      // Typed text the editors hold is saved before the page ends with the process.
      flushEditors: () => notesRef.current.flushBeforeExit(EDITOR_FLUSH_LIMIT_MS),
      stopRecording: async () => {
        const meetingId = recordingRef.current.recording?.meeting_id;
        const stopped = await recordingRef.current.controlRecording("stop");
        if (stopped && meetingId) await settledWithin(recordingRef.current.watch.whenRequested(meetingId), FINAL_REQUEST_LIMIT_MS);
        return stopped;
      },
      setRecordingError,
    };
    desktopBridge
      .onCloseRequested((request) => {
        void handleMainCloseRequest(context, request);
      })
      .then(
        (unsubscribe) => (disposed ? unsubscribe() : (stop = unsubscribe)),
        () => {},
      );
    return () => {
      disposed = true;
      stop?.();
      confirmationOpen.current = false;
    };
  }, []);

  // 9. Keys of the whole surface, outside text entry.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isEditable(event.target)) return;
      if (event.key === "/" && !event.altKey && !event.ctrlKey && !event.metaKey) {
        const target = document.querySelector<HTMLElement>("#meeting-search");
        if (target) {
          event.preventDefault();
          target.focus();
        }
      } else if ((event.key === "p" || event.key === "P" || event.code === "KeyP") && event.altKey && !event.ctrlKey && !event.metaKey) {
        const target = document.querySelector<HTMLElement>("#speaker-controls");
        if (target) {
          event.preventDefault();
          target.focus();
        }
      } else if (event.key === "Escape") {
        setGeneralNotice("");
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const meetingTitle = (meetingId: string) => {
    const note = notes.detail?.meeting;
    if (note?.meeting_id === meetingId && typeof note.title === "string" && note.title !== "") return note.title;
    return meetings.find((meeting) => meeting.meeting_id === meetingId)?.title || "会議中";
  };
  const messages = composeShellMessages({ generalError, generalNotice, recordingError, background, selectedMeetingId });
  const sessionReady = session !== null;
  const desktop = useDesktopIntegration({
    sessionReady,
    recording: current?.active ? current : null,
    capturePlatform: recording.devices.capabilities.platform,
    setNotice: setGeneralNotice,
  });
  const view: WorkspaceShellView = {
    sessionReady,
    busy: mutationBusy || recording.busy || importer.busy || importer.running,
    error: messages.error,
    notice: messages.notice,
    workspaceError: workspaceError && workspaceError.surface !== "projects" ? workspaceError.message : "",
    // The note opens at once on a stop; it says what still goes on for its own meeting: the stop until the end is
    // confirmed, then the FINAL job.
    backgroundProcessing: backgroundProcessingOf(
      selectedMeetingId,
      recording.stoppingMeetingId,
      notes.detail,
      meetings.find((meeting) => meeting.meeting_id === selectedMeetingId),
    ),
    activeRecording:
      current?.active && steppedOut
        ? { meetingId: current.meeting_id, title: meetingTitle(current.meeting_id), durationUs: current.duration_us ?? 0 }
        : null,
    meetings,
    selectedMeetingId,
    meetingDetailState: notes.detailState === "ready" ? "loaded" : notes.detailState === "loading" ? "loading" : "none",
    workspace,
    projects,
    participants,
    glossary,
    account: accountSummary.authenticated
      ? { displayName: accountSummary.displayName, email: accountSummary.email, planText: accountSummary.plan ? PLAN_LABELS[accountSummary.plan] : null }
      : null,
    accountSummary,
    onAccountSummary: (summary) => {
      accountCounter.current += 1;
      setAccountSummary(summary);
    },
    qualityProfiles: session?.managedAsr?.quality_profiles ?? null,
    onReturnToLive:
      current?.active && steppedOut
        ? () => {
            const fragment = detourFragment.current;
            detourFragment.current = null;
            setSteppedOut(false);
            moveFragment(fragment || "#page=record");
          }
        : null,
    onDismissNotice: () => (messages.noticeIsBackground ? setBackground(null) : setGeneralNotice("")),
    onOpenMeeting: openMeeting,
    onRetry: refreshWorkspace,
    onRetrySession: () => {
      setGeneralError("");
      setSession(null);
      setSessionRetry((value) => value + 1);
    },
    onRetryMeetingDetail: () => {
      setGeneralError("");
      setDetailReload((value) => value + 1);
    },
    onCreateProject: createProject,
    onCreateGlossaryTerm: addGlossaryTerm,
    onUpdateGlossaryTerm: changeGlossaryTerm,
    onDeleteGlossaryTerm: removeGlossaryTerm,
    onRenameWorkspace: renameWorkspace,
    loadMeetingList,
    loadWorkspaceDirectory,
    openNoteAfterRecording,
    recording,
    recordingDraft,
    onRecordingDraft: setRecordingDraft,
    reprocessMeeting: recording.reprocessMeeting,
    notes,
    recovery,
    calendar,
    importer,
    meetingToolLabel: desktop.meetingToolLabel,
  };
  const showLive = current?.active === true && recording.operation !== "stop" && !steppedOut;

  return (
    <div
      className="pv-surface"
      data-surface="main"
      data-session-state={sessionReady ? "ready" : generalError ? "failed" : "opening"}
      data-selected-meeting={selectedMeetingId ?? undefined}
    >
      {showLive && current ? (
        <LiveRecordingView
          recording={current}
          title={meetingTitle(current.meeting_id)}
          busy={recording.busy}
          sourceBusy={recording.sourceBusy}
          error={messages.error}
          notice={messages.notice}
          onDismissNotice={view.onDismissNotice}
          liveTranscription={readTranscriptionProcessingSettings().realtime_transcription}
          display={readDisplaySettings()}
          onControl={(action) => void recording.controlRecording(action)}
          onEndReminder={(answer) => void recording.answerEndReminder(answer)}
          onToggleMute={(source, mute) => void recording.toggleSourceMute(source, mute)}
          onRetryCapture={() =>
            recheckCapture({
              recording: current,
              storeRecording: recording.setRecording,
              setError: setGeneralError,
              setNotice: setGeneralNotice,
              alive: () => mounted.current,
            })
          }
          onRecordingStatus={recording.setRecording}
          onOpenFloatingPanel={desktop.onOpenFloatingPanel}
          onOpenRecordingControl={desktop.onOpenRecordingControl}
          onCloseRecordingControl={desktop.onCloseRecordingControl}
          recordingControlVisible={desktop.recordingControlVisible}
          onOpenWindowsVolumeSettings={desktop.onOpenWindowsVolumeSettings}
          soundSettingsLabel={desktop.soundSettingsLabel}
          onOpenMicrophoneSettings={() => {
            detourFragment.current = window.location.hash;
            setSteppedOut(true);
            moveFragment("#page=settings&section=basic&focus=microphone");
          }}
        />
      ) : (
        <WorkspaceRouter shell={view} pages={pages} />
      )}
    </div>
  );
}
