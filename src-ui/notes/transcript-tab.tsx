// The transcript tab: the window of loaded segments shown 200 at a time (50 while editing), reading rows or the
// segment editors, the paging controls, the comment counts and the jump to a quoted segment.
import { useEffect, useMemo, useRef, useState } from "react";
import { EmptyState, readLocalJson, type DisplaySettings } from "../foundation";
import { EditorTools } from "./editor-tools";
import { clockDuration, revisionKindOf, type MeetingDetail } from "./meeting-detail";
import type { TranscriptEditor } from "./note-workspace";
import { SegmentEditor } from "./segment-editor";
import { StructuralForms } from "./structural-forms";
import { checkCommentCounts, EDIT_WINDOW, needsReview, PAGE_SIZE, readingRows, type ReadingRow, type TranscriptSegment } from "./transcript-window";

export const QUOTE_REVISION_NOTICE = "引用元の文字起こし版が更新されています。現在版を表示していますが、旧版の発言位置へは移動していません。";
const DRAFTS_FIRST = "話者・区間・検索・版操作の前に、自動保存済み下書きを「版として保存」してください。";

export type JumpInput = { hash: string; meetingId: string; revisionId: string; ready: boolean };
export type JumpRequest = { key: string; otherRevision: boolean; segment: string; sequence: number; target: "transcript" | "audio"; startUs: number | null };

// What the fragment asks of the shown note, or null when it quotes nothing here.
export function quotedSegment({ hash, meetingId, revisionId, ready }: JumpInput): JumpRequest | null {
  if (!ready) return null;
  const params = new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
  const segment = params.get("segment");
  const target = params.get("target");
  const sequenceText = params.get("sequence");
  if (params.get("page") !== "note" || params.get("meeting") !== meetingId || !segment) return null;
  if (target !== "transcript" && target !== "audio") return null;
  const sequence = sequenceText !== null && /^\d+$/.test(sequenceText) ? Number(sequenceText) : NaN;
  if (!Number.isSafeInteger(sequence)) return null;
  const quoted = params.get("revision") ?? "current";
  const startText = params.get("start_us");
  const startUs = startText !== null && /^\d+$/.test(startText) && Number.isSafeInteger(Number(startText)) ? Number(startText) : null;
  return {
    key: [meetingId, revisionId, quoted, segment, target].join(":"),
    otherRevision: quoted !== "current" && quoted !== revisionId,
    segment,
    sequence,
    target,
    startUs,
  };
}

function focusCentre(element: HTMLElement | null): void {
  if (!element) return;
  if (element.tabIndex < 0 && !element.hasAttribute("tabindex")) element.setAttribute("tabindex", "-1");
  element.scrollIntoView?.({ behavior: "smooth", block: "center" });
  element.focus();
}

function Badges({ live, row, commentCount, onComments }: { live: boolean; row: Pick<ReadingRow, "diarized" | "overlap" | "needsReview">; commentCount: number; onComments: () => void }) {
  return (
    <span className="pv-segment-badges">
      {live && <span className="pv-badge">LIVE暫定</span>}
      {row.diarized && <span className="pv-badge">FINAL話者解析</span>}
      {row.overlap && <span className="pv-badge">同時発話</span>}
      {row.needsReview && <span className="pv-badge warn">要確認</span>}
      {commentCount > 0 && (
        <button type="button" className="pv-comment-link" aria-label={`この発言のコメント${commentCount}件をレビュータブで表示`} onClick={onComments}>
          コメント{commentCount}件
        </button>
      )}
    </span>
  );
}

function RowTime({ startUs, speaker, playable, onSeek }: { startUs: number; speaker: string; playable: boolean; onSeek: ((seconds: number) => void) | null }) {
  const valid = typeof startUs === "number" && Number.isFinite(startUs) && startUs >= 0;
  if (!valid) return <span className="pv-segment-time">時刻なし</span>;
  const time = clockDuration(startUs);
  if (playable && onSeek)
    return (
      <button type="button" className="pv-segment-time" aria-label={`${time}から再生（${speaker || "話者未確定"}）`} onClick={() => onSeek(startUs / 1_000_000)}>
        {time} 再生
      </button>
    );
  return <span className="pv-segment-time">{time}</span>;
}

export function TranscriptTab({
  detail,
  editor,
  settings,
  detailReady,
  audioPlayable = false,
  onSeek = null,
  onShowReview,
  onNotice,
  loadPageAfter,
}: {
  detail: MeetingDetail;
  editor: TranscriptEditor | null;
  settings: Pick<DisplaySettings, "showTranscript" | "transcriptLayout">;
  detailReady: boolean;
  audioPlayable?: boolean;
  onSeek?: ((seconds: number) => void) | null;
  onShowReview: () => void;
  onNotice: (text: string) => void;
  loadPageAfter: (after: number) => Promise<boolean>;
}) {
  const [editing, setEditing] = useState(false);
  // The shown part of the window is anchored at the sequence of its first segment (null: the window's start), so
  // that a next page which drops the oldest loaded segments still shows the segments that just arrived.
  const [anchor, setAnchor] = useState<number | null>(null);
  const [counts, setCounts] = useState<Record<string, number>>({});
  const segments = detail.segments;
  const meetingId = detail.meeting.meeting_id;
  const revisionId = detail.revision_id ?? null;
  const size = editing ? EDIT_WINDOW : PAGE_SIZE;
  const dirty = (editor?.dirtySegmentCount ?? 0) > 0;
  const loading = editor?.segmentPageLoading ?? false;
  const editable = editor?.editable ?? false;
  const live = revisionKindOf(detail) === "live";
  const paragraphs = settings.transcriptLayout === "paragraph" && !editing;

  useEffect(() => setAnchor(null), [revisionId, meetingId, editing]);
  useEffect(() => setEditing(false), [meetingId]);
  useEffect(() => {
    if (!editable) setEditing(false);
  }, [editable]);

  const offset = useMemo(() => (anchor === null ? 0 : Math.max(0, segments.findIndex((segment) => segment.sequence >= anchor))), [segments, anchor]);
  const shown = useMemo(() => segments.slice(offset, offset + size), [segments, offset, size]);
  const rows = useMemo(() => readingRows(shown, paragraphs), [shown, paragraphs]);
  const idList = useMemo(() => shown.slice(0, PAGE_SIZE).map((segment) => encodeURIComponent(segment.segment_id)).join(","), [shown]);

  // Counts only for the ids in view; a failed or late answer leaves them empty.
  useEffect(() => {
    setCounts({});
    if (idList === "" || !settings.showTranscript) return;
    let current = true;
    fetch(`/api/v1/meetings/${encodeURIComponent(meetingId)}/comments/counts?segment_ids=${idList}`, { credentials: "same-origin" })
      .then((response) => readLocalJson(response, "review_counts_failed"))
      .then(
        (answer) => {
          const checked = checkCommentCounts(answer);
          if (current && checked) setCounts(checked);
        },
        () => {},
      );
    return () => {
      current = false;
    };
  }, [meetingId, idList, settings.showTranscript]);

  // The jump to a quoted segment, once per key; a jump whose page load was overtaken may run again.
  const handled = useRef(new Set<string>());
  const inProgress = useRef<string | null>(null);
  const segmentsRef = useRef(segments);
  segmentsRef.current = segments;
  const shownRevision = useRef(revisionId);
  shownRevision.current = revisionId;
  useEffect(() => {
    if (!revisionId) return;
    const request = quotedSegment({ hash: window.location.hash, meetingId, revisionId, ready: detailReady });
    if (!request || handled.current.has(request.key) || inProgress.current === request.key) return;
    if (request.otherRevision) {
      handled.current.add(request.key);
      onNotice(QUOTE_REVISION_NOTICE);
      return;
    }
    inProgress.current = request.key;
    void (async () => {
      if (request.target === "transcript" && !segmentsRef.current.some((segment) => segment.segment_id === request.segment)) {
        await loadPageAfter(Math.max(-1, request.sequence - 1));
        if (shownRevision.current !== revisionId) {
          inProgress.current = null;
          return;
        }
      }
      // A page loaded just now may commit its rows a few frames later: the row is looked for again for up to
      // 30 frames before the panel takes the focus instead.
      const settle = (framesLeft: number) => {
        if (request.target === "audio") {
          const player = document.querySelector<HTMLAudioElement>("#meeting-audio audio");
          if (player && request.startUs !== null) player.currentTime = request.startUs / 1_000_000;
          document.querySelector("#meeting-audio")?.scrollIntoView?.({ behavior: "smooth", block: "center" });
          player?.focus();
        } else {
          const row =
            document.getElementById(`transcript-segment-${request.segment}`) ??
            [...document.querySelectorAll<HTMLElement>("[data-segment-ids]")].find((element) => (element.dataset.segmentIds ?? "").split(" ").includes(request.segment));
          if (!row && framesLeft > 0) {
            requestAnimationFrame(() => settle(framesLeft - 1));
            return;
          }
          focusCentre(row ?? document.getElementById("note-transcript"));
        }
        handled.current.add(request.key);
        inProgress.current = null;
      };
      requestAnimationFrame(() => settle(30));
    })();
  }, [meetingId, revisionId, detailReady, loadPageAfter, onNotice]);

  // The window's offset moves first; the loaded window moves only at its edges.
  const previous = async () => {
    if (!editor || dirty || loading) return;
    if (offset > 0) setAnchor(segments[Math.max(0, offset - size)]?.sequence ?? null);
    else if (await editor.onLoadPreviousSegmentPage()) setAnchor(null);
  };
  const next = async () => {
    if (!editor || dirty || loading) return;
    if (offset + size < segments.length) setAnchor(segments[offset + size]?.sequence ?? null);
    else {
      const last = segments.at(-1)?.sequence;
      if ((await editor.onLoadNextSegmentPage()) && last !== undefined) setAnchor(last + 1);
    }
  };

  if (!settings.showTranscript)
    return (
      <div id="note-transcript" role="tabpanel" aria-labelledby="note-tab-transcript">
        <EmptyState icon="note" title="文字起こしは非表示です" body="カスタマイズで文字起こしを表示すると、保存済みの発言を確認できます。" />
      </div>
    );

  const hasPrevious = offset > 0 || (editor?.hasPreviousSegmentPage ?? false);
  const hasNext = offset + size < segments.length || (editor?.hasNextSegmentPage ?? false);
  const countOf = (ids: readonly string[]) => ids.reduce((sum, id) => sum + (counts[id] ?? 0), 0);
  const structural = editable && (editor?.draftPendingCount ?? 0) === 0;
  const bySequence = new Map(segments.map((segment) => [segment.sequence, segment]));

  return (
    <div id="note-transcript" role="tabpanel" aria-labelledby="note-tab-transcript" className="pv-transcript">
      <header>
        <h2>文字起こし</h2>
        <span>{paragraphs ? `読み込み済み${segments.length}区間 · 表示中${rows.length}段落` : `読み込み済み${segments.length}件`}</span>
        {segments.length > 0 && (
          <button type="button" aria-pressed={editing} disabled={!editable || dirty} onClick={() => setEditing((value) => !value)}>
            {editing ? "閲覧に戻る" : "文字起こしを編集"}
          </button>
        )}
      </header>
      {segments.length === 0 ? (
        <EmptyState icon="note" title="文字起こしはありません" body="録音原音は保存済みです。ローカル文字起こしが完了すると表示されます。" />
      ) : editing && editor ? (
        <>
          <EditorTools detail={detail} editor={editor} />
          {shown.map((segment: TranscriptSegment, index) => {
            const row = readingRows([segment], false)[0]!;
            return (
              <section key={index} id={`transcript-segment-${segment.segment_id}`} data-segment-ids={segment.segment_id} className="pv-transcript-row editing" tabIndex={-1}>
                <RowTime startUs={segment.start_us} speaker={segment.speaker_label} playable={audioPlayable} onSeek={onSeek} />
                <strong>{segment.speaker_label || "話者未確定"}</strong>
                <Badges live={live} row={{ ...row, needsReview: needsReview(segment) }} commentCount={countOf([segment.segment_id])} onComments={onShowReview} />
                <span className="pv-confidence">{Math.round(segment.confidence * 100)}%</span>
                <SegmentEditor segment={segment} editable={editable} meetingId={editor.meetingId} revisionId={editor.revisionId} operations={editor} />
                {structural ? (
                  <StructuralForms key={segment.segment_id + ":" + (revisionId ?? "")} segment={segment} next={bySequence.get(segment.sequence + 1) ?? null} operations={editor} />
                ) : editable ? (
                  <p>{DRAFTS_FIRST}</p>
                ) : null}
              </section>
            );
          })}
        </>
      ) : (
        rows.map((row) => (
          <section key={row.ids[0]} id={`transcript-segment-${row.ids[0]}`} data-segment-ids={row.ids.join(" ")} className="pv-transcript-row" tabIndex={-1}>
            <RowTime startUs={row.start_us} speaker={row.speaker_label} playable={audioPlayable} onSeek={onSeek} />
            <strong>{row.speaker_label || "話者未確定"}</strong>
            <p>{row.text}</p>
            {paragraphs && row.ids.length > 1 && <span>{row.ids.length}区間</span>}
            <Badges live={live} row={row} commentCount={countOf(row.ids)} onComments={onShowReview} />
            <span className="pv-confidence">{Math.round(row.confidence * 100)}%</span>
          </section>
        ))
      )}
      {segments.length > 0 && (hasPrevious || hasNext) && (
        <nav aria-label="文字起こしページ" className="pv-transcript-paging">
          <button type="button" disabled={loading || dirty || !hasPrevious} onClick={() => void previous()}>
            前の{size}区間を表示
          </button>
          <span>
            {shown[0]?.sequence ?? 0}〜{shown.at(-1)?.sequence ?? 0}
          </span>
          <button type="button" disabled={loading || dirty || !hasNext} onClick={() => void next()}>
            {loading ? "次の区間を取得中…" : `さらに${size}区間を表示`}
          </button>
          {dirty && <p>未保存の入力があるため、保存完了までページ移動を止めています。</p>}
        </nav>
      )}
      {editor?.segmentPageError && <p role="alert">{editor.segmentPageError}</p>}
    </div>
  );
}

