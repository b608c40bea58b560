// The review tab's shares: the table of time-limited shares with their package and their revocation.
import { useState } from "react";
import { EmptyState } from "../foundation";
import { scopeLabel, shownDate, SHARE_ROLES, SHARE_STATES, type ReviewShare } from "./review-model";
import { ReviewConfirm } from "./review-confirm";

export const KEPT_FILES = "すでに相手の端末へ保存されたファイルは削除されません。";

export type SharesCardProps = {
  state: "idle" | "loading" | "ready" | "error";
  error: string;
  shares: readonly ReviewShare[];
  canPackage: boolean;
  onRetry: () => void;
  onRevoke: (share: ReviewShare) => void;
  onPackage: (share: ReviewShare) => void;
};

export function SharesCard({ state, error, shares, canPackage, onRetry, onRevoke, onPackage }: SharesCardProps) {
  const [revoking, setRevoking] = useState<ReviewShare | null>(null);
  return (
    <section className="pv-card" aria-labelledby="review-shares-title" aria-busy={state === "loading"}>
      <h3 id="review-shares-title">共有</h3>
      <p>期限付きの共有のみ。公開リンクは利用できません（外部に接続しません）。</p>
      {state === "error" && (
        <p className="pv-message error">
          {error}{" "}
          <button type="button" onClick={onRetry}>
            再試行
          </button>
        </p>
      )}
      {state === "ready" && shares.length === 0 && <EmptyState icon="note" title="共有はありません" body="「共有を作成」から、期限付きの共有とパッケージを準備できます。" />}
      {state === "ready" && shares.length > 0 && (
        <table className="pv-share-table">
          <thead>
            <tr>
              {["作成日時", "役割", "期限", "状態", "範囲", "操作"].map((label) => (
                <th key={label} scope="col">
                  {label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {shares.map((share) => (
              <tr key={share.share_id} id={`review-share-${share.share_id}`}>
                <td>{shownDate(share.created_at)}</td>
                <td>{SHARE_ROLES[share.role]}</td>
                <td>{shownDate(share.expires_at)}</td>
                <td>
                  {SHARE_STATES[share.state]}
                  {share.include_audio && <span className="pv-badge"> 音声あり</span>}
                </td>
                <td>{scopeLabel(share.scope)}</td>
                <td>
                  {share.state === "active" && canPackage && (
                    <button type="button" onClick={() => onPackage(share)}>
                      パッケージ
                    </button>
                  )}
                  {share.state !== "revoked" && (
                    <button type="button" onClick={() => setRevoking(share)}>
                      取消…
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {revoking && (
        <ReviewConfirm
          title="共有を取り消しますか？"
          body={`この共有からの新しいアクセスはできなくなります。${KEPT_FILES}`}
          confirmLabel="取り消す"
          onCancel={() => setRevoking(null)}
          onConfirm={() => {
            setRevoking(null);
            onRevoke(revoking);
          }}
        />
      )}
    </section>
  );
}
