// The review tab's comments: the session's permissions, the comments grouped by anchor with their filter, a new
// meeting comment, and resolve or reopen shown at once and put back when the local core refuses it.
import { useCallback, useEffect, useRef, useState } from "react";
import { EmptyState, readLocalJson } from "../foundation";
import { checkReviewList, COMMENT_STATUSES, describeReviewError, groupComments, isReviewComment, isSessionCapabilities, ReviewCheckError, type Permission, type ReviewComment } from "./review-model";

export async function reviewRequest(path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(path, {
    method: body === undefined ? "GET" : "POST",
    credentials: "same-origin",
    cache: "no-store",
    ...(body === undefined ? {} : { headers: { "content-type": "application/json" }, body: JSON.stringify(body) }),
  });
  return readLocalJson(response, "review_request_failed");
}

const STALE_ANCHOR = "参照先が変わりました。現行版で内容を確認してください。";
const OUTCOMES = { none: "", created: "コメントを追加しました。", resolved: "コメントを解決にしました。", reopened: "コメントを再オープンしました。" } as const;
type Outcome = keyof typeof OUTCOMES;
const FILTERS = [
  ["unresolved", "未解決"],
  ["resolved", "解決済"],
  ["all", "すべて"],
] as const;
type Filter = (typeof FILTERS)[number][0];

function checkComment(value: unknown): ReviewComment {
  if (!isReviewComment(value)) throw new ReviewCheckError("review_comment_response_invalid");
  return value;
}

const shownDate = (text: string) => {
  const parsed = new Date(text);
  return Number.isNaN(parsed.getTime()) ? text : parsed.toLocaleString("ja-JP", { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" });
};

export function ReviewPanel({ meetingId, meetingTitle, revisionId }: { meetingId: string; meetingTitle: string; revisionId: string | null }) {
  const [permissions, setPermissions] = useState<ReadonlySet<string> | null>(null);
  const [capabilityState, setCapabilityState] = useState<"loading" | "ready" | "error">("loading");
  const [comments, setComments] = useState<ReviewComment[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [loadingComments, setLoadingComments] = useState(true);
  const [filter, setFilter] = useState<Filter>("unresolved");
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const [outcome, setOutcome] = useState<Outcome>("none");
  const [reload, setReload] = useState(0);
  const generation = useRef(0);
  const running = useRef(new Set<string>());
  const base = `/api/v1/meetings/${encodeURIComponent(meetingId)}`;

  useEffect(() => {
    const mine = ++generation.current;
    const current = () => mine === generation.current;
    setPermissions(null);
    setCapabilityState("loading");
    setComments([]);
    setCursor(null);
    setLoadingComments(true);
    setError("");
    setOutcome("none");
    reviewRequest("/api/v1/session/capabilities").then(
      (answer) => {
        if (!current()) return;
        if (!isSessionCapabilities(answer)) return setCapabilityState("error");
        setPermissions(new Set((answer as { permissions: string[] }).permissions));
        setCapabilityState("ready");
      },
      () => current() && setCapabilityState("error"),
    );
    reviewRequest(`${base}/comments?page_size=25`)
      .then((answer) => {
        const page = checkReviewList<ReviewComment>(answer, isReviewComment, (item) => item.comment_id);
        if (!current()) return;
        setComments(page.items);
        setCursor(page.nextCursor);
      })
      .catch((failure: unknown) => current() && setError(describeReviewError(failure)))
      .finally(() => current() && setLoadingComments(false));
    return () => {
      generation.current += 1;
    };
  }, [base, revisionId, reload]);

  const can = (permission: Permission) => capabilityState === "ready" && permissions?.has(permission) === true;
  // One request per key at a time; the result counts only for the meeting and load it was made for.
  const once = useCallback(async (key: string, run: (current: () => boolean) => Promise<void>) => {
    if (running.current.has(key)) return;
    running.current.add(key);
    const mine = generation.current;
    const current = () => mine === generation.current;
    try {
      await run(current);
    } finally {
      running.current.delete(key);
    }
  }, []);

  const more = () =>
    once("comments:more", async (current) => {
      if (cursor === null) return;
      setLoadingComments(true);
      try {
        const page = checkReviewList<ReviewComment>(await reviewRequest(`${base}/comments?page_size=25&cursor=${encodeURIComponent(cursor)}`), isReviewComment, (item) => item.comment_id);
        if (!current()) return;
        setComments((list) => [...list, ...page.items.filter((item) => !list.some((entry) => entry.comment_id === item.comment_id))]);
        setCursor(page.nextCursor);
      } catch (failure) {
        if (current()) setError(describeReviewError(failure));
      } finally {
        if (current()) setLoadingComments(false);
      }
    });

  const add = () =>
    once("comment:create", async (current) => {
      const body = text.trim();
      if (!can("add_comment") || !revisionId || body === "" || body.length > 4000) return;
      setError("");
      try {
        const created = checkComment(await reviewRequest(`${base}/comments`, { anchored_revision_id: revisionId, anchor_type: "meeting", body, change_reason: "レビュータブでコメントを追加" }));
        if (!current()) return;
        setComments((list) => [created, ...list.filter((entry) => entry.comment_id !== created.comment_id)]);
        setText("");
        setOutcome("created");
      } catch (failure) {
        if (current()) setError(describeReviewError(failure));
      }
    });

  const changeStatus = (comment: ReviewComment) =>
    once(`comment-status:${comment.comment_id}`, async (current) => {
      const action = comment.status === "RESOLVED" ? "reopen" : "resolve";
      const now = new Date().toISOString();
      const optimistic: ReviewComment = {
        ...comment,
        status: action === "resolve" ? "RESOLVED" : "REOPENED",
        record_version: comment.record_version + 1,
        updated_at: now,
        ...(action === "resolve" ? { resolved_at: now } : {}),
      };
      const put = (next: ReviewComment) => setComments((list) => list.map((entry) => (entry.comment_id === next.comment_id ? next : entry)));
      put(optimistic);
      setError("");
      try {
        const answer = checkComment(
          await reviewRequest(`${base}/comments/${encodeURIComponent(comment.comment_id)}/status`, {
            action,
            expected_version: comment.record_version,
            change_reason: action === "resolve" ? "レビュータブでコメントを解決" : "レビュータブでコメントを再オープン",
          }),
        );
        if (!current()) return;
        put(answer);
        setOutcome(action === "resolve" ? "resolved" : "reopened");
      } catch (failure) {
        if (!current()) return;
        put(comment);
        setOutcome("none");
        setError(describeReviewError(failure));
      }
    });

  const live = comments.filter((entry) => entry.tombstoned_at === null);
  const shown = live.filter((entry) => (filter === "all" ? true : filter === "resolved" ? entry.status === "RESOLVED" : entry.status !== "RESOLVED"));
  const groups = groupComments(shown);
  const unresolved = live.filter((entry) => entry.status !== "RESOLVED").length;
  const notCurrent = live.filter((entry) => entry.anchor_state !== "current").length;
  const summary = `レビューコメント: 未解決${unresolved}件、解決済${live.length - unresolved}件。${OUTCOMES[outcome]}${notCurrent > 0 ? `${notCurrent}件は${STALE_ANCHOR}` : ""}`;
  return (
    <div id="note-panel-review" role="tabpanel" aria-labelledby="note-tab-review" className="pv-review-panel">
      <p role="status" className="pv-visually-hidden">
        {summary}
      </p>
      {error && (
        <div role="alert" aria-label="共有とコメントのエラー">
          <p>{error}</p>
          <button type="button" onClick={() => setReload((value) => value + 1)}>
            再読込
          </button>
        </div>
      )}
      {capabilityState === "loading" && <p>権限を確認しています。確認が完了するまで閲覧のみ表示します。</p>}
      {capabilityState === "error" && (
        <p>
          権限を確認できなかったため、閲覧のみ表示しています。{" "}
          <button type="button" onClick={() => setReload((value) => value + 1)}>
            再試行
          </button>
        </p>
      )}
      <section className="pv-card" aria-labelledby="review-comments-title">
        <h3 id="review-comments-title">レビューコメント</h3>
        <p>{`${meetingTitle}・この端末に保存。本文・原音・議事録は変更されません。`}</p>
        <div role="group" aria-label="コメントの絞り込み">
          {FILTERS.map(([value, label]) => (
            <button key={value} type="button" aria-pressed={filter === value} onClick={() => setFilter(value)}>
              {label}
            </button>
          ))}
        </div>
        {can("add_comment") && revisionId && (
          <form
            aria-label="この会議へのコメント"
            onSubmit={(event) => {
              event.preventDefault();
              void add();
            }}
          >
            <textarea aria-label="この会議へのコメント" placeholder="会議全体への指摘・確認事項" maxLength={4000} value={text} onChange={(event) => setText(event.target.value)} />
            <button type="submit" disabled={text.trim() === ""}>
              コメントを追加
            </button>
          </form>
        )}
        {loadingComments && comments.length === 0 ? (
          <p role="status">コメントを読み込んでいます…</p>
        ) : groups.length === 0 ? (
          <EmptyState icon="note" title="表示するコメントはありません" body="コメントは文字起こしや議事録を変更せず、この端末に独立して保存されます。" />
        ) : (
          groups.map((group) => (
            <section key={group.key} className="pv-comment-group" aria-label={group.label}>
              <h4>
                {group.label} <span>{group.unresolved > 0 ? `${group.unresolved}件 未解決` : "解決済"}</span>
              </h4>
              {group.state !== "current" && <p>{STALE_ANCHOR}</p>}
              {group.comments.map((entry) => (
                <article key={entry.comment_id} id={`review-comment-${entry.comment_id}`} tabIndex={-1}>
                  <p>
                    <span className="pv-badge">{COMMENT_STATUSES[entry.status]}</span> <span>{`v${entry.record_version}・${shownDate(entry.created_at)}`}</span>
                  </p>
                  <p>{entry.body}</p>
                  {can("resolve_review") && (
                    <button type="button" onClick={() => void changeStatus(entry)}>
                      {entry.status === "RESOLVED" ? "再オープン" : "解決にする"}
                    </button>
                  )}
                </article>
              ))}
            </section>
          ))
        )}
        {cursor !== null && (
          <button type="button" disabled={loadingComments} onClick={() => void more()}>
            {loadingComments ? "読み込み中…" : "さらに表示"}
          </button>
        )}
      </section>
    </div>
  );
}
