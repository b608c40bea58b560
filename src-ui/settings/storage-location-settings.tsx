// Where the meeting data lives, and moving it: preview, apply in one of two modes, or roll back; the host then
// restarts the program.
import { useEffect, useRef, useState } from "react";
import { desktopBridge } from "../foundation";
import { CloudStorageDestinationSettings } from "./cloud-storage-destination";
import {
  applyStorageChange,
  getStorageLocation,
  previewStorageChange,
  rollbackStorageLocation,
  type StorageChangeMode,
  type StorageLocation,
  type StoragePreview,
} from "./storage-location";
import { displayStoragePath, formatStorageBytes, storageErrorMessage } from "./storage-text";

const MODES: ReadonlyArray<{ mode: StorageChangeMode; label: string; detail: string }> = [
  { mode: "future_only", label: "今後の新しいデータだけ", detail: "現在のデータは元の場所に残し、新しい保存先へ切り替えます。" },
  { mode: "copy_and_switch", label: "既存データもコピー", detail: "全ファイルを照合してコピーし、確認できた後に保存先を切り替えます。" },
];

export const ROLLBACK_CONFIRMATION = "以前の保存先へ戻します。現在の保存先は削除せず、アプリを再起動します。よろしいですか？";

export function StorageLocationSettings() {
  if (!desktopBridge.isDesktop()) {
    return (
      <section className="pv-storage-location-unavailable">
        <h3>保存先の変更はデスクトップアプリで利用できます</h3>
        <p>ブラウザー表示では現在の保存先を変更しません。</p>
      </section>
    );
  }
  return <DesktopStorageLocationSettings />;
}

function DesktopStorageLocationSettings() {
  const [location, setLocation] = useState<StorageLocation | null>(null);
  const [loading, setLoading] = useState(true);
  const [mode, setMode] = useState<StorageChangeMode>("future_only");
  const [folder, setFolder] = useState<string | null>(null);
  const [preview, setPreview] = useState<StoragePreview | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  // Set at once, so a second press before the re-render sends nothing.
  const running = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    getStorageLocation().then(
      (found) => mounted.current && setLocation(found),
      (failure: unknown) => mounted.current && setError(storageErrorMessage(failure)),
    ).finally(() => mounted.current && setLoading(false));
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = async (step: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    setSuccess("");
    try {
      await step();
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const chooseFolder = () =>
    run(async () => {
      try {
        const chosen = await desktopBridge.chooseFolder("保存先を選択");
        if (typeof chosen !== "string" || !mounted.current) return;
        setFolder(chosen);
        setPreview(null);
      } catch (failure) {
        if (mounted.current) setError(storageErrorMessage(failure));
      }
    });

  const previewChange = () =>
    run(async () => {
      if (folder === null) return;
      try {
        const planned = await previewStorageChange(folder, mode);
        if (mounted.current) setPreview(planned);
      } catch (failure) {
        if (!mounted.current) return;
        setPreview(null);
        setError(storageErrorMessage(failure));
      }
    });

  const canApply = preview !== null && preview.mode === mode && folder !== null;
  const apply = () =>
    run(async () => {
      if (!canApply || folder === null) return;
      try {
        const result = await applyStorageChange(folder, mode);
        if (!mounted.current) return;
        setSuccess(
          result.sourceRetained
            ? "保存先を切り替えました。元のデータを残したまま、アプリを再起動します。"
            : "保存先を切り替えました。アプリを再起動します。",
        );
      } catch (failure) {
        if (!mounted.current) return;
        setPreview(null);
        setError(storageErrorMessage(failure));
      }
    });

  const rollback = () =>
    run(async () => {
      if (!location?.rollback_available) return;
      try {
        const confirmed = await desktopBridge.confirm({
          message: ROLLBACK_CONFIRMATION,
          title: "以前の保存先に戻す",
          kind: "warning",
          okLabel: "戻す",
          cancelLabel: "キャンセル",
        });
        if (!confirmed) return;
        await rollbackStorageLocation();
        if (mounted.current) setSuccess("以前の保存先へ戻しました。どちらの保存データも削除せず、アプリを再起動します。");
      } catch (failure) {
        if (mounted.current) setError(storageErrorMessage(failure));
      }
    });

  const locked = busy || loading;
  return (
    <section className="pv-storage-location" aria-busy={busy}>
      <CloudStorageDestinationSettings />
      <div className="pv-storage-current">
        <span>現在の保存先</span>
        <strong>{loading ? "確認中…" : location ? displayStoragePath(location.active_root) : "確認できません"}</strong>
        {location?.rollback_available && (
          <button type="button" disabled={locked} onClick={rollback}>
            以前の保存先に戻す
          </button>
        )}
      </div>
      <fieldset className="pv-storage-mode" disabled={locked}>
        <legend>変更方法</legend>
        {MODES.map((choice) => (
          <label key={choice.mode}>
            <input
              type="radio"
              name="storage-change-mode"
              value={choice.mode}
              checked={mode === choice.mode}
              onChange={() => {
                setMode(choice.mode);
                setPreview(null);
              }}
            />
            <span>{choice.label}</span>
            <small>{choice.detail}</small>
          </label>
        ))}
      </fieldset>
      <div className="pv-storage-picker">
        <button type="button" disabled={locked} onClick={chooseFolder}>
          フォルダーを選ぶ
        </button>
        <span className="pv-storage-chosen">{folder !== null ? displayStoragePath(folder) : "未選択"}</span>
        <button type="button" disabled={locked || folder === null} onClick={previewChange}>
          移動内容を確認
        </button>
      </div>
      {preview && preview.mode === mode && (
        <div className="pv-storage-preview">
          <dl>
            <dt>対象ファイル</dt>
            <dd>{preview.file_count.toLocaleString("ja-JP") + " 件"}</dd>
            <dt>既存データ</dt>
            <dd>{formatStorageBytes(preview.source_bytes)}</dd>
            <dt>必要な空き</dt>
            <dd>{formatStorageBytes(preview.required_bytes)}</dd>
            <dt>利用可能</dt>
            <dd>{formatStorageBytes(preview.available_bytes)}</dd>
          </dl>
          <p>コピー内容をファイルごとに照合し、切替記録を安全に保存します。元データは自動削除しません。</p>
          <button type="button" disabled={busy || !canApply} onClick={apply}>
            {busy ? "切替を準備中…" : "内容を確認して切り替える"}
          </button>
        </div>
      )}
      {success && (
        <p className="pv-storage-success" role="status">
          {success}
        </p>
      )}
      {error && (
        <p className="pv-storage-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
