// The insight cards in the user's order, with a customizing mode that moves them by buttons, by drag and drop and
// by keyboard on the drag handle, hides and shows them, and announces every step in a polite status line.
import { useState, type DragEvent, type KeyboardEvent, type ReactNode } from "react";

export type InsightCard = { id: string; label: string; description: string; wide: boolean; content: ReactNode };

export type InsightCardLayoutProps = {
  cards: readonly InsightCard[];
  order: readonly string[];
  hiddenIds: readonly string[];
  customizing: boolean;
  onSaveOrder: (order: string[]) => void;
  onSaveHidden: (hiddenIds: string[]) => void;
  onReset: () => void;
};

// The layout store's error, with the reset when the stored record is only unreadable.
export function InsightLayoutErrorLine({ error, recoverable, onReset }: { error: string; recoverable: boolean; onReset: () => void }) {
  if (!error) return null;
  return (
    <div className="pv-message error" role="alert">
      <span>{error}</span>
      {recoverable && (
        <button type="button" onClick={onReset}>
          初期状態へ戻す
        </button>
      )}
    </div>
  );
}

export const LAYOUT_ANNOUNCEMENT_START = "インサイトカードを表示しています。";

// Cards by id (a repeated id keeps the first); the stored order's cards first, then the rest in their given order.
export function layoutOf(cards: readonly InsightCard[], order: readonly string[], hiddenIds: readonly string[]) {
  const byId = new Map<string, InsightCard>();
  for (const card of cards) if (!byId.has(card.id)) byId.set(card.id, card);
  const full: string[] = [];
  for (const id of [...order, ...byId.keys()]) if (byId.has(id) && !full.includes(id)) full.push(id);
  const hidden = new Set(hiddenIds.filter((id) => byId.has(id)));
  return { byId, full, hidden, shown: full.filter((id) => !hidden.has(id)) };
}

// A new order of the current cards, put into the stored order so that the ids of cards not shown now (the topic
// card while its option is off) keep their places.
export function mergeOrder(stored: readonly string[], next: readonly string[], currentIds: ReadonlySet<string>): string[] {
  const queue = [...next];
  const merged = stored.map((id) => (currentIds.has(id) ? (queue.shift() ?? id) : id));
  return [...merged, ...queue.filter((id) => !merged.includes(id))];
}

export function mergeHidden(stored: readonly string[], next: readonly string[], currentIds: ReadonlySet<string>): string[] {
  return [...stored.filter((id) => !currentIds.has(id)), ...next];
}

function moved(order: readonly string[], id: string, target: string, after: boolean): string[] {
  const rest = order.filter((entry) => entry !== id);
  const at = rest.indexOf(target) + (after ? 1 : 0);
  return [...rest.slice(0, at), id, ...rest.slice(at)];
}

export function InsightCardLayout({ cards, order, hiddenIds, customizing, onSaveOrder, onSaveHidden, onReset }: InsightCardLayoutProps) {
  const [announcement, setAnnouncement] = useState(LAYOUT_ANNOUNCEMENT_START);
  const [grabbed, setGrabbed] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const { byId, full, hidden, shown } = layoutOf(cards, order, hiddenIds);
  const label = (id: string) => byId.get(id)?.label ?? id;

  const step = (id: string, direction: -1 | 1) => {
    const at = full.indexOf(id);
    const other = at + direction;
    if (at < 0 || other < 0 || other >= full.length) return;
    const next = [...full];
    [next[at], next[other]] = [next[other] as string, next[at] as string];
    onSaveOrder(next);
    setAnnouncement(`${label(id)}を${direction < 0 ? "上" : "下"}へ移動しました。`);
  };

  const onHandleKey = (event: KeyboardEvent, id: string) => {
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      step(id, event.key === "ArrowUp" ? -1 : 1);
    } else if (event.key === "Enter" || event.key === " " || event.key === "Spacebar") {
      event.preventDefault();
      if (grabbed === id) {
        setGrabbed(null);
        setAnnouncement(`${label(id)}のつかみを解除しました。`);
      } else {
        setGrabbed(id);
        setAnnouncement(`${label(id)}をつかみました。上下キーで移動し、EnterまたはSpaceで解除できます。`);
      }
    } else if (event.key === "Escape" && grabbed === id) {
      event.preventDefault();
      setGrabbed(null);
      setAnnouncement(`${label(id)}のつかみを解除しました。`);
    }
  };

  const onDrop = (event: DragEvent<HTMLElement>, target: string) => {
    event.preventDefault();
    const id = dragged;
    setDragged(null);
    if (!customizing || id === null || id === target) return;
    const box = event.currentTarget.getBoundingClientRect();
    const after = event.clientY >= box.top + box.height / 2;
    const next = moved(full, id, target, after);
    if (next.every((entry, index) => entry === full[index])) return;
    onSaveOrder(next);
    setAnnouncement(`${label(id)}を${label(target)}の${after ? "後" : "前"}へ移動しました。`);
  };

  return (
    <div className="pv-insight-layout">
      <p className="pv-visually-hidden" role="status" aria-live="polite">
        {announcement}
      </p>
      {customizing && (
        <div className="pv-insight-toolbar" role="group" aria-labelledby="pv-insight-toolbar-title">
          <h3 id="pv-insight-toolbar-title">カードをカスタマイズ</h3>
          <p>表示・非表示はボタンで変更できます。上下ボタンまたはドラッグ＆ドロップで並べ替えできます。</p>
          <p>「初期状態に戻す」でカードの表示設定と並び順を元に戻します。</p>
          <button
            type="button"
            onClick={() => {
              onReset();
              setGrabbed(null);
              setAnnouncement("カードの表示設定と並び順を初期状態に戻しました。");
            }}
          >
            初期状態に戻す
          </button>
        </div>
      )}
      <div className="pv-insight-cards">
        {shown.map((id) => {
          const card = byId.get(id) as InsightCard;
          const at = full.indexOf(id);
          return (
            <section
              key={id}
              className={"pv-insight-card" + (card.wide ? " is-wide" : "") + (grabbed === id ? " is-grabbed" : "")}
              data-card-id={id}
              aria-label={card.label}
              onDragOver={customizing ? (event) => event.preventDefault() : undefined}
              onDrop={customizing ? (event) => onDrop(event, id) : undefined}
            >
              {customizing && (
                <header className="pv-insight-card-header">
                  <div>
                    <strong>{card.label}</strong>
                    <p>{card.description}</p>
                  </div>
                  <button
                    type="button"
                    className="pv-insight-drag-handle"
                    draggable
                    aria-label={`${card.label}をドラッグして並べ替え`}
                    aria-pressed={grabbed === id}
                    onKeyDown={(event) => onHandleKey(event, id)}
                    onDragStart={(event) => {
                      event.dataTransfer.effectAllowed = "move";
                      event.dataTransfer.setData("text/plain", id);
                      setDragged(id);
                      setAnnouncement(`${card.label}をつかみました。移動先でドロップしてください。`);
                    }}
                    onDragEnd={() => setDragged(null)}
                  >
                    ↕
                  </button>
                  <button type="button" disabled={at === 0} onClick={() => step(id, -1)}>
                    上へ
                  </button>
                  <button type="button" disabled={at === full.length - 1} onClick={() => step(id, 1)}>
                    下へ
                  </button>
                  <button
                    type="button"
                    onClick={() => {
                      onSaveHidden([...hidden, id]);
                      if (grabbed === id) setGrabbed(null);
                      setAnnouncement(`${card.label}を非表示にしました。`);
                    }}
                  >
                    非表示
                  </button>
                </header>
              )}
              {card.content}
            </section>
          );
        })}
      </div>
      {customizing && hidden.size > 0 && (
        <section className="pv-insight-hidden" aria-labelledby="pv-insight-hidden-title">
          <h3 id="pv-insight-hidden-title">非表示のカード</h3>
          <p>表示するカードは「表示」ボタンで戻せます。</p>
          <ul>
            {full
              .filter((id) => hidden.has(id))
              .map((id) => (
                <li key={id}>
                  <span>{label(id)}</span>
                  <button
                    type="button"
                    aria-label={`${label(id)}を表示`}
                    onClick={() => {
                      onSaveHidden([...hidden].filter((entry) => entry !== id));
                      setAnnouncement(`${label(id)}を表示しました。`);
                    }}
                  >
                    表示
                  </button>
                </li>
              ))}
          </ul>
        </section>
      )}
    </div>
  );
}
