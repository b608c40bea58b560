// The export box: one file of the current revision, prepared by the local core in the chosen format and handed to
// the page for download once its answer passed every check.
import { useEffect, useRef, useState } from "react";
import { readLocalJson } from "../foundation";
import { checkExportAnswer, defaultFormat, EXPORT_FAILED, EXPORT_GROUPS, exportBlockingReason, exportSizeText } from "./exports";

export type ExportBoxProps = {
  meetingId: string | null;
  revisionId: string | null;
  availableFormats: readonly string[];
  pendingDraftCount: number;
  onPreparedDownload: (url: string) => void;
};

export function ExportBox({ meetingId, revisionId, availableFormats, pendingDraftCount, onPreparedDownload }: ExportBoxProps) {
  const [chosen, setChosen] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const [size, setSize] = useState<string | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    generation.current += 1;
    setBusy(false);
    setError(false);
    setSize(null);
  }, [meetingId, revisionId]);

  // The default is derived, never set by an effect: an effect of the first render, run after the user had already
  // chosen (a slow machine delays it), put the default back over the choice.
  const format = availableFormats.includes(chosen) ? chosen : defaultFormat(availableFormats);
  const reason = exportBlockingReason(meetingId, revisionId, pendingDraftCount, availableFormats);
  const disabled = reason !== null || format === "" || busy;

  const prepare = async () => {
    if (disabled || !meetingId || !revisionId) return;
    const mine = ++generation.current;
    setBusy(true);
    setError(false);
    setSize(null);
    let prepared = null;
    try {
      const response = await fetch(`/api/v1/meetings/${encodeURIComponent(meetingId)}/exports/prepare`, {
        method: "POST",
        credentials: "same-origin",
        cache: "no-store",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ export_format: format, expected_revision_id: revisionId }),
      });
      prepared = checkExportAnswer(await readLocalJson(response, EXPORT_FAILED), { meetingId, revisionId, format }, window.location.origin);
    } catch {
      prepared = null;
    }
    if (mine !== generation.current) return;
    setBusy(false);
    if (!prepared) {
      setError(true);
      return;
    }
    setSize(exportSizeText(prepared.sizeBytes));
    onPreparedDownload(prepared.downloadUrl);
  };

  const groups = EXPORT_GROUPS.map(([label, formats]) => [label, formats.filter(([value]) => availableFormats.includes(value))] as const).filter(([, formats]) => formats.length > 0);
  return (
    <section className="pv-card pv-export-box" aria-label="オンデマンド書き出し">
      <h3>必要な形式だけ保存</h3>
      <p>用途と形式を選ぶと、現在の文字起こし版を端末内で検証して準備します。</p>
      <span className="pv-badge">端末内で準備</span>
      <label>
        目的と形式
        <select
          aria-label="書き出し形式"
          value={format}
          disabled={disabled}
          onChange={(event) => {
            setChosen(event.target.value);
            setSize(null);
            setError(false);
          }}
        >
          {groups.length === 0 ? (
            <option value="">利用できる形式がありません</option>
          ) : (
            groups.map(([label, formats]) => (
              <optgroup key={label} label={label}>
                {formats.map(([value, text]) => (
                  <option key={value} value={value}>
                    {text}
                  </option>
                ))}
              </optgroup>
            ))
          )}
        </select>
      </label>
      {reason && <p>{reason}</p>}
      {error && <p role="alert">{EXPORT_FAILED}</p>}
      {busy && <p role="status">準備中…</p>}
      {size !== null && <p role="status">準備完了（サイズ: {size}）</p>}
      <button type="button" disabled={disabled} onClick={() => void prepare()}>
        {busy ? "準備中…" : "この形式を準備して保存"}
      </button>
    </section>
  );
}

// The page's download of a prepared file: a temporary link with an empty download name.
export function openDownload(url: string): void {
  const link = document.createElement("a");
  link.href = url;
  link.download = "";
  link.rel = "noopener";
  document.body.append(link);
  link.click();
  link.remove();
}
