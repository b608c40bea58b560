// The search page: the top bar's query over notes, projects, participants and topics at once, with a way into a
// note at its hit and into a topic's insights.
import { SEARCH_KIND_LABELS, useGlobalSearch, type GlobalSearchItem } from "./global-search";

export type GlobalSearchPageProps = {
  query: string;
  onQuery: (query: string) => void;
  onOpenNoteHit: (hit: GlobalSearchItem) => void;
  onOpenInsights: () => void;
};

const HEADING = "VornAI Daruv全体で検索";

function HitButton({ hit, onOpenNoteHit, onOpenInsights }: { hit: GlobalSearchItem } & Pick<GlobalSearchPageProps, "onOpenNoteHit" | "onOpenInsights">) {
  // A note hit without its meeting has nowhere to open.
  if (hit.kind === "note" && hit.meeting_id)
    return (
      <button type="button" aria-label={hit.title + "を開く"} onClick={() => onOpenNoteHit(hit)}>
        開く
      </button>
    );
  if (hit.kind === "topic")
    return (
      <button type="button" aria-label={hit.title + "のインサイトを開く"} onClick={onOpenInsights}>
        開く
      </button>
    );
  return null;
}

export function GlobalSearchPage({ query, onQuery, onOpenNoteHit, onOpenInsights }: GlobalSearchPageProps) {
  const { items, loading, error, truncated } = useGlobalSearch(query);
  const blank = query.trim() === "";
  return (
    <section className="pv-page pv-search-page" role="region" aria-label={HEADING}>
      <header className="pv-page-header">
        <h1>{HEADING}</h1>
      </header>
      <div className="pv-card pv-search-query">
        <span>検索語</span>
        <strong>{blank ? "未入力" : query}</strong>
        <button type="button" aria-label="検索語を消す" onClick={() => onQuery("")}>
          消去
        </button>
      </div>
      {loading && <p role="status">検索中…</p>}
      {error !== "" && (
        <p className="pv-message error" role="alert">
          {error}
        </p>
      )}
      {blank ? (
        <p className="pv-empty">検索語を入力してください。</p>
      ) : (
        !loading &&
        error === "" &&
        (items.length === 0 ? (
          <p className="pv-empty">検索結果はありません。</p>
        ) : (
          <>
            {truncated && <p role="status">結果が多いため、先頭100件を表示しています。</p>}
            <ul className="pv-search-hits" aria-label="検索結果">
              {items.map((hit, index) => (
                <li key={`${index}:${hit.kind}:${hit.id}`} data-kind={hit.kind}>
                  <span className="pv-search-kind">{SEARCH_KIND_LABELS[hit.kind]}</span>
                  <strong>{hit.title}</strong>
                  {hit.subtitle !== undefined && hit.subtitle !== "" && <span className="pv-search-subtitle">{hit.subtitle}</span>}
                  <HitButton hit={hit} onOpenNoteHit={onOpenNoteHit} onOpenInsights={onOpenInsights} />
                </li>
              ))}
            </ul>
          </>
        ))
      )}
    </section>
  );
}
