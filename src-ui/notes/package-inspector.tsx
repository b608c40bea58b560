// The check of a share file received from another computer: the file goes to the local core as it is, and only a
// summary that passes every check and is not expired is shown. Nothing is imported.
import { useRef, useState } from "react";
import { readLocalJson } from "../foundation";
import { includedInformationText, isReviewPackageSummary, reviewErrorCode, scopeLabel, shownDate, SHARE_ROLES, type ReviewPackageSummary } from "./review-model";

const FAILURES: Record<string, string> = {
  workspace_permission_denied: "この共有ファイルを確認する権限がありません。",
  review_package_invalid: "共有ファイルの内容を確認できませんでした。内容は表示していません。",
};
const GENERAL_FAILURE = "共有ファイルを確認できませんでした。内容は表示していません。";
const EMPTY_FILE = "空のファイルは確認できません。";
const EXPIRED = "この共有ファイルは期限切れです。内容は表示していません。";

export async function inspectReviewPackage(file: Blob): Promise<ReviewPackageSummary> {
  const response = await fetch("/api/v1/review-packages/inspect", {
    method: "POST",
    credentials: "same-origin",
    cache: "no-store",
    headers: { "content-type": "application/octet-stream" },
    body: file,
  });
  const answer = await readLocalJson(response, "review_package_inspect_failed");
  if (!isReviewPackageSummary(answer)) throw new Error("review_package_inspect_failed");
  return answer;
}

export const describeInspectFailure = (failure: unknown) => {
  const code = reviewErrorCode(failure);
  return code !== null && Object.hasOwn(FAILURES, code) ? FAILURES[code]! : GENERAL_FAILURE;
};

type Result = { kind: "none" } | { kind: "checking" } | { kind: "failed"; text: string } | { kind: "done"; summary: ReviewPackageSummary };

export function ReviewPackageInspector() {
  const [result, setResult] = useState<Result>({ kind: "none" });
  const input = useRef<HTMLInputElement>(null);
  // Only the newest choice's answer is shown.
  const generation = useRef(0);

  const choose = async (file: File | undefined) => {
    if (input.current) input.current.value = "";
    if (!file) return;
    const mine = ++generation.current;
    if (file.size === 0) return setResult({ kind: "failed", text: EMPTY_FILE });
    setResult({ kind: "checking" });
    try {
      const summary = await inspectReviewPackage(file);
      if (mine === generation.current) setResult({ kind: "done", summary });
    } catch (failure) {
      if (mine === generation.current) setResult({ kind: "failed", text: describeInspectFailure(failure) });
    }
  };

  const summary = result.kind === "done" ? result.summary : null;
  const live =
    result.kind === "checking"
      ? "受け取った会議データを確認しています。"
      : result.kind === "failed"
        ? `確認できませんでした。${result.text}`
        : summary?.status === "expired"
          ? EXPIRED
          : summary
            ? "確認が完了しました。内容を表示しています。ノート一覧には追加していません。"
            : "";
  return (
    <section className="pv-card pv-package-inspector" aria-labelledby="package-inspector-title">
      <h2 id="package-inspector-title">受け取った会議データを確認</h2>
      <p>別のPCから受け取った共有ファイルの安全性と内容を確認します。確認だけを行い、ノート一覧には追加しません。</p>
      <p role="status" className="pv-visually-hidden">
        {live}
      </p>
      <input ref={input} type="file" accept=".zip" hidden aria-label="共有ファイル" onChange={(event) => void choose(event.target.files?.[0])} />
      <button type="button" disabled={result.kind === "checking"} onClick={() => input.current?.click()}>
        {result.kind === "checking" ? "確認中…" : "共有ファイルを選んで確認"}
      </button>
      {result.kind === "failed" && <p className="pv-message error">{result.text}</p>}
      {summary?.status === "expired" && <p className="pv-message">{EXPIRED}</p>}
      {summary?.status === "ok" && (
        <dl>
          <dt>役割</dt>
          <dd>{SHARE_ROLES[summary.share_role]}</dd>
          <dt>期限</dt>
          <dd>{shownDate(summary.share_expires_at)}</dd>
          <dt>文字起こし</dt>
          <dd>含まれます（共有ファイル作成時の内容）</dd>
          <dt>範囲</dt>
          <dd>{scopeLabel(summary.scope)}</dd>
          <dt>音声</dt>
          <dd>{summary.audio_included ? "含まれます（作成時に明示指定）" : "含まれません"}</dd>
          <dt>含まれる情報</dt>
          <dd>{includedInformationText(summary.included_information)}</dd>
        </dl>
      )}
    </section>
  );
}
