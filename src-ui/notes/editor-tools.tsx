// The tools above the segment editors: the current revision, the draft summary with "版として保存", search and
// replace by preview, and the revision history with its content view, difference and restore.
import { useState, type FormEvent } from "react";
import { describeEditError } from "./edit-errors";
import { localeTime, type MeetingDetail } from "./meeting-detail";
import type { SearchPreview, SearchRequest, TranscriptEditor } from "./note-workspace";
import { secondsOf } from "./structural-forms";

const sha = (value: unknown) => (typeof value === "string" && value !== "" ? `SHA-256 ${value.slice(0, 12)}…` : null);

function Change({ before, after }: { before: string | null; after: string | null }) {
  return (
    <p className="pv-text-change">
      {before !== null && <del>{before}</del>}
      {after !== null && <ins>{after}</ins>}
    </p>
  );
}

function SearchReplace({ editor, locked }: { editor: TranscriptEditor; locked: boolean }) {
  const [query, setQuery] = useState("");
  const [replacement, setReplacement] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [preview, setPreview] = useState<{ request: SearchRequest; answer: SearchPreview } | null>(null);
  const disabled = !editor.editable || locked;

  const askPreview = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    setPreview(null);
    setBusy(true);
    const request = { query, replacement, case_sensitive: caseSensitive };
    try {
      setPreview({ request, answer: await editor.onPreviewSearchReplace(request) });
    } catch (failure) {
      setError(describeEditError(failure, "置換対象を確認できませんでした。最新の版を再読込してください。"));
    } finally {
      setBusy(false);
    }
  };
  const apply = async () => {
    if (!preview) return;
    setError("");
    setBusy(true);
    try {
      // The previewed values, not what the fields hold now: the fingerprint covers exactly what was shown.
      await editor.onApplySearchReplace(preview.request, preview.answer);
      setPreview(null);
    } catch (failure) {
      setError(describeEditError(failure, "preview後に版または対象が変わりました。もう一度previewしてください。"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <details className="pv-search-replace">
      <summary>全文を検索・置換</summary>
      {locked && <p>自動保存済み下書きを版として保存してから検索置換してください。</p>}
      <form aria-label="全文を検索・置換" onSubmit={askPreview}>
        <fieldset disabled={disabled || busy}>
          <label>
            検索
            <input required maxLength={500} value={query} onChange={(event) => setQuery(event.target.value)} />
          </label>
          <label>
            置換後
            <input maxLength={20_000} value={replacement} onChange={(event) => setReplacement(event.target.value)} />
          </label>
          <label>
            <input type="checkbox" checked={caseSensitive} onChange={(event) => setCaseSensitive(event.target.checked)} />
            大文字・小文字を区別
          </label>
          <button type="submit">{busy ? "確認中…" : "変更内容をpreview"}</button>
        </fieldset>
      </form>
      {preview && (
        <div className="pv-search-preview">
          <p>
            {preview.answer.target_count}区間・{preview.answer.match_count}箇所
          </p>
          {preview.answer.previews.map((entry) => (
            <Change key={entry.segment_id} before={entry.before} after={entry.after} />
          ))}
          {preview.answer.preview_truncated && <p>previewは先頭50区間です。適用対象はfingerprintへ全件結合されています。</p>}
          <button type="button" onClick={apply} disabled={disabled || busy}>
            previewどおり一括保存
          </button>
        </div>
      )}
      {error && <p role="alert">{error}</p>}
    </details>
  );
}

function RevisionHistory({ editor, locked }: { editor: TranscriptEditor; locked: boolean }) {
  const busy = editor.historyBusyRevisionId !== null;
  const preview = editor.historyPreview;
  const diff = editor.historyDiff;
  return (
    <details
      className="pv-revision-history"
      onToggle={(event) => {
        if ((event.currentTarget as HTMLDetailsElement).open && editor.historyItems.length === 0 && !editor.historyLoading) void editor.onLoadHistory();
      }}
    >
      <summary>版履歴・差分・復元</summary>
      <p>過去版と原音は変更しません。復元は新しいHUMAN版として追加されます。</p>
      {locked && <p>自動保存済み下書きを版として保存すると、版履歴・差分・復元を再開できます。</p>}
      {editor.historyLoading && <p role="status">版履歴を確認中…</p>}
      {editor.historyError && <p role="alert">{editor.historyError}</p>}
      <ol className="pv-revision-list">
        {editor.historyItems.map((item) => (
          <li key={item.revision_id} className={item.active ? "active" : undefined} data-revision-id={item.revision_id}>
            <strong>
              {item.kind}
              {item.active ? " · 現在" : ""}
            </strong>
            <span>{item.change_reason}</span>
            <span>
              {localeTime(item.created_at)} · {item.segment_count}区間
            </span>
            {sha(item.content_sha256) && <span>{sha(item.content_sha256)}</span>}
            {!item.active && (
              <span className="pv-revision-actions">
                <button type="button" disabled={locked || busy} onClick={() => void editor.onPreviewRevision(item.revision_id)}>
                  内容を見る
                </button>
                <button type="button" disabled={locked || busy} onClick={() => void editor.onShowDiff(item.revision_id)}>
                  現在との差分
                </button>
                <button type="button" disabled={locked || busy} onClick={() => void editor.onRestoreRevision(item.revision_id)}>
                  {editor.historyBusyRevisionId === item.revision_id ? "復元中…" : "この版を新しい版として復元"}
                </button>
              </span>
            )}
          </li>
        ))}
      </ol>
      {editor.historyNextCursor && (
        <button type="button" disabled={editor.historyLoading} onClick={() => void editor.onLoadMoreHistory()}>
          {editor.historyLoading ? "読込中…" : "さらに古い版を読む"}
        </button>
      )}
      {preview && (
        <section aria-label="過去版の内容">
          <h4>
            {preview.kind} · {preview.change_reason}
          </h4>
          {preview.segments.map((segment) => (
            <p key={segment.segment_id}>
              <span>{secondsOf(segment.start_us)}秒</span> <span>{segment.speaker_label}</span> <span>{segment.text}</span>
            </p>
          ))}
          {preview.next_after_sequence !== null && (
            <>
              <p>先頭500区間だけを表示しています。</p>
              <button type="button" onClick={() => void editor.onLoadMoreRevision()}>
                この版の続きを読む
              </button>
            </>
          )}
        </section>
      )}
      {diff && (
        <section aria-label="文字起こし版の差分">
          <h4>{diff.total_changes}区間の差分</h4>
          {diff.changes.map((change) => (
            <div key={change.sequence}>
              <p>
                区間 {change.sequence} · {change.changed_fields.join(" / ")}
              </p>
              <Change before={change.before?.text ?? null} after={change.after?.text ?? null} />
            </div>
          ))}
          {diff.next_offset !== null && (
            <button type="button" onClick={() => void editor.onLoadMoreDiff()}>
              差分の続きを読む
            </button>
          )}
        </section>
      )}
    </details>
  );
}

export function EditorTools({ detail, editor }: { detail: MeetingDetail; editor: TranscriptEditor }) {
  const pending = editor.draftPendingCount;
  const locked = pending > 0;
  const [failed, setFailed] = useState(false);
  const created = localeTime(detail.revision_created_at);
  const materialize = async () => {
    await editor.onMaterializeDrafts();
  };
  const label = editor.materializeBusy ? "版として保存中…" : editor.materializeError || failed ? "版として保存を再試行" : "版として保存";
  return (
    <section className="pv-editor-tools" aria-label="文字起こしの版管理">
      <p>
        <span>現在の版: {String(detail.revision_kind ?? "")}</span> <span>{detail.revision_change_reason || "処理結果"}</span>
        {created && <span> {created}</span>}
        {sha(detail.revision_content_sha256) && <span> {sha(detail.revision_content_sha256)}</span>}
      </p>
      <div className={locked ? "pv-draft-summary pending" : "pv-draft-summary materialized"} aria-live="polite">
        {locked ? (
          <>
            <strong>未確定の自動保存: {pending}件</strong>
            <span>この端末へ保存済みです。版として保存するまで要約・書き出し・版操作には反映されません。</span>
          </>
        ) : (
          <span>自動保存済み下書きはありません。</span>
        )}
        <button
          type="button"
          disabled={editor.materializeBusy || editor.dirtySegmentCount > 0 || pending < 1}
          onClick={() => {
            setFailed(false);
            void materialize().catch(() => setFailed(true));
          }}
        >
          {label}
        </button>
        {editor.materializeError && <p role="alert">{editor.materializeError}</p>}
      </div>
      <SearchReplace editor={editor} locked={locked} />
      <RevisionHistory editor={editor} locked={locked} />
    </section>
  );
}
