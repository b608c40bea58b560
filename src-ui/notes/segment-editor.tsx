// One segment's text editor: saves typed text as a draft 800 ms after the last keystroke or when the field is
// left, retries 500 ms after a save that newer typing overtook, and flushes whatever is unsaved when it is given
// another segment or removed. A failure never drops the typed text.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { cutToCharacters } from "../foundation";
import { describeEditError } from "./edit-errors";
import type { FlushFailure, SaveOrigin, SaveTarget, TranscriptEditor } from "./note-workspace";
import { EDIT_TEXTS } from "./texts";
import type { TranscriptSegment } from "./transcript-window";

export const DEBOUNCE_MS = 800;
export const RETRY_MS = 500;
export const TEXT_LIMIT = 20_000;

export type SaveState = "idle" | "pending" | "saving" | "saved" | "error";

const STATUS_TEXTS: Record<Exclude<SaveState, "error" | "idle">, string> = {
  pending: "自動保存を待機中",
  saving: "この端末へ下書きを保存中…",
  saved: "この端末へ下書き保存済み（版は未確定）",
};

const textOf = (segment: TranscriptSegment) => (typeof segment.effective_text === "string" ? segment.effective_text : segment.text);

function targetOf(segment: TranscriptSegment, meetingId: string | null, revisionId: string | null): Omit<SaveTarget, "origin"> {
  return { meeting_id: meetingId, revision_id: revisionId, segment_id: segment.segment_id, sequence: segment.sequence, edit_version: segment.edit_version };
}

export function flushFailureMessage(target: Pick<SaveTarget, "sequence">, text: string, reason: string): string {
  const shown = Array.from(text).length > 120 ? cutToCharacters(text, 120) + "…" : text;
  return `区間${target.sequence ?? ""}の下書きを保存できませんでした（${reason}）入力内容:「${shown}」`;
}

type EditorOperations = Pick<TranscriptEditor, "onAutosave" | "onDirtyChange" | "onDraftFlushFailed" | "registerFlush">;

export function SegmentEditor({
  segment,
  editable,
  meetingId,
  revisionId,
  operations,
}: {
  segment: TranscriptSegment;
  editable: boolean;
  meetingId: string | null;
  revisionId: string | null;
  operations: EditorOperations;
}) {
  const fieldId = useId();
  const [shown, setShown] = useState(() => textOf(segment));
  const [state, setState] = useState<SaveState>("idle");
  const [message, setMessage] = useState("");
  const [flushMessage, setFlushMessage] = useState("");
  const latest = useRef(textOf(segment));
  const baseline = useRef(textOf(segment));
  const inFlight = useRef<string | null>(null);
  const target = useRef(targetOf(segment, meetingId, revisionId));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  const stateRef = useRef<SaveState>("idle");
  const shownSegment = useRef(segment.segment_id);
  const editableRef = useRef(editable);
  editableRef.current = editable;
  const ops = useRef(operations);
  ops.current = operations;

  const changeState = (next: SaveState, text = "") => {
    stateRef.current = next;
    if (!mounted.current) return;
    setState(next);
    setMessage(text);
  };
  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const reportFlushFailure = useCallback((saveTarget: SaveTarget, text: string, failure: unknown) => {
    const reason = describeEditError(failure, EDIT_TEXTS.flushFailed);
    const report: FlushFailure = { target: saveTarget, text, message: flushFailureMessage(saveTarget, text, reason), reason };
    if (mounted.current) setFlushMessage(report.message);
    try {
      ops.current.onDraftFlushFailed(report);
    } catch {
      // the report is shown here already
    }
  }, []);

  const save = useCallback(async (text: string, origin: SaveOrigin): Promise<void> => {
    if (text.trim() === "") {
      changeState("error", EDIT_TEXTS.emptySegment);
      return;
    }
    if (!editableRef.current) return;
    const id = target.current.segment_id ?? "";
    if (text === baseline.current) {
      changeState("saved");
      ops.current.onDirtyChange(id, false);
      return;
    }
    changeState("saving");
    inFlight.current = text;
    const saveTarget: SaveTarget = { ...target.current, origin };
    try {
      await ops.current.onAutosave(saveTarget.sequence ?? -1, text, saveTarget);
      if (!mounted.current || shownSegment.current !== id) return;
      baseline.current = text;
      if (latest.current === text) {
        changeState("saved");
        ops.current.onDirtyChange(id, false);
      } else {
        changeState("pending");
        cancelTimer();
        timer.current = setTimeout(() => {
          timer.current = null;
          void save(latest.current, "retry");
        }, RETRY_MS);
      }
    } catch (failure) {
      if (mounted.current && shownSegment.current === id) changeState("error", describeEditError(failure, EDIT_TEXTS.autosaveFailed));
      else reportFlushFailure(saveTarget, text, failure);
    } finally {
      if (inFlight.current === text) inFlight.current = null;
    }
  }, [reportFlushFailure]);

  // Sends the text with the given target unless there is nothing new to send; the promise of the save, or null.
  const flush = useCallback((saveTarget: SaveTarget, text: string): Promise<void> | null => {
    if (!editableRef.current || text === baseline.current || text === inFlight.current) return null;
    if (text.trim() === "") {
      reportFlushFailure(saveTarget, text, new Error(EDIT_TEXTS.emptySegment));
      return null;
    }
    return ops.current.onAutosave(saveTarget.sequence ?? -1, text, saveTarget).catch((failure: unknown) => reportFlushFailure(saveTarget, text, failure));
  }, [reportFlushFailure]);

  // A new record of the same segment refreshes the editor only when nothing typed is unsaved; another segment
  // first flushes what was typed for the old one.
  useEffect(() => {
    const text = textOf(segment);
    if (segment.segment_id === shownSegment.current) {
      if (latest.current === baseline.current) {
        target.current = targetOf(segment, meetingId, revisionId);
        // The record of this editor's own save keeps its "saved" line; a text changed elsewhere starts over.
        if (text !== latest.current) {
          latest.current = text;
          setShown(text);
          changeState("idle");
          if (mounted.current) setFlushMessage("");
        }
      }
      baseline.current = text;
      return;
    }
    cancelTimer();
    const oldId = shownSegment.current;
    void flush({ ...target.current, origin: "segment_change" }, latest.current);
    ops.current.onDirtyChange(oldId, false);
    shownSegment.current = segment.segment_id;
    target.current = targetOf(segment, meetingId, revisionId);
    baseline.current = text;
    latest.current = text;
    inFlight.current = null;
    setShown(text);
    changeState("idle");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [segment, meetingId, revisionId]);

  useEffect(() => {
    mounted.current = true;
    // The close asks again while keys still arrive; a text already sent for it is not sent twice.
    let sentForExit: string | null = null;
    const unregister = ops.current.registerFlush(() => {
      if (stateRef.current === "error" || latest.current === sentForExit) return null;
      cancelTimer();
      sentForExit = latest.current;
      return flush({ ...target.current, origin: "unmount" }, latest.current);
    });
    return () => {
      unregister();
      mounted.current = false;
      cancelTimer();
      void flush({ ...target.current, origin: "unmount" }, latest.current);
    };
  }, [flush]);

  // Leaving or reloading the page asks first while typed text is not safely saved.
  useEffect(() => {
    if (state !== "pending" && state !== "saving" && state !== "error") return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [state]);

  const onChange = (text: string) => {
    latest.current = text;
    setShown(text);
    changeState("pending");
    ops.current.onDirtyChange(segment.segment_id, text !== baseline.current);
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      void save(latest.current, "debounce");
    }, DEBOUNCE_MS);
  };

  const onBlur = () => {
    if (stateRef.current === "idle") return;
    cancelTimer();
    void save(latest.current, "blur");
  };

  const status =
    state === "error" ? message : state === "idle" ? (editable ? "編集すると自動保存されます" : "この版は編集できません") : STATUS_TEXTS[state];
  return (
    <div className="pv-segment-editor" data-save-state={state}>
      <textarea
        id={fieldId}
        name="発言本文"
        aria-label={`${segment.speaker_label}の発言本文`}
        value={shown}
        maxLength={TEXT_LIMIT}
        disabled={!editable}
        onChange={(event) => onChange(event.target.value)}
        onBlur={onBlur}
      />
      <p className="pv-segment-save-status" role="status" aria-live="polite">
        {status}
      </p>
      {flushMessage && <p role="alert">{flushMessage}</p>}
    </div>
  );
}
