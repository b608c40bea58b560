// The review tab's proposals: the form that suggests a new text for one segment, and the list with approve (after
// its confirmation), reject and withdraw for the open ones.
import { useId, useState } from "react";
import { EmptyState } from "../foundation";
import { PROPOSAL_STATUSES, type ReviewProposal } from "./review-model";
import { ReviewConfirm } from "./review-confirm";

export type ReviewSegment = { segment_id: string; sequence: number; text: string };

export function ProposalForm({ segments, onSubmit }: { segments: readonly ReviewSegment[]; onSubmit: (segmentId: string, text: string, reason: string) => Promise<boolean> }) {
  const [segmentId, setSegmentId] = useState("");
  const [text, setText] = useState("");
  const [reason, setReason] = useState("");
  const id = useId();
  const ready = segments.some((segment) => segment.segment_id === segmentId) && text.trim() !== "";
  const submit = async () => {
    if (!ready) return;
    if (await onSubmit(segmentId, text.trim(), reason.trim())) {
      setSegmentId("");
      setText("");
      setReason("");
    }
  };
  return (
    <details className="pv-proposal-form">
      <summary>修正案を提出</summary>
      <form
        aria-label="修正案を提出"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <label htmlFor={`${id}-segment`}>対象の発言</label>
        <select id={`${id}-segment`} value={segmentId} onChange={(event) => setSegmentId(event.target.value)}>
          <option value="">発言を選択</option>
          {segments.map((segment) => (
            <option key={segment.segment_id} value={segment.segment_id}>
              {`#${segment.sequence} ${segment.text.slice(0, 40)}`}
            </option>
          ))}
        </select>
        <label htmlFor={`${id}-text`}>修正後の本文</label>
        <textarea id={`${id}-text`} maxLength={20_000} value={text} onChange={(event) => setText(event.target.value)} />
        <label htmlFor={`${id}-reason`}>理由（任意）</label>
        <input id={`${id}-reason`} maxLength={500} value={reason} onChange={(event) => setReason(event.target.value)} />
        <button type="submit" disabled={!ready}>
          修正案を提出
        </button>
      </form>
    </details>
  );
}

export type ProposalListProps = {
  proposals: readonly ReviewProposal[];
  canDecide: boolean;
  canWithdraw: boolean;
  onDecide: (proposal: ReviewProposal, decision: "approve" | "reject") => void;
  onWithdraw: (proposal: ReviewProposal) => void;
};

export function ProposalList({ proposals, canDecide, canWithdraw, onDecide, onWithdraw }: ProposalListProps) {
  const [confirming, setConfirming] = useState<ReviewProposal | null>(null);
  if (proposals.length === 0) return <EmptyState icon="note" title="修正案はありません" body="修正案は提出しただけでは本文を変更しません。編集者の反映で新しい版が作成されます。" />;
  return (
    <>
      <ul className="pv-proposal-list">
        {proposals.map((proposal) => {
          const open = proposal.status === "PROPOSED";
          return (
            <li key={proposal.proposal_id} id={`review-proposal-${proposal.proposal_id}`}>
              <p>
                <span className="pv-badge">{PROPOSAL_STATUSES[proposal.status]}</span> <span>{`発言 #${proposal.segment_sequence}・v${proposal.record_version}`}</span>
              </p>
              <p>
                <strong>修正前</strong> <span>{proposal.before_text ?? `基準版の本文（照合コード ${proposal.before_text_sha256.slice(0, 12)}…）`}</span>
              </p>
              <p>
                <strong>{open ? "修正案（未反映）" : "修正案"}</strong> <span>{proposal.proposed_text}</span>
              </p>
              {proposal.reason !== "" && <p>{`理由: ${proposal.reason}`}</p>}
              {open && canDecide && (
                <>
                  <button type="button" onClick={() => setConfirming(proposal)}>
                    反映…
                  </button>
                  <button type="button" onClick={() => onDecide(proposal, "reject")}>
                    却下
                  </button>
                </>
              )}
              {open && canWithdraw && (
                <button type="button" onClick={() => onWithdraw(proposal)}>
                  取り下げ
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {confirming && (
        <ReviewConfirm
          title="修正案を反映しますか？"
          body={`発言 #${confirming.segment_sequence} の本文を置き換えた新しい版を作成します。以前の版は保持されます。`}
          confirmLabel="反映する"
          onCancel={() => setConfirming(null)}
          onConfirm={() => {
            setConfirming(null);
            onDecide(confirming, "approve");
          }}
        />
      )}
    </>
  );
}
