// The structural edits inside one segment's editor: speaker fix by preview, timing, split and merge with the next
// loaded segment. Each creates a revision through the shell's one chain of revision changes.
import { useState, type FormEvent } from "react";
import { describeEditError } from "./edit-errors";
import type { SpeakerPreview, TranscriptEditor } from "./note-workspace";
import type { TranscriptSegment } from "./transcript-window";

type StructuralOperations = Pick<TranscriptEditor, "selectedSequences" | "onToggleSelected" | "onPreviewSpeaker" | "onApplySpeaker" | "onSplit" | "onMergeNext" | "onAdjustTiming">;

// Microseconds as the seconds a form shows (rounded to milliseconds), and typed seconds back.
export const secondsOf = (microseconds: number) => Math.round(microseconds / 1000) / 1000;
export const microsecondsOf = (seconds: number) => Math.round(seconds * 1_000_000);
export const defaultSplitUs = (segment: Pick<TranscriptSegment, "start_us" | "end_us">) => segment.start_us + Math.floor((segment.end_us - segment.start_us) / 2);

const percent = (value: number) => `${Math.round(value * 100)}`;

function confidenceText(preview: SpeakerPreview): string {
  if (preview.confidence_min === null || preview.confidence_min === undefined) return "confidence: 未計測";
  return `confidence: ${percent(preview.confidence_min)}〜${percent(preview.confidence_max ?? 0)}%`;
}

export function StructuralForms({ segment, next, operations }: { segment: TranscriptSegment; next: TranscriptSegment | null; operations: StructuralOperations }) {
  const [busy, setBusy] = useState(false);
  const [speakerError, setSpeakerError] = useState("");
  const [formError, setFormError] = useState("");
  const [names, setNames] = useState(() => segment.speaker_ids.map(String).join(", "));
  const [scope, setScope] = useState("segment");
  const [preview, setPreview] = useState<SpeakerPreview | null>(null);
  const [start, setStart] = useState(() => String(secondsOf(segment.start_us)));
  const [end, setEnd] = useState(() => String(secondsOf(segment.end_us)));
  const [splitAt, setSplitAt] = useState(() => String(secondsOf(defaultSplitUs(segment))));
  const [left, setLeft] = useState(segment.text);
  const [right, setRight] = useState("");
  const [merged, setMerged] = useState(() => (next ? `${segment.text} ${next.text}` : segment.text));
  const selectedCount = operations.selectedSequences.size;

  const run = async (work: () => Promise<void>, onError: (text: string) => void, fallback: string) => {
    setBusy(true);
    try {
      await work();
    } catch (failure) {
      onError(describeEditError(failure, fallback));
    } finally {
      setBusy(false);
    }
  };
  const speakerIds = () => names.split(",").map((name) => name.trim()).filter((name) => name !== "");

  const askPreview = (event: FormEvent) => {
    event.preventDefault();
    setSpeakerError("");
    setPreview(null);
    void run(async () => setPreview(await operations.onPreviewSpeaker(segment.sequence, scope, speakerIds())), setSpeakerError, "対象範囲を安全に確認できませんでした。最新の版を再読込してください。");
  };
  const applyPreview = () => {
    if (!preview) return;
    setSpeakerError("");
    void run(async () => {
      await operations.onApplySpeaker(segment.sequence, preview);
      setPreview(null);
    }, setSpeakerError, "preview後に版または対象が変わりました。もう一度previewしてください。");
  };
  const submit = (work: () => Promise<void>, fallback: string) => (event: FormEvent) => {
    event.preventDefault();
    setFormError("");
    void run(work, setFormError, fallback);
  };
  const minSplit = secondsOf(segment.start_us) + 0.001;
  const maxSplit = secondsOf(segment.end_us) - 0.001;

  return (
    <details className="pv-structural-forms">
      <summary>話者・区間を修正</summary>
      <label>
        <input type="checkbox" checked={operations.selectedSequences.has(segment.sequence)} onChange={(event) => operations.onToggleSelected(segment.sequence, event.target.checked)} />
        一括変更の選択範囲に含める（現在 {selectedCount}件）
      </label>
      <form aria-label="話者を修正" onSubmit={askPreview}>
        <h4>話者を修正</h4>
        <label>
          話者名（複数はカンマ区切り）
          <input value={names} maxLength={740} onChange={(event) => setNames(event.target.value)} disabled={busy} />
        </label>
        <label>
          適用範囲
          <select value={scope} onChange={(event) => setScope(event.target.value)} disabled={busy}>
            <option value="segment">この区間のみ</option>
            <option value="same_cluster">この会議内の同じcluster</option>
            <option value="selected" disabled={selectedCount === 0}>
              選択範囲
            </option>
          </select>
        </label>
        <button type="submit" disabled={busy}>
          {busy ? "確認中…" : "変更対象をpreview"}
        </button>
        {preview && (
          <div className="pv-speaker-preview">
            <p>{preview.target_count}区間へ適用</p>
            <p>
              {secondsOf(preview.start_us ?? 0)}秒〜{secondsOf(preview.end_us ?? 0)}秒
            </p>
            <p>変更後: {preview.speaker_ids.length ? preview.speaker_ids.join(" + ") : "話者不明"}</p>
            <p>{confidenceText(preview)}</p>
            <button type="button" onClick={applyPreview} disabled={busy}>
              previewどおり適用
            </button>
          </div>
        )}
        {speakerError && <p role="alert">{speakerError}</p>}
      </form>
      <form
        aria-label="時刻境界を修正"
        onSubmit={submit(() => operations.onAdjustTiming(segment.sequence, microsecondsOf(Number(start)), microsecondsOf(Number(end))), "時刻境界を保存できませんでした。値と最新の版を確認してください。")}
      >
        <h4>時刻境界を修正</h4>
        <label>
          開始（秒）
          <input type="number" min={0} step={0.001} required value={start} onChange={(event) => setStart(event.target.value)} disabled={busy} />
        </label>
        <label>
          終了（秒）
          <input type="number" min={0.001} step={0.001} required value={end} onChange={(event) => setEnd(event.target.value)} disabled={busy} />
        </label>
        <button type="submit" disabled={busy}>
          新しい版として保存
        </button>
      </form>
      <form
        aria-label="区間を分割"
        onSubmit={submit(() => operations.onSplit(segment.sequence, microsecondsOf(Number(splitAt)), left, right), "区間を分割できませんでした。分割位置と最新の版を確認してください。")}
      >
        <h4>区間を分割</h4>
        <label>
          分割位置（秒）
          <input type="number" min={minSplit} max={maxSplit} step={0.001} required value={splitAt} onChange={(event) => setSplitAt(event.target.value)} disabled={busy} />
        </label>
        <label>
          前半
          <textarea required maxLength={20_000} value={left} onChange={(event) => setLeft(event.target.value)} disabled={busy} />
        </label>
        <label>
          後半
          <textarea required maxLength={20_000} value={right} onChange={(event) => setRight(event.target.value)} disabled={busy} />
        </label>
        <button type="submit" disabled={busy}>
          2区間のpreviewどおり分割
        </button>
      </form>
      {next && (
        <form aria-label="次の区間と結合" onSubmit={submit(() => operations.onMergeNext(segment.sequence, merged), "区間を結合できませんでした。最新の版を再読込してください。")}>
          <h4>次の区間と結合</h4>
          <p>
            {secondsOf(segment.start_us)}秒〜{secondsOf(next.end_us)}秒の2区間を1区間にします。
          </p>
          <label>
            結合後の本文
            <textarea required maxLength={20_000} value={merged} onChange={(event) => setMerged(event.target.value)} disabled={busy} />
          </label>
          <button type="submit" disabled={busy}>
            表示した2区間を結合
          </button>
        </form>
      )}
      {formError && <p role="alert">{formError}</p>}
    </details>
  );
}
