// The review tab: the session's permissions, the comments grouped by anchor with their filter, a new meeting
// comment, resolve or reopen shown at once and put back when the local core refuses it, the proposals with their
// decisions, and the time-limited shares with their drawer, package and revocation.
import { useCallback, useEffect, useRef, useState } from "react";
import { EmptyState } from "../foundation";
import { openDownload } from "./export-box";
import {
  checkReviewList,
  COMMENT_STATUSES,
  describeReviewError,
  groupComments,
  isReviewComment,
  isReviewProposal,
  isReviewShare,
  isSessionCapabilities,
  isSharePackage,
  isSharePreview,
  reviewErrorCode,
  shownDate,
  type Permission,
  type ReviewComment,
  type ReviewProposal,
  type ReviewShare,
  type ShareScope,
} from "./review-model";
import { checked, reviewRequest } from "./review-request";
import { ProposalForm, ProposalList, type ReviewSegment } from "./review-proposals";
import { KEPT_FILES, SharesCard } from "./review-shares";
import { ShareDrawer, type ShareRequest } from "./share-drawer";
import "./review.css";

export { reviewRequest } from "./review-request";

const STALE_ANCHOR = "参照先が変わりました。現行版で内容を確認してください。";
const OUTCOMES = {
  none: "",
  created: "コメントを追加しました。",
  updated: "コメントを更新しました。",
  resolved: "コメントを解決にしました。",
  reopened: "コメントを再オープンしました。",
  deleted: "コメントを削除しました。",
  proposal_applied: "修正案を反映しました。新しい版を作成しました。",
  proposal_rejected: "修正案を却下しました。本文は変更していません。",
  proposal_withdrawn: "修正案を取り下げました。本文は変更していません。",
  proposal_superseded: "基準版が変わりました。修正案は反映していません。",
} as const;
type Outcome = keyof typeof OUTCOMES;
const FILTERS = [
  ["unresolved", "未解決"],
  ["resolved", "解決済"],
  ["all", "すべて"],
] as const;
type Filter = (typeof FILTERS)[number][0];

const checkComment = (value: unknown) => checked(value, isReviewComment);
const proposalList = (value: unknown) => checkReviewList<ReviewProposal>(value, isReviewProposal, (item) => item.proposal_id).items;
const shareList = (value: unknown) => checkReviewList<ReviewShare>(value, isReviewShare, (item) => item.share_id).items;
const replaced = <T,>(list: readonly T[], next: T, same: (entry: T) => boolean) => list.map((entry) => (same(entry) ? next : entry));

export type ReviewPanelProps = {
  meetingId: string;
  meetingTitle: string;
  revisionId: string | null;
  segments: readonly ReviewSegment[];
  focusCommentId?: string | null;
  // Told when an approved proposal created a revision.
  onRevisionMade?: () => void;
};

export function ReviewPanel({ meetingId, meetingTitle, revisionId, segments, focusCommentId = null, onRevisionMade }: ReviewPanelProps) {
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
  const [proposals, setProposals] = useState<ReviewProposal[]>([]);
  const [shares, setShares] = useState<ReviewShare[]>([]);
  const [sharesState, setSharesState] = useState<"idle" | "loading" | "ready" | "error">("idle");
  const [sharesError, setSharesError] = useState("");
  const [notice, setNotice] = useState("");
  const [drawerOpen, setDrawerOpen] = useState(false);
  const generation = useRef(0);
  const shareButton = useRef<HTMLButtonElement>(null);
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
    setProposals([]);
    setShares([]);
    setSharesState("idle");
    setSharesError("");
    setNotice("");
    setDrawerOpen(false);
    reviewRequest("/api/v1/session/capabilities").then(
      (answer) => {
        if (!current()) return;
        if (!isSessionCapabilities(answer)) return setCapabilityState("error");
        const granted = new Set((answer as { permissions: string[] }).permissions);
        setPermissions(granted);
        setCapabilityState("ready");
        if (granted.has("manage_shares")) void loadShares(mine);
      },
      () => current() && setCapabilityState("error"),
    );
    reviewRequest(`${base}/proposals`)
      .then((answer) => {
        const items = proposalList(answer);
        if (current()) setProposals(items);
      })
      .catch((failure: unknown) => current() && setError(describeReviewError(failure)));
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
    // The loads belong to this meeting, revision and reload only; the shares' load is started from inside.
  }, [base, revisionId, reload]);

  useEffect(() => {
    if (focusCommentId === null || comments.length === 0) return;
    document.getElementById(`review-comment-${focusCommentId}`)?.scrollIntoView?.({ block: "center" });
  }, [focusCommentId, comments.length > 0]);

  const can = (permission: Permission) => capabilityState === "ready" && permissions?.has(permission) === true;
  // One request per key at a time; the result counts only for the meeting and load it was made for.
  const once = useCallback(async (key: string, run: (current: () => boolean) => Promise<void>) => {
    const mine = generation.current;
    // Keyed by load as well: a request of an earlier load that is still out never holds back this one's.
    const slot = `${mine}:${key}`;
    if (running.current.has(slot)) return;
    running.current.add(slot);
    const current = () => mine === generation.current;
    try {
      await run(current);
    } finally {
      running.current.delete(slot);
    }
  }, []);

  const loadShares = (forGeneration = generation.current) =>
    once("shares:list", async (current) => {
      if (forGeneration !== generation.current) return;
      setSharesState("loading");
      try {
        const items = shareList(await reviewRequest(`${base}/shares`));
        if (!current()) return;
        setShares(items);
        setSharesState("ready");
      } catch (failure) {
        if (!current()) return;
        setSharesError(describeReviewError(failure));
        setSharesState("error");
      }
    });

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

  const propose = (segmentId: string, proposedText: string, reason: string) => {
    let done = false;
    return once("proposal:create", async (current) => {
      if (!can("propose_edit") || !revisionId || proposedText === "" || proposedText.length > 20_000 || reason.length > 500) return;
      setError("");
      try {
        const created = checked(
          await reviewRequest(`${base}/proposals`, { base_revision_id: revisionId, segment_id: segmentId, proposed_text: proposedText, reason, change_reason: "レビュータブで修正案を提出" }),
          isReviewProposal,
        );
        if (!current()) return;
        setProposals((list) => [created, ...list.filter((entry) => entry.proposal_id !== created.proposal_id)]);
        setNotice("修正案を提出しました。本文は編集者が反映するまで変わりません。");
        done = true;
      } catch (failure) {
        if (current()) setError(describeReviewError(failure));
      }
    }).then(() => done);
  };

  const putProposal = (next: ReviewProposal) => setProposals((list) => replaced(list, next, (entry) => entry.proposal_id === next.proposal_id));

  const decide = (proposal: ReviewProposal, decision: "approve" | "reject") =>
    once(`proposal-decision:${proposal.proposal_id}`, async (current) => {
      if (!can("edit_transcript") || proposal.status !== "PROPOSED") return;
      setError("");
      try {
        const answer = checked(
          await reviewRequest(`${base}/proposals/${encodeURIComponent(proposal.proposal_id)}/decision`, {
            decision,
            expected_version: proposal.record_version,
            change_reason: decision === "approve" ? "レビュータブで修正案を反映" : "レビュータブで修正案を却下",
          }),
          isReviewProposal,
        );
        if (!current()) return;
        putProposal(answer);
        setOutcome(answer.status === "APPROVED" ? "proposal_applied" : answer.status === "SUPERSEDED" ? "proposal_superseded" : "proposal_rejected");
        const linked = answer.comment_id;
        if (answer.status === "APPROVED" && linked !== null)
          setComments((list) =>
            list.map((entry) => (entry.comment_id === linked && entry.status !== "RESOLVED" ? { ...entry, status: "RESOLVED", record_version: entry.record_version + 1 } : entry)),
          );
        if (answer.status === "APPROVED") onRevisionMade?.();
      } catch (failure) {
        if (!current()) return;
        const code = reviewErrorCode(failure);
        setOutcome(code === "proposal_superseded" ? "proposal_superseded" : "none");
        setError(describeReviewError(failure));
        if (code === "proposal_superseded" || code === "version_conflict")
          await reviewRequest(`${base}/proposals`).then(
            (answer) => {
              const items = proposalList(answer);
              if (current()) setProposals(items);
            },
            () => {},
          );
      }
    });

  const withdraw = (proposal: ReviewProposal) =>
    once(`proposal-withdraw:${proposal.proposal_id}`, async (current) => {
      if (!can("propose_edit") || proposal.status !== "PROPOSED") return;
      setError("");
      try {
        const answer = checked(
          await reviewRequest(`${base}/proposals/${encodeURIComponent(proposal.proposal_id)}/withdraw`, { expected_version: proposal.record_version, change_reason: "レビュータブで修正案を取り下げ" }),
          isReviewProposal,
        );
        if (!current()) return;
        putProposal(answer);
        setOutcome("proposal_withdrawn");
      } catch (failure) {
        if (current()) setError(describeReviewError(failure));
      }
    });

  const putShare = (next: ReviewShare) => setShares((list) => replaced(list, next, (entry) => entry.share_id === next.share_id));

  const previewShare = async (scope: ShareScope, includeAudio: boolean) => checked(await reviewRequest(`${base}/shares/preview`, { scope, include_audio: includeAudio }), isSharePreview);

  const createShare = (request: ShareRequest) => {
    let done = false;
    return once("share:create", async (current) => {
      if (!can("manage_shares")) return;
      setError("");
      try {
        const created = checked(await reviewRequest(`${base}/shares`, { ...request, change_reason: "共有ドロワーで期限付き共有を作成" }), isReviewShare);
        if (!current()) return;
        setShares((list) => [created, ...list.filter((entry) => entry.share_id !== created.share_id)]);
        setNotice("共有を作成しました。期限が切れると新しいアクセスはできなくなります。");
        done = true;
      } catch (failure) {
        if (current()) setError(describeReviewError(failure));
      }
    }).then(() => done);
  };

  const revokeShare = (share: ReviewShare) =>
    once(`share-revoke:${share.share_id}`, async (current) => {
      if (!can("manage_shares") || share.state === "revoked") return;
      setError("");
      try {
        const answer = checked(await reviewRequest(`${base}/shares/${encodeURIComponent(share.share_id)}/revoke`, { change_reason: "レビュータブで共有を取消" }), isReviewShare);
        if (!current()) return;
        putShare(answer);
        setNotice(`共有を取り消しました。${KEPT_FILES}`);
      } catch (failure) {
        if (current()) setError(describeReviewError(failure));
      }
    });

  const packageShare = (share: ReviewShare) =>
    once(`share-package:${share.share_id}`, async (current) => {
      if (!can("manage_shares") || !can("export") || share.state !== "active") return;
      setError("");
      try {
        const answer = checked(await reviewRequest(`${base}/shares/${encodeURIComponent(share.share_id)}/package`, {}), isSharePackage);
        if (!current()) return;
        setNotice("共有パッケージを準備しました。ダウンロードを開始します。");
        openDownload(answer.download_url);
      } catch (failure) {
        if (current()) setError(describeReviewError(failure));
      }
    });

  // The drawer gives the focus back to the button that opened it, also where a click does not focus a button.
  const closeDrawer = () => {
    setDrawerOpen(false);
    queueMicrotask(() => shareButton.current?.focus());
  };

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
      {notice !== "" && (
        <p className="pv-message success" role="status">
          {notice}
        </p>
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
        {can("manage_shares") && (
          <button type="button" ref={shareButton} aria-haspopup="dialog" onClick={() => setDrawerOpen(true)}>
            共有を作成
          </button>
        )}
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
      <section className="pv-card" aria-labelledby="review-proposals-title">
        <h3 id="review-proposals-title">修正案</h3>
        <p>提出は記録のみ。本文は編集者が反映するまで変わりません。</p>
        {can("propose_edit") && revisionId && segments.length > 0 && <ProposalForm key={`${base}:${revisionId}:${reload}`} segments={segments} onSubmit={propose} />}
        <ProposalList proposals={proposals} canDecide={can("edit_transcript")} canWithdraw={can("propose_edit")} onDecide={(entry, decision) => void decide(entry, decision)} onWithdraw={(entry) => void withdraw(entry)} />
      </section>
      {can("manage_shares") && (
        <SharesCard
          state={sharesState}
          error={sharesError}
          shares={shares}
          canPackage={can("export")}
          onRetry={() => void loadShares()}
          onRevoke={(share) => void revokeShare(share)}
          onPackage={(share) => void packageShare(share)}
        />
      )}
      {drawerOpen && can("manage_shares") && (
        <ShareDrawer meetingTitle={meetingTitle} canIncludeAudio={can("play_audio")} onPreview={previewShare} onCreate={createShare} onClose={closeDrawer} />
      )}
    </div>
  );
}
