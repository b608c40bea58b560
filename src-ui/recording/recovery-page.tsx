// The recovery page: unfinished recordings, read-only until the user confirms a card twice; and the record page's
// notice that points to it.
import { useState } from "react";
import { STORAGE_KEYS } from "../foundation";
import {
  formatRecoveryDuration,
  isActionable,
  markHolds,
  recoveryNoticeKey,
  recoveryStatusLabel,
  type RecordingRecoveryCandidate,
} from "./recovery-checks";
import type { RecordingRecovery } from "./recovery-workspace";

const UNCHANGED = " 録音途中の元データは変更していません。";

function CandidateCard({ candidate, recovery }: { candidate: RecordingRecoveryCandidate; recovery: RecordingRecovery }) {
  const { label, tone } = recoveryStatusLabel(candidate.status);
  const duration = formatRecoveryDuration(candidate.duration_us);
  const locked = recovery.state !== "ready" || recovery.running !== null;
  const acknowledged = markHolds(recovery.marks.acknowledged, candidate);
  const reviewed = markHolds(recovery.marks.reviewed, candidate);
  const confirmed = markHolds(recovery.marks.confirmed, candidate);
  const stepId = `recovery-${candidate.meeting_id}`;
  return (
    <article className="pv-card pv-recovery-card" data-tone={tone} data-meeting={candidate.meeting_id}>
      <header>
        <strong>未完了録音</strong>
        <span>{"ID …" + candidate.meeting_id.slice(-12)}</span>
        <span className={`pv-recovery-status ${tone}`}>{label}</span>
      </header>
      <dl>
        <dt>復旧できる長さ</dt>
        <dd>{duration}</dd>
        <dt>確定済みデータ</dt>
        <dd>{candidate.committed_chunks + " chunk"}</dd>
        <dt>録音途中の元データ</dt>
        <dd>{candidate.raw_chunks_modified ? "内容を確認できません" : "変更せず保持"}</dd>
        <dt>未確定の末尾</dt>
        <dd>{candidate.ignored_partial_files.length + candidate.orphan_chunk_files.length + "件"}</dd>
      </dl>
      {candidate.status === "recoverable_prefix" && (
        <p className="pv-recovery-risk">
          <strong>末尾の一部は原音に含まれない可能性があります</strong>
          <span>{"確認済みの " + duration + " までを復旧します。未確定ファイルは削除・上書きしません。"}</span>
        </p>
      )}
      {candidate.issues.length > 0 && (
        <ul className="pv-recovery-issues">
          {candidate.issues.map((issue, index) => (
            <li key={index}>{issue.message}</li>
          ))}
        </ul>
      )}
      {isActionable(candidate) ? (
        <div className="pv-recovery-steps">
          <fieldset>
            <legend>確認 1/2 · 復旧範囲</legend>
            <label>
              <input
                type="checkbox"
                id={`${stepId}-acknowledge`}
                checked={acknowledged}
                disabled={locked}
                onChange={(event) => recovery.acknowledge(candidate, event.target.checked)}
              />
              確定済みの音声断片だけから原音を作り、録音途中の元データを保持することを確認しました
            </label>
            {!reviewed && (
              <button type="button" disabled={!acknowledged || locked} onClick={() => recovery.review(candidate)}>
                復旧内容を再確認
              </button>
            )}
          </fieldset>
          {reviewed && (
            <fieldset>
              <legend>確認 2/2 · 原音を確定する前の最終確認</legend>
              <p>{"復旧範囲は " + duration + " までです。未確定の末尾は原音に含まれない可能性があり、この操作を自動再実行しません。"}</p>
              <label>
                <input
                  type="checkbox"
                  id={`${stepId}-confirm`}
                  checked={confirmed}
                  disabled={locked}
                  onChange={(event) => recovery.confirm(candidate, event.target.checked)}
                />
                復旧される範囲と、末尾が含まれない可能性を理解しました
              </label>
              <button type="button" disabled={locked} onClick={recovery.cancelReview}>
                戻る
              </button>
            </fieldset>
          )}
          <button
            type="button"
            className="primary"
            disabled={!acknowledged || !confirmed || recovery.state !== "ready" || recovery.running !== null}
            onClick={() => void recovery.recover(candidate)}
          >
            {recovery.running === candidate.meeting_id ? "原音を復旧中" : "確認した範囲で原音を確定"}
          </button>
        </div>
      ) : (
        <p className="pv-recovery-manual">
          <strong>アプリから自動復旧しません</strong>
          <span>
            {candidate.status === "in_use"
              ? "録音処理が使用中です。処理を終了してから再確認してください。"
              : "会議との安全な結合または原音の不変性を確認できないため、ファイルを変更せず保持しています。"}
          </span>
        </p>
      )}
    </article>
  );
}

export type RecoveryPageProps = { recovery: RecordingRecovery; sessionReady: boolean; onBackToRecord: () => void };

export function RecoveryPage({ recovery, sessionReady, onBackToRecord }: RecoveryPageProps) {
  const { candidates, state, error, success } = recovery;
  return (
    <section className="pv-page pv-recovery-page" aria-labelledby="recovery-title">
      <header className="pv-page-header">
        <h1 id="recovery-title">未完了録音の復旧</h1>
        <p>異常終了後に残ったローカル録音を、確認済みの範囲だけから安全に確定します。</p>
        <div className="pv-page-actions">
          <button type="button" onClick={onBackToRecord}>
            録音に戻る
          </button>
          <button type="button" disabled={!sessionReady || state === "loading" || recovery.running !== null} onClick={() => void recovery.load()}>
            再確認
          </button>
        </div>
      </header>
      {state === "error" && (
        <div className="pv-message error" role="alert">
          <strong>未完了録音を安全に確認できませんでした</strong>
          <span>{error + UNCHANGED}</span>
        </div>
      )}
      {state !== "error" && error !== "" && (
        <div className="pv-message error" role="alert">
          <span>{error + UNCHANGED}</span>
        </div>
      )}
      {success && (
        <div className="pv-card pv-recovery-success" role="status">
          <strong>原音の復旧が完了しました</strong>
          <p>確認済みの音声断片から保存済み音声を作成し、録音途中の元データは変更せず保持しました。</p>
          <button type="button" className="primary" onClick={() => recovery.open(success.meetingId, "meeting")}>
            復旧したノートを開く
          </button>
          <button type="button" disabled={success.originalAudioSha256 === ""} onClick={() => recovery.open(success.meetingId, "audio")}>
            保存済み音声を確認
          </button>
        </div>
      )}
      {state === "loading" && candidates.length === 0 && <p role="status">未完了録音を読み取り専用で確認しています</p>}
      {state === "loading" && candidates.length > 0 && <p role="status">最新状態を再照合しています。完了するまで復旧操作はできません。</p>}
      {state === "ready" && candidates.length === 0 && (
        <div className="pv-empty">
          <strong>未完了録音はありません</strong>
          <p>安全に確定できる候補が見つかった場合だけ、この画面に表示します。</p>
        </div>
      )}
      {candidates.map((candidate) => (
        <CandidateCard key={candidate.meeting_id} candidate={candidate} recovery={recovery} />
      ))}
    </section>
  );
}

// Unreadable storage reads as no dismissal; a write that fails only means the notice comes back next time.
function readDismissed(): string {
  try {
    return window.localStorage.getItem(STORAGE_KEYS.productRecoveryNoticeDismissed) ?? "";
  } catch {
    return "";
  }
}

export function RecoveryNotice({ candidates, onOpen }: { candidates: readonly RecordingRecoveryCandidate[]; onOpen: () => void }) {
  const [dismissed, setDismissed] = useState(readDismissed);
  const key = recoveryNoticeKey(candidates);
  if (candidates.length === 0 || key === "" || key === dismissed) return null;
  return (
    <div className="pv-message notice pv-recovery-notice" role="status">
      <strong>中断された録音があります</strong>
      <span>{candidates.length + "件の保存済み範囲を確認できます。閉じても録音データは削除されません。"}</span>
      <button type="button" onClick={onOpen}>
        確認する
      </button>
      <button
        type="button"
        aria-label="中断された録音のお知らせを閉じる"
        onClick={() => {
          try {
            window.localStorage.setItem(STORAGE_KEYS.productRecoveryNoticeDismissed, key);
          } catch {
            // kept for this page only
          }
          setDismissed(key);
        }}
      >
        ×
      </button>
    </div>
  );
}
