// The note state the workspace shell keeps: the shown detail with its transcript window and paging, the
// per-segment autosave chains, the save as a revision, the one chain of revision changes, and the revision
// history. Every operation re-reads the shown detail when its turn comes, so a late answer never lands on
// another meeting or revision.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { describeError, isRecord, localApiRequest, newUuidV7 } from "../foundation";
import { isEditableDetail, passesTemplateCheck, revisionKindOf, TEMPLATE_CHECK_FAILED, type MeetingDetail, type MeetingRecord } from "./meeting-detail";
import { CHANGE_NOTICES, CHANGE_REASONS, EDIT_TEXTS, pendingDraftsText } from "./texts";
import { applyWindowRule, checkTranscriptPage, mergePage, PAGE_CHECK_FAILED, type TranscriptSegment } from "./transcript-window";

export type SaveOrigin = "debounce" | "retry" | "blur" | "segment_change" | "unmount";
export type SaveTarget = {
  meeting_id: string | null;
  revision_id: string | null;
  segment_id: string | null;
  sequence: number | null;
  edit_version: number | null;
  origin: SaveOrigin;
};
export type FlushFailure = { target: SaveTarget; text: string; message: string; reason: string };

export type SpeakerPreview = {
  revision_id: string;
  scope: string;
  speaker_ids: string[];
  preview_fingerprint: string;
  target_count: number;
  start_us: number | null;
  end_us: number | null;
  confidence_min: number | null;
  confidence_max: number | null;
};
export type SearchPreview = {
  revision_id: string;
  target_count: number;
  match_count: number;
  previews: Array<{ segment_id: string; before: string; after: string }>;
  preview_truncated: boolean;
  preview_fingerprint: string;
};
export type SearchRequest = { query: string; replacement: string; case_sensitive: boolean };
export type RevisionEntry = { revision_id: string; kind: string; active: boolean; change_reason: string; created_at: string; segment_count: number; content_sha256: string };
export type RevisionContent = { revision_id: string; kind: string; change_reason: string; segments: Array<{ segment_id: string; sequence?: number; start_us: number; speaker_label: string; text: string }>; next_after_sequence: number | null };
export type RevisionDiff = {
  from_revision_id: string;
  to_revision_id: string;
  total_changes: number;
  changes: Array<{ sequence: number; changed_fields: string[]; before: { text: string } | null; after: { text: string } | null }>;
  next_offset: number | null;
};

export type TranscriptEditor = {
  editable: boolean;
  meetingId: string | null;
  revisionId: string | null;
  selectedSequences: ReadonlySet<number>;
  segmentPageLoading: boolean;
  segmentPageError: string;
  hasNextSegmentPage: boolean;
  hasPreviousSegmentPage: boolean;
  dirtySegmentCount: number;
  draftPendingCount: number;
  draftStatus: string;
  materializeBusy: boolean;
  materializeError: string;
  historyItems: RevisionEntry[];
  historyNextCursor: string | null;
  historyLoading: boolean;
  historyError: string;
  historyDiff: RevisionDiff | null;
  historyPreview: RevisionContent | null;
  historyBusyRevisionId: string | null;
  onToggleSelected: (sequence: number, on: boolean) => void;
  onDirtyChange: (segmentId: string, dirty: boolean) => void;
  onLoadNextSegmentPage: () => Promise<boolean>;
  onLoadPreviousSegmentPage: () => Promise<boolean>;
  onMaterializeDrafts: () => Promise<void>;
  onAutosave: (sequence: number, text: string, target: SaveTarget) => Promise<void>;
  onDraftFlushFailed: (report: FlushFailure) => void;
  onPreviewSpeaker: (sequence: number, scope: string, speakerIds: string[]) => Promise<SpeakerPreview>;
  onApplySpeaker: (sequence: number, preview: SpeakerPreview) => Promise<void>;
  onSplit: (sequence: number, splitAtUs: number, leftText: string, rightText: string) => Promise<void>;
  onMergeNext: (sequence: number, mergedText: string) => Promise<void>;
  onAdjustTiming: (sequence: number, startUs: number, endUs: number) => Promise<void>;
  onPreviewSearchReplace: (request: SearchRequest) => Promise<SearchPreview>;
  onApplySearchReplace: (request: SearchRequest, preview: SearchPreview) => Promise<void>;
  onLoadHistory: () => Promise<void>;
  onLoadMoreHistory: () => Promise<void>;
  onShowDiff: (revisionId: string, offset?: number) => Promise<void>;
  onPreviewRevision: (revisionId: string, afterSequence?: number) => Promise<void>;
  onRestoreRevision: (revisionId: string) => Promise<void>;
  onLoadMoreRevision: () => Promise<void>;
  onLoadMoreDiff: () => Promise<void>;
  // The editors of the page register their flush here, so that the close of the window saves typed text first.
  registerFlush: (flush: () => Promise<void> | null) => () => void;
};

export type DetailState = "idle" | "loading" | "ready" | "error";

export type NoteWorkspaceInput = {
  sessionReady: boolean;
  runtimeInstanceId: string | null;
  selectedMeetingId: string | null;
  reload: number;
  setGeneralError: (update: string | ((current: string) => string)) => void;
  setNotice: (text: string) => void;
  replaceMeeting: (meeting: MeetingRecord) => void;
  loadMeetingList: (showErrors?: boolean) => Promise<void>;
  // Handed the recording of every detail stored; an active one becomes the shell's current recording.
  adoptRecording: (meetingId: string, recording: unknown) => void;
};

export type NoteWorkspace = {
  detail: MeetingDetail | null;
  detailState: DetailState;
  editor: TranscriptEditor;
  updateMeetingProjects: (meetingId: string, ids: readonly string[], recordVersion: number) => Promise<boolean>;
  // Moves the recorded audio to the recoverable quarantine; the text and minutes stay.
  quarantineMeetingAudio: (meetingId: string, recordVersion: number) => Promise<boolean>;
  // Sends what every editor holds and waits for the saves, at most `limit` ms; false when nothing was pending.
  flushBeforeExit: (limit: number) => Promise<boolean>;
  // Loads the page after a sequence in place of the window (the jump to a quoted segment).
  loadPageAfter: (after: number) => Promise<boolean>;
  showNotice: (text: string) => void;
  // The one shown detail, which the FINAL watch, the reprocess and the automatic title read and write as well.
  shownDetail: () => MeetingDetail | null;
  // Stores a detail read elsewhere, when it passes the check and its meeting is the one selected.
  storeDetail: (answer: unknown) => void;
  // Reads the shown meeting's detail again after a change made elsewhere created a revision.
  reloadDetail: () => Promise<void>;
};

export const PROJECT_LIMIT_TEXT = "プロジェクトタグは最大20件まで選択できます。";
const HISTORY_STACK_LIMIT = 100;
// How long the typing must pause before the exit once an editor held input at the close.
const EXIT_TYPING_QUIET_MS = 250;

const meetingPath = (meetingId: string) => `/api/v1/meetings/${encodeURIComponent(meetingId)}`;
const post = (body: unknown): RequestInit => ({ method: "POST", body: JSON.stringify(body) });
const pendingOf = (detail: MeetingDetail | null) => (detail && typeof detail.draft_pending_count === "number" ? detail.draft_pending_count : 0);
const currentText = (segment: TranscriptSegment) => (typeof segment.effective_text === "string" ? segment.effective_text : segment.text);
const editVersionOf = (segment: TranscriptSegment) => (Number.isSafeInteger(segment.edit_version) ? segment.edit_version : 0);
const startOf = (detail: MeetingDetail) => (typeof detail.transcript_page_after_sequence === "number" ? detail.transcript_page_after_sequence : -1);

type RevisionChangeOptions = { clearSelection: boolean; resetPage: boolean };

export function useNoteWorkspace(input: NoteWorkspaceInput): NoteWorkspace {
  const { sessionReady, runtimeInstanceId, selectedMeetingId, reload } = input;
  const inputRef = useRef(input);
  inputRef.current = input;
  const [detail, setDetail] = useState<MeetingDetail | null>(null);
  const detailRef = useRef<MeetingDetail | null>(null);
  const [detailState, setDetailState] = useState<DetailState>("idle");
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const [dirty, setDirty] = useState<ReadonlySet<string>>(new Set());
  const dirtyRef = useRef<ReadonlySet<string>>(dirty);
  const pageStack = useRef<number[]>([]);
  const [stackSize, setStackSize] = useState(0);
  const pageGeneration = useRef(0);
  const pageInFlight = useRef(false);
  const [pageLoading, setPageLoading] = useState(false);
  const [pageError, setPageError] = useState("");
  const chains = useRef(new Map<string, Promise<void>>());
  const materializing = useRef(false);
  const materializeGeneration = useRef(0);
  const [materializeBusy, setMaterializeBusy] = useState(false);
  const [materializeError, setMaterializeError] = useState("");
  const revisionChain = useRef<Promise<unknown>>(Promise.resolve());
  const [historyItems, setHistoryItems] = useState<RevisionEntry[]>([]);
  const [historyNextCursor, setHistoryNextCursor] = useState<string | null>(null);
  const [historyLoading, setHistoryLoading] = useState(false);
  const [historyError, setHistoryError] = useState("");
  const historyOpened = useRef(false);
  const [historyDiff, setHistoryDiff] = useState<RevisionDiff | null>(null);
  const [historyPreview, setHistoryPreview] = useState<RevisionContent | null>(null);
  const shownView = useRef<{ preview: RevisionContent | null; diff: RevisionDiff | null }>({ preview: null, diff: null });
  const [historyBusyRevisionId, setHistoryBusyRevisionId] = useState<string | null>(null);
  const flushes = useRef(new Set<() => Promise<void> | null>());
  // Raised by every store from outside the load: a load started before it brings older data and is dropped.
  const storeGeneration = useRef(0);

  const store = useCallback((next: MeetingDetail | null) => {
    detailRef.current = next;
    setDetail(next);
  }, []);
  const setShownPreview = (preview: RevisionContent | null) => {
    shownView.current = { preview, diff: preview ? null : shownView.current.diff };
    setHistoryPreview(preview);
    if (preview) setHistoryDiff(null);
  };
  const setShownDiff = (diff: RevisionDiff | null) => {
    shownView.current = { diff, preview: diff ? null : shownView.current.preview };
    setHistoryDiff(diff);
    if (diff) setHistoryPreview(null);
  };
  const clearViews = () => {
    shownView.current = { preview: null, diff: null };
    setHistoryPreview(null);
    setHistoryDiff(null);
  };
  const resetDirty = () => {
    dirtyRef.current = new Set();
    setDirty(dirtyRef.current);
  };
  const resetPaging = () => {
    pageStack.current = [];
    setStackSize(0);
    pageGeneration.current += 1;
    pageInFlight.current = false;
    setPageLoading(false);
    setPageError("");
  };

  // Everything page-local starts over when another meeting is shown.
  useEffect(() => {
    setSelected(new Set());
    resetDirty();
    resetPaging();
    chains.current = new Map();
    materializing.current = false;
    materializeGeneration.current += 1;
    setMaterializeBusy(false);
    setMaterializeError("");
    historyOpened.current = false;
    setHistoryItems([]);
    setHistoryNextCursor(null);
    setHistoryLoading(false);
    setHistoryError("");
    clearViews();
    setHistoryBusyRevisionId(null);
  }, [selectedMeetingId]);

  // The detail, loaded again whenever its inputs change; an answer for older inputs is dropped.
  useEffect(() => {
    if (selectedMeetingId === null) {
      store(null);
      setDetailState("idle");
      return;
    }
    store(null);
    setDetailState("loading");
    if (!sessionReady || runtimeInstanceId === null) return;
    let current = true;
    const stores = storeGeneration.current;
    localApiRequest(meetingPath(selectedMeetingId)).then(
      (answer) => {
        if (!current || stores !== storeGeneration.current) return;
        if (!passesTemplateCheck(answer) || !isRecord(answer.meeting) || answer.meeting.meeting_id !== selectedMeetingId) {
          inputRef.current.setGeneralError(TEMPLATE_CHECK_FAILED);
          setDetailState("error");
          return;
        }
        store(applyWindowRule(answer));
        setDetailState("ready");
        inputRef.current.adoptRecording(selectedMeetingId, answer.recording);
      },
      (failure: unknown) => {
        if (!current || stores !== storeGeneration.current) return;
        inputRef.current.setGeneralError(describeError(failure));
        setDetailState("error");
      },
    );
    return () => {
      current = false;
    };
  }, [selectedMeetingId, sessionReady, runtimeInstanceId, reload, store]);

  const storeDetail = useCallback(
    (answer: unknown) => {
      if (!passesTemplateCheck(answer) || answer.meeting.meeting_id !== inputRef.current.selectedMeetingId) return;
      storeGeneration.current += 1;
      store(applyWindowRule(answer));
      setDetailState("ready");
    },
    [store],
  );
  const shownDetail = useCallback(() => detailRef.current, []);
  const reloadDetail = useCallback(async () => {
    const meetingId = detailRef.current?.meeting.meeting_id;
    if (!meetingId) return;
    try {
      storeDetail(await localApiRequest(meetingPath(meetingId)));
    } catch (failure) {
      if (detailRef.current?.meeting.meeting_id === meetingId) inputRef.current.setGeneralError(describeError(failure));
    }
  }, [storeDetail]);

  // A change of the meeting record, then the list and the detail read again; the detail is kept only while that
  // meeting is still shown.
  const changeMeeting = useCallback(
    async (meetingId: string, change: () => Promise<unknown>) => {
      try {
        await change();
        await inputRef.current.loadMeetingList(true);
        const answer = await localApiRequest(meetingPath(meetingId));
        if (!passesTemplateCheck(answer)) throw new Error(TEMPLATE_CHECK_FAILED);
        if (detailRef.current?.meeting.meeting_id === meetingId) store(applyWindowRule(answer));
        return true;
      } catch (failure) {
        inputRef.current.setGeneralError(describeError(failure));
        return false;
      }
    },
    [store],
  );

  const updateMeetingProjects = useCallback(
    async (meetingId: string, ids: readonly string[], recordVersion: number) => {
      const { setGeneralError } = inputRef.current;
      if (ids.length > 20) {
        setGeneralError(PROJECT_LIMIT_TEXT);
        return false;
      }
      setGeneralError("");
      const unique = [...new Set(ids)];
      return changeMeeting(meetingId, () =>
        localApiRequest(`${meetingPath(meetingId)}/projects`, {
          method: "PUT",
          body: JSON.stringify({ expected_version: recordVersion, project_ids: unique, operation_id: newUuidV7() }),
        }),
      );
    },
    [changeMeeting],
  );

  const quarantineMeetingAudio = useCallback(
    async (meetingId: string, recordVersion: number) => {
      inputRef.current.setGeneralError("");
      inputRef.current.setNotice("");
      const done = await changeMeeting(meetingId, () =>
        localApiRequest(`${meetingPath(meetingId)}/audio-retention/quarantine`, post({ expected_version: recordVersion, operation_id: newUuidV7(), confirmation: "REMOVE_MEETING_AUDIO_KEEP_TEXT" })),
      );
      if (done) inputRef.current.setNotice("録音原本だけを削除しました。文字起こしと議事録は残っています。");
      return done;
    },
    [changeMeeting],
  );

  // --- paging

  const loadPage = useCallback(
    async (after: number, mode: "append" | "replace"): Promise<boolean> => {
      const shown = detailRef.current;
      if (!shown?.revision_id || pageInFlight.current) return false;
      if (dirtyRef.current.size > 0) {
        setPageError(EDIT_TEXTS.pageUnsaved);
        return false;
      }
      const generation = ++pageGeneration.current;
      pageInFlight.current = true;
      setPageLoading(true);
      setPageError("");
      const meetingId = shown.meeting.meeting_id;
      const revisionId = shown.revision_id;
      const current = () => generation === pageGeneration.current && detailRef.current?.meeting.meeting_id === meetingId && detailRef.current?.revision_id === revisionId;
      try {
        const answer = await localApiRequest(`${meetingPath(meetingId)}/transcript-revisions/${encodeURIComponent(revisionId)}?after_sequence=${after}&limit=200`);
        const page = checkTranscriptPage(answer, after, meetingId, revisionId);
        if (!page) throw new Error(PAGE_CHECK_FAILED);
        if (!current()) return false;
        store(mergePage(detailRef.current!, page, after, mode));
        setSelected(new Set());
        return page.segments.length > 0;
      } catch (failure) {
        if (current()) setPageError(describeError(failure));
        return false;
      } finally {
        if (generation === pageGeneration.current) {
          pageInFlight.current = false;
          setPageLoading(false);
        }
      }
    },
    [store],
  );

  const onLoadNextSegmentPage = useCallback(async () => {
    const shown = detailRef.current;
    const next = shown?.transcript_next_after_sequence;
    if (!shown || typeof next !== "number") return false;
    const start = startOf(shown);
    const loaded = await loadPage(next, "append");
    if (loaded) {
      pageStack.current = [...pageStack.current, start].slice(-HISTORY_STACK_LIMIT);
      setStackSize(pageStack.current.length);
    }
    return loaded;
  }, [loadPage]);

  const onLoadPreviousSegmentPage = useCallback(async () => {
    const top = pageStack.current.at(-1);
    if (top === undefined) return false;
    const loaded = await loadPage(top, "replace");
    if (loaded) {
      pageStack.current = pageStack.current.slice(0, -1);
      setStackSize(pageStack.current.length);
    }
    return loaded;
  }, [loadPage]);

  // --- autosave

  const onAutosave = useCallback(
    (sequence: number, text: string, target: SaveTarget): Promise<void> => {
      const shown = detailRef.current;
      const refuse = (message: string) => Promise.reject(new Error(message));
      if (!shown || target.meeting_id !== shown.meeting.meeting_id) return refuse(EDIT_TEXTS.meetingGone);
      if (!isEditableDetail(shown)) return refuse(EDIT_TEXTS.notEditable);
      if (target.revision_id !== shown.revision_id) return refuse(EDIT_TEXTS.revisionGone);
      const segment = shown.segments.find((entry) => entry.sequence === sequence);
      if (!segment) return refuse(EDIT_TEXTS.notInLatest);
      if (segment.segment_id !== target.segment_id) return refuse(EDIT_TEXTS.segmentReplaced);
      const meetingId = shown.meeting.meeting_id;
      const revisionId = shown.revision_id!;
      const segmentId = segment.segment_id;
      const key = `${meetingId}:${revisionId}:${segmentId}`;
      const run = async () => {
        const now = detailRef.current;
        if (!now || now.meeting.meeting_id !== meetingId || now.revision_id !== revisionId) throw new Error(EDIT_TEXTS.changedWhileQueued);
        const inTurn = now.segments.find((entry) => entry.sequence === sequence);
        if (!inTurn) throw new Error(EDIT_TEXTS.notInLatest);
        if (inTurn.segment_id !== segmentId) throw new Error(EDIT_TEXTS.layoutChanged);
        if (currentText(inTurn) === text) return;
        const version = editVersionOf(inTurn);
        let answer: unknown;
        try {
          answer = await localApiRequest(`${meetingPath(meetingId)}/segments/${encodeURIComponent(segmentId)}/draft`, {
            method: "PUT",
            body: JSON.stringify({ expected_revision_id: revisionId, expected_edit_version: version, after_text: text, change_reason: CHANGE_REASONS.autosave }),
          });
        } catch (failure) {
          throw new Error(describeError(failure));
        }
        if (
          !isRecord(answer) ||
          answer.meeting_id !== meetingId ||
          answer.base_revision_id !== revisionId ||
          answer.segment_id !== segmentId ||
          answer.edit_version !== version + 1 ||
          answer.effective_text !== text.trim() ||
          answer.draft !== true
        )
          throw new Error(EDIT_TEXTS.answerUnsafe);
        const after = detailRef.current;
        if (!after || after.meeting.meeting_id !== meetingId || after.revision_id !== revisionId) throw new Error(EDIT_TEXTS.changedWhileSaving);
        const still = after.segments.find((entry) => entry.segment_id === segmentId);
        if (!still || editVersionOf(still) !== version) throw new Error(EDIT_TEXTS.versionMoved);
        store({
          ...after,
          draft_status: "pending",
          draft_pending_count: pendingOf(after) + (still.draft ? 0 : 1),
          minutes_status: "review_required_stale",
          exports_blocked_reason: "draft_pending",
          segments: after.segments.map((entry) =>
            entry.segment_id === segmentId
              ? {
                  ...entry,
                  text: answer.effective_text as string,
                  effective_text: answer.effective_text as string,
                  edit_version: answer.edit_version as number,
                  draft: true,
                  draft_saved_at: typeof answer.saved_at === "string" ? answer.saved_at : null,
                  review_required: true,
                }
              : entry,
          ),
        });
        setMaterializeError("");
        inputRef.current.setGeneralError("");
      };
      const previous = chains.current.get(key) ?? Promise.resolve();
      const mine = previous.then(run, run);
      const settled = mine.then(
        () => undefined,
        () => undefined,
      );
      const table = chains.current;
      table.set(key, settled);
      void settled.then(() => {
        if (table.get(key) === settled) table.delete(key);
      });
      return mine;
    },
    [store],
  );

  const onDraftFlushFailed = useCallback((report: FlushFailure) => {
    inputRef.current.setGeneralError((current) => (current.includes(report.message) ? current : current ? `${current} ${report.message}` : report.message));
  }, []);

  const onDirtyChange = useCallback((segmentId: string, isDirty: boolean) => {
    const now = dirtyRef.current;
    if (now.has(segmentId) === isDirty) return;
    const next = new Set(now);
    if (isDirty) next.add(segmentId);
    else next.delete(segmentId);
    dirtyRef.current = next;
    setDirty(next);
  }, []);

  const onToggleSelected = useCallback((sequence: number, on: boolean) => {
    setSelected((current) => {
      if (current.has(sequence) === on) return current;
      const next = new Set(current);
      if (on) next.add(sequence);
      else next.delete(sequence);
      return next;
    });
  }, []);

  // --- history reads

  const loadHistory = useCallback(async (cursor: string | null) => {
    const meetingId = detailRef.current?.meeting.meeting_id;
    if (!meetingId) return;
    historyOpened.current = true;
    setHistoryLoading(true);
    setHistoryError("");
    try {
      const answer = await localApiRequest(`${meetingPath(meetingId)}/transcript-revisions?limit=100${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ""}`);
      if (detailRef.current?.meeting.meeting_id !== meetingId) return;
      const items = isRecord(answer) && Array.isArray(answer.items) ? (answer.items as RevisionEntry[]) : [];
      setHistoryItems((current) => {
        if (!cursor) return items;
        const listed = new Set(current.map((item) => item.revision_id));
        return [...current, ...items.filter((item) => !listed.has(item.revision_id))];
      });
      setHistoryNextCursor(isRecord(answer) && typeof answer.next_cursor === "string" ? answer.next_cursor : null);
    } catch (failure) {
      if (detailRef.current?.meeting.meeting_id === meetingId) setHistoryError(describeError(failure));
    } finally {
      if (detailRef.current?.meeting.meeting_id === meetingId) setHistoryLoading(false);
    }
  }, []);
  const nextCursorRef = useRef<string | null>(null);
  nextCursorRef.current = historyNextCursor;

  // The history actions' common gate: nothing without a shown revision; with pending drafts the panel says why.
  const historyOpen = (): boolean => {
    const shown = detailRef.current;
    if (!shown?.revision_id) return false;
    const pending = pendingOf(shown);
    if (pending > 0) setHistoryError(pendingDraftsText(pending));
    return pending === 0;
  };

  const onPreviewRevision = useCallback(async (revisionId: string, afterSequence = -1) => {
    if (!historyOpen()) return;
    const meetingId = detailRef.current!.meeting.meeting_id;
    setHistoryBusyRevisionId(revisionId);
    setHistoryError("");
    try {
      const answer = (await localApiRequest(`${meetingPath(meetingId)}/transcript-revisions/${encodeURIComponent(revisionId)}?limit=500&after_sequence=${afterSequence}`)) as RevisionContent;
      if (detailRef.current?.meeting.meeting_id !== meetingId) return;
      const before = shownView.current.preview;
      if (afterSequence === -1 || !before || before.revision_id !== revisionId) setShownPreview(answer);
      else {
        const shownIds = new Set(before.segments.map((segment) => segment.segment_id));
        setShownPreview({ ...answer, segments: [...before.segments, ...answer.segments.filter((segment) => !shownIds.has(segment.segment_id))] });
      }
    } catch (failure) {
      setHistoryError(describeError(failure));
    } finally {
      setHistoryBusyRevisionId(null);
    }
  }, []);

  const onShowDiff = useCallback(async (revisionId: string, offset = 0) => {
    if (!historyOpen()) return;
    const shown = detailRef.current!;
    const meetingId = shown.meeting.meeting_id;
    const to = shown.revision_id!;
    setHistoryBusyRevisionId(revisionId);
    setHistoryError("");
    try {
      const answer = (await localApiRequest(
        `${meetingPath(meetingId)}/transcript-revisions/diff?from_revision_id=${encodeURIComponent(revisionId)}&to_revision_id=${encodeURIComponent(to)}&limit=500&offset=${offset}`,
      )) as RevisionDiff;
      if (detailRef.current?.revision_id !== to) return;
      const before = shownView.current.diff;
      if (offset === 0 || !before || before.from_revision_id !== revisionId || before.to_revision_id !== to) setShownDiff(answer);
      else {
        const shownSequences = new Set(before.changes.map((change) => change.sequence));
        setShownDiff({ ...answer, changes: [...before.changes, ...answer.changes.filter((change) => !shownSequences.has(change.sequence))] });
      }
    } catch (failure) {
      setHistoryError(describeError(failure));
    } finally {
      setHistoryBusyRevisionId(null);
    }
  }, []);

  // --- revision changes

  const applyRevisionChange = useCallback(
    (change: (detail: MeetingDetail) => Promise<unknown>, notice: string, options: RevisionChangeOptions): Promise<void> => {
      const run = async () => {
        const shown = detailRef.current;
        if (!shown || !isEditableDetail(shown)) throw new Error(EDIT_TEXTS.notEditable);
        const pending = pendingOf(shown);
        if (pending > 0) throw new Error(pendingDraftsText(pending));
        const next = await change(shown);
        if (next === shown) return;
        const now = detailRef.current;
        if (!now || now.meeting.meeting_id !== shown.meeting.meeting_id) return;
        if (now.revision_id !== shown.revision_id) {
          inputRef.current.setGeneralError(EDIT_TEXTS.raceLost);
          throw new Error(EDIT_TEXTS.revisionMoved);
        }
        if (
          !passesTemplateCheck(next) ||
          next.meeting.meeting_id !== shown.meeting.meeting_id ||
          typeof next.revision_id !== "string" ||
          next.revision_id === "" ||
          !["verified", "human"].includes(revisionKindOf(next))
        )
          throw new Error(EDIT_TEXTS.changeUnsafe);
        store(applyWindowRule(next, options.resetPage ? -1 : startOf(now)));
        inputRef.current.replaceMeeting(next.meeting);
        clearViews();
        if (options.clearSelection) setSelected(new Set());
        if (options.resetPage) {
          resetDirty();
          resetPaging();
        }
        inputRef.current.setNotice(notice);
        inputRef.current.setGeneralError("");
        if (historyOpened.current) void loadHistory(null);
      };
      const mine = revisionChain.current.then(run, run);
      revisionChain.current = mine.catch(() => undefined);
      return mine;
    },
    [loadHistory, store],
  );

  const segmentAt = (detail: MeetingDetail, sequence: number): TranscriptSegment => {
    const segment = detail.segments.find((entry) => entry.sequence === sequence);
    if (!segment) throw new Error(EDIT_TEXTS.notInLatest);
    return segment;
  };

  // A preview reads only: it needs a revision and no pending drafts, and runs outside the change chain.
  const previewGate = (): MeetingDetail => {
    const shown = detailRef.current;
    if (!shown?.revision_id) throw new Error(EDIT_TEXTS.noRevision);
    const pending = pendingOf(shown);
    if (pending > 0) throw new Error(pendingDraftsText(pending));
    return shown;
  };

  const selectedIds = (detail: MeetingDetail, scope: string): string[] =>
    scope === "selected" ? detail.segments.filter((segment) => selectedRef.current.has(segment.sequence)).map((segment) => segment.segment_id) : [];
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const onPreviewSpeaker = useCallback(async (sequence: number, scope: string, speakerIds: string[]) => {
    const shown = previewGate();
    const anchor = segmentAt(shown, sequence);
    const answer = await localApiRequest(
      `${meetingPath(shown.meeting.meeting_id)}/transcript/speakers/preview`,
      post({ expected_revision_id: shown.revision_id, anchor_segment_id: anchor.segment_id, scope, selected_segment_ids: selectedIds(shown, scope), speaker_ids: speakerIds }),
    );
    return answer as SpeakerPreview;
  }, []);

  const onApplySpeaker = useCallback(
    (sequence: number, preview: SpeakerPreview) =>
      applyRevisionChange(
        async (shown) => {
          if (shown.revision_id !== preview.revision_id) throw new Error(EDIT_TEXTS.previewMoved);
          const anchor = segmentAt(shown, sequence);
          return localApiRequest(
            `${meetingPath(shown.meeting.meeting_id)}/transcript/speakers/apply`,
            post({
              expected_revision_id: shown.revision_id,
              anchor_segment_id: anchor.segment_id,
              scope: preview.scope,
              selected_segment_ids: selectedIds(shown, preview.scope),
              speaker_ids: preview.speaker_ids,
              preview_fingerprint: preview.preview_fingerprint,
              confirmed_with_audio: false,
              change_reason: CHANGE_REASONS.speaker,
            }),
          );
        },
        CHANGE_NOTICES.speaker,
        { clearSelection: true, resetPage: false },
      ),
    [applyRevisionChange],
  );

  const onAdjustTiming = useCallback(
    (sequence: number, startUs: number, endUs: number) =>
      applyRevisionChange(
        (shown) =>
          localApiRequest(
            `${meetingPath(shown.meeting.meeting_id)}/segments/${encodeURIComponent(segmentAt(shown, sequence).segment_id)}/timing`,
            post({ expected_revision_id: shown.revision_id, start_us: startUs, end_us: endUs, change_reason: CHANGE_REASONS.timing }),
          ),
        CHANGE_NOTICES.timing,
        { clearSelection: false, resetPage: false },
      ),
    [applyRevisionChange],
  );

  const onSplit = useCallback(
    (sequence: number, splitAtUs: number, leftText: string, rightText: string) =>
      applyRevisionChange(
        (shown) =>
          localApiRequest(
            `${meetingPath(shown.meeting.meeting_id)}/segments/${encodeURIComponent(segmentAt(shown, sequence).segment_id)}/split`,
            post({ expected_revision_id: shown.revision_id, split_at_us: splitAtUs, left_text: leftText, right_text: rightText, confirmed_with_audio: false, change_reason: CHANGE_REASONS.split }),
          ),
        CHANGE_NOTICES.split,
        { clearSelection: true, resetPage: true },
      ),
    [applyRevisionChange],
  );

  const onMergeNext = useCallback(
    (sequence: number, mergedText: string) =>
      applyRevisionChange(
        (shown) => {
          const first = segmentAt(shown, sequence);
          const second = segmentAt(shown, sequence + 1);
          return localApiRequest(
            `${meetingPath(shown.meeting.meeting_id)}/transcript/merge`,
            post({ expected_revision_id: shown.revision_id, segment_ids: [first.segment_id, second.segment_id], merged_text: mergedText, confirmed_with_audio: false, change_reason: CHANGE_REASONS.merge }),
          );
        },
        CHANGE_NOTICES.merge,
        { clearSelection: true, resetPage: true },
      ),
    [applyRevisionChange],
  );

  const onPreviewSearchReplace = useCallback(async (request: SearchRequest) => {
    const shown = previewGate();
    const answer = await localApiRequest(`${meetingPath(shown.meeting.meeting_id)}/transcript/search-replace/preview`, post({ expected_revision_id: shown.revision_id, ...request }));
    return answer as SearchPreview;
  }, []);

  const onApplySearchReplace = useCallback(
    (request: SearchRequest, preview: SearchPreview) =>
      applyRevisionChange(
        (shown) => {
          if (shown.revision_id !== preview.revision_id) throw new Error(EDIT_TEXTS.previewMoved);
          return localApiRequest(
            `${meetingPath(shown.meeting.meeting_id)}/transcript/search-replace/apply`,
            post({ expected_revision_id: shown.revision_id, query: request.query, replacement: request.replacement, case_sensitive: request.case_sensitive, preview_fingerprint: preview.preview_fingerprint, change_reason: CHANGE_REASONS.replace }),
          );
        },
        CHANGE_NOTICES.replace,
        { clearSelection: true, resetPage: false },
      ),
    [applyRevisionChange],
  );

  const onRestoreRevision = useCallback(
    async (revisionId: string) => {
      if (!historyOpen()) return;
      const { preview, diff } = shownView.current;
      if (preview?.revision_id !== revisionId && diff?.from_revision_id !== revisionId) {
        setHistoryError(EDIT_TEXTS.restoreUnchecked);
        return;
      }
      setHistoryBusyRevisionId(revisionId);
      try {
        await applyRevisionChange(
          (shown) => localApiRequest(`${meetingPath(shown.meeting.meeting_id)}/transcript-revisions/${encodeURIComponent(revisionId)}/restore`, post({ expected_revision_id: shown.revision_id, change_reason: CHANGE_REASONS.restore })),
          CHANGE_NOTICES.restore,
          { clearSelection: true, resetPage: true },
        );
      } catch (failure) {
        setHistoryError(describeError(failure));
      } finally {
        setHistoryBusyRevisionId(null);
      }
    },
    [applyRevisionChange],
  );

  // --- save as a revision

  const onMaterializeDrafts = useCallback(async () => {
    const shown = detailRef.current;
    if (materializing.current || !shown?.revision_id || pendingOf(shown) < 1) return;
    if (dirtyRef.current.size > 0) {
      setMaterializeError(EDIT_TEXTS.unsentInput);
      return;
    }
    materializing.current = true;
    setMaterializeBusy(true);
    const generation = ++materializeGeneration.current;
    setMaterializeError("");
    const meetingId = shown.meeting.meeting_id;
    const revisionId = shown.revision_id;
    const current = () => generation === materializeGeneration.current;
    try {
      const answer = await localApiRequest(`${meetingPath(meetingId)}/transcript/drafts/materialize`, post({ expected_revision_id: revisionId, change_reason: CHANGE_REASONS.materialize }));
      const now = detailRef.current;
      if (!current() || now?.meeting.meeting_id !== meetingId || now.revision_id !== revisionId) throw new Error(EDIT_TEXTS.materializeMoved);
      if (
        !passesTemplateCheck(answer) ||
        answer.meeting.meeting_id !== meetingId ||
        typeof answer.revision_id !== "string" ||
        answer.revision_id === "" ||
        answer.revision_id === revisionId ||
        revisionKindOf(answer) !== "human" ||
        pendingOf(answer) !== 0
      )
        throw new Error(EDIT_TEXTS.materializeUnsafe);
      store(applyWindowRule(answer, -1));
      inputRef.current.replaceMeeting(answer.meeting);
      setSelected(new Set());
      resetDirty();
      resetPaging();
      clearViews();
      inputRef.current.setNotice(EDIT_TEXTS.materialized);
      inputRef.current.setGeneralError("");
      if (historyOpened.current) void loadHistory(null);
    } catch (failure) {
      if (current() && detailRef.current?.meeting.meeting_id === meetingId) setMaterializeError(describeError(failure));
    } finally {
      if (current()) {
        materializing.current = false;
        setMaterializeBusy(false);
      }
    }
  }, [loadHistory, store]);

  const registerFlush = useCallback((flush: () => Promise<void> | null) => {
    flushes.current.add(flush);
    return () => {
      flushes.current.delete(flush);
    };
  }, []);

  // Keys typed just before the close reach the page after it: the web view hands them over one at a time, and
  // the close overtakes those still queued. Each round flushes what arrived meanwhile; once an editor had input,
  // the typing must also have been quiet for a moment before the exit, all within the limit.
  const flushBeforeExit = useCallback(async (limit: number) => {
    const timers: Array<ReturnType<typeof setTimeout>> = [];
    const after = (ms: number) => new Promise<void>((resolve) => timers.push(setTimeout(resolve, ms)));
    let spent = false;
    const limitPassed = after(limit).then(() => {
      spent = true;
    });
    let flushed = false;
    let quietChecked = false;
    while (!spent) {
      const started = [...flushes.current].map((flush) => flush()).filter((promise): promise is Promise<void> => promise !== null);
      const waiting = [...started, ...chains.current.values()];
      if (waiting.length === 0) {
        if (!flushed || quietChecked) break;
        quietChecked = true;
        await Promise.race([after(EXIT_TYPING_QUIET_MS), limitPassed]);
        continue;
      }
      flushed = true;
      quietChecked = false;
      await Promise.race([Promise.allSettled(waiting), limitPassed]);
    }
    for (const timer of timers) clearTimeout(timer);
    return flushed;
  }, []);

  const editable = isEditableDetail(detail);
  const previewRevisionId = historyPreview?.revision_id;
  const editor = useMemo<TranscriptEditor>(
    () => ({
      editable,
      meetingId: detail?.meeting.meeting_id ?? null,
      revisionId: detail?.revision_id ?? null,
      selectedSequences: selected,
      segmentPageLoading: pageLoading,
      segmentPageError: pageError,
      hasNextSegmentPage: typeof detail?.transcript_next_after_sequence === "number",
      hasPreviousSegmentPage: stackSize > 0,
      dirtySegmentCount: dirty.size,
      draftPendingCount: pendingOf(detail),
      draftStatus: typeof detail?.draft_status === "string" ? detail.draft_status : pendingOf(detail) > 0 ? "pending" : "materialized",
      materializeBusy,
      materializeError,
      historyItems,
      historyNextCursor,
      historyLoading,
      historyError,
      historyDiff,
      historyPreview,
      historyBusyRevisionId,
      onToggleSelected,
      onDirtyChange,
      onLoadNextSegmentPage,
      onLoadPreviousSegmentPage,
      onMaterializeDrafts,
      onAutosave,
      onDraftFlushFailed,
      onPreviewSpeaker,
      onApplySpeaker,
      onSplit,
      onMergeNext,
      onAdjustTiming,
      onPreviewSearchReplace,
      onApplySearchReplace,
      onLoadHistory: () => loadHistory(null),
      onLoadMoreHistory: () => (nextCursorRef.current ? loadHistory(nextCursorRef.current) : Promise.resolve()),
      onShowDiff,
      onPreviewRevision,
      onRestoreRevision,
      onLoadMoreRevision: () => {
        const view = shownView.current.preview;
        return view && view.next_after_sequence !== null ? onPreviewRevision(view.revision_id, view.next_after_sequence) : Promise.resolve();
      },
      onLoadMoreDiff: () => {
        const view = shownView.current.diff;
        return view && view.next_offset !== null ? onShowDiff(view.from_revision_id, view.next_offset) : Promise.resolve();
      },
      registerFlush,
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [detail, editable, selected, pageLoading, pageError, stackSize, dirty, materializeBusy, materializeError, historyItems, historyNextCursor, historyLoading, historyError, historyDiff, previewRevisionId, historyPreview, historyBusyRevisionId],
  );

  const loadPageAfter = useCallback((after: number) => loadPage(after, "replace"), [loadPage]);
  const showNotice = useCallback((text: string) => inputRef.current.setNotice(text), []);
  return { detail, detailState, editor, updateMeetingProjects, quarantineMeetingAudio, flushBeforeExit, loadPageAfter, showNotice, shownDetail, storeDetail, reloadDetail };
}
