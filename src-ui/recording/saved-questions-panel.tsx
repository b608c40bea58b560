// The saved questions block of the question pane: kept on this computer for this user, saved from the input,
// renamed, deleted behind a confirmation, reordered, and put into the question field or sent at once.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { trapDialogFocus } from "../foundation";
import {
  byPosition,
  SAVED_QUESTION_TEXT_LIMIT,
  SAVED_QUESTION_TITLE_LIMIT,
  savedQuestionRequests,
  type SavedQuestion,
} from "./saved-questions";

export const SAVED_QUESTIONS_FAILED = "保存質問を更新できません。録音と質問結果には影響ありません。";

export type SavedQuestionsPanelProps = {
  question: string;
  disabled: boolean;
  onInsert: (text: string) => void;
  onSend: (text: string) => void;
};

type Editor = { id: string; title: string; question: string };
type PendingDelete = { item: SavedQuestion; trigger: HTMLElement | null };

export function SavedQuestionsPanel({ question, disabled, onInsert, onSend }: SavedQuestionsPanelProps) {
  const [items, setItems] = useState<SavedQuestion[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusy] = useState(false);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [pendingDelete, setPendingDelete] = useState<PendingDelete | null>(null);
  const [error, setError] = useState("");
  const [status, setStatus] = useState("");
  const summary = useRef<HTMLElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const itemsRef = useRef(items);
  itemsRef.current = items;
  // A view that went away takes no answer.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // One operation at a time; any failure keeps the list as it was and offers a reload.
  // `after` lands in the same render as the end of busy, so a button it focuses is enabled again by then.
  const run = async (operation: () => Promise<void>, after?: () => void) => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await operation();
    } catch {
      if (mounted.current) setError(SAVED_QUESTIONS_FAILED);
    } finally {
      if (mounted.current) {
        setBusy(false);
        after?.();
      }
    }
  };

  const load = () =>
    run(async () => {
      const list = await savedQuestionRequests.list();
      if (!mounted.current) return;
      setItems(list);
      setLoaded(true);
    });

  const save = () =>
    run(async () => {
      const created = await savedQuestionRequests.create(question);
      if (mounted.current) setItems((current) => byPosition([...current.filter((item) => item.saved_question_id !== created.saved_question_id), created]));
    });

  const saveEdit = (edit: Editor) =>
    run(async () => {
      const item = itemsRef.current.find((entry) => entry.saved_question_id === edit.id);
      if (!item) return;
      const saved = await savedQuestionRequests.edit(item, edit.title, edit.question);
      if (!mounted.current) return;
      setItems((current) => byPosition(current.map((entry) => (entry.saved_question_id === saved.saved_question_id ? saved : entry))));
      setEditor(null);
    });

  const move = (index: number, step: -1 | 1) =>
    run(async () => {
      const order = [...itemsRef.current];
      const other = index + step;
      if (other < 0 || other >= order.length) return;
      [order[index], order[other]] = [order[other] as SavedQuestion, order[index] as SavedQuestion];
      const list = await savedQuestionRequests.reorder(order);
      if (mounted.current) setItems(list);
    });

  const cancelDelete = () => {
    if (busy) return;
    setPendingDelete(null);
    setStatus("削除をキャンセルしました。質問は残っています。");
  };
  // The dialog stays until the answer, so that the focus goes back to a button that is still there.
  const confirmDelete = (pending: PendingDelete) =>
    run(
      async () => {
        // The newest version known now, which a reorder may have raised since the dialog opened.
        const item = itemsRef.current.find((entry) => entry.saved_question_id === pending.item.saved_question_id) ?? pending.item;
        await savedQuestionRequests.remove(item);
        if (!mounted.current) return;
        setItems((current) => current.filter((entry) => entry.saved_question_id !== item.saved_question_id));
        setEditor((current) => (current?.id === item.saved_question_id ? null : current));
        setStatus(`「${item.title}」を削除しました。`);
      },
      () => setPendingDelete(null),
    );

  const open = pendingDelete !== null;
  const cancelRef = useRef(cancelDelete);
  cancelRef.current = cancelDelete;
  const trigger = pendingDelete?.trigger ?? null;
  // A layout effect, as `trapDialogFocus` asks: the dialog closes on the delete's answer.
  useLayoutEffect(() => {
    if (!open) return;
    const dispose = trapDialogFocus({ active: true, dialog: dialog.current, trigger, onCancel: () => cancelRef.current() });
    return () => {
      dispose();
      // A deleted item's button is gone with it; the list's summary takes the focus instead.
      if (!trigger?.isConnected) summary.current?.focus();
    };
  }, [open, trigger]);

  const idle = !disabled && !busy;
  return (
    <section className="pv-saved-questions" aria-label="保存した質問">
      <p className="pv-saved-questions-scope">この端末・自分専用</p>
      <details
        onToggle={(event) => {
          if ((event.currentTarget as HTMLDetailsElement).open && !loaded && !busy && error === "") void load();
        }}
      >
        <summary ref={summary}>{loaded ? `保存した質問 ${items.length}` : "保存した質問"}</summary>
        <button type="button" disabled={disabled || busy || question.trim() === ""} onClick={() => void save()}>
          この質問を保存
        </button>
        {busy && !loaded && <p role="status">保存質問を読み込み中…</p>}
        {error !== "" && (
          <p className="pv-message error" role="alert">
            {error}
            <button type="button" disabled={busy} onClick={() => void load()}>
              再読込
            </button>
          </p>
        )}
        {loaded && items.length === 0 && <p className="pv-empty">保存した質問はまだありません。</p>}
        {items.length > 0 && (
          <ol className="pv-saved-question-list">
            {items.map((item, index) => (
              <li key={item.saved_question_id} data-saved-question={item.saved_question_id}>
                {editor?.id === item.saved_question_id ? (
                  <form
                    onSubmit={(event) => {
                      event.preventDefault();
                      void saveEdit(editor);
                    }}
                  >
                    <label>
                      <span>表示名</span>
                      <input value={editor.title} maxLength={SAVED_QUESTION_TITLE_LIMIT} onChange={(event) => setEditor({ ...editor, title: event.target.value })} />
                    </label>
                    <label>
                      <span>質問</span>
                      <textarea value={editor.question} maxLength={SAVED_QUESTION_TEXT_LIMIT} onChange={(event) => setEditor({ ...editor, question: event.target.value })} />
                    </label>
                    <button type="submit" disabled={busy || editor.title.trim() === "" || editor.question.trim() === ""}>
                      保存
                    </button>
                    <button type="button" onClick={() => setEditor(null)}>
                      取消
                    </button>
                  </form>
                ) : (
                  <>
                    <strong>{item.title}</strong>
                    <p>{item.question_text}</p>
                  </>
                )}
                <div className="pv-saved-question-actions">
                  <button type="button" disabled={!idle} onClick={() => onInsert(item.question_text)}>
                    入力欄へ
                  </button>
                  <button type="button" disabled={!idle} onClick={() => onSend(item.question_text)}>
                    この質問を送信
                  </button>
                  {editor?.id !== item.saved_question_id && (
                    <button type="button" aria-label={item.title + "を編集"} disabled={busy} onClick={() => setEditor({ id: item.saved_question_id, title: item.title, question: item.question_text })}>
                      編集
                    </button>
                  )}
                  <button type="button" aria-label={item.title + "を削除"} disabled={busy} onClick={(event) => setPendingDelete({ item, trigger: event.currentTarget })}>
                    削除
                  </button>
                  <button type="button" aria-label={item.title + "を上へ"} disabled={busy || index === 0} onClick={() => void move(index, -1)}>
                    ↑
                  </button>
                  <button type="button" aria-label={item.title + "を下へ"} disabled={busy || index === items.length - 1} onClick={() => void move(index, 1)}>
                    ↓
                  </button>
                </div>
              </li>
            ))}
          </ol>
        )}
      </details>
      <p className="pv-visually-hidden" role="status" aria-live="polite">
        {status}
      </p>
      {pendingDelete && (
        <div ref={dialog} className="pv-dialog" role="dialog" aria-modal="true" aria-labelledby="saved-question-delete-title" aria-describedby="saved-question-delete-body">
          <h2 id="saved-question-delete-title">保存した質問を削除しますか？</h2>
          <p id="saved-question-delete-body">{`「${pendingDelete.item.title}」をこの端末から削除します。元に戻せません。録音と保存済みの回答には影響しません。`}</p>
          <button type="button" disabled={busy} onClick={cancelDelete}>
            キャンセル
          </button>
          <button type="button" className="danger" disabled={busy} onClick={() => void confirmDelete(pendingDelete)}>
            削除
          </button>
        </div>
      )}
    </section>
  );
}
