// Short statements of where the data lives, for the profile page, the plan settings and a note.
import { useState } from "react";
import { localApiRequest, isRecord } from "../foundation";
import { destinationStateOf, externalStatusLine, storageDestinationText, useCloudStorageStatus } from "./cloud-storage";
import { useStorageLocation, type StorageLocationState } from "./storage-location";
import { displayStoragePath } from "./storage-text";

export function storageLocationText(state: StorageLocationState): string {
  if (!state.desktop) return "デスクトップアプリで現在のローカル保存先を確認できます。";
  if (state.loading) return "確認中…";
  if (state.location) return displayStoragePath(state.location.active_root);
  return "現在のローカル保存先を確認できません。";
}

function useStorageTexts() {
  const cloud = useCloudStorageStatus();
  const location = useStorageLocation();
  const state = destinationStateOf(cloud);
  return {
    destination: storageDestinationText(cloud.status, state),
    location: storageLocationText(location),
    tooltip: location.location ? displayStoragePath(location.location.active_root) : undefined,
    external: externalStatusLine(cloud.status, state),
  };
}

export function StorageLocationSummary({ onOpenSettings }: { onOpenSettings?: () => void }) {
  const texts = useStorageTexts();
  return (
    <section className="pv-card pv-storage-summary" aria-labelledby="pv-storage-summary-title">
      <h3 id="pv-storage-summary-title">現在の保存先</h3>
      <strong>{texts.destination}</strong>
      <span title={texts.tooltip}>{texts.location}</span>
      <p className="pv-storage-external-status">{texts.external}</p>
      {onOpenSettings && (
        <button type="button" onClick={onOpenSettings}>
          保存先の設定を開く
        </button>
      )}
    </section>
  );
}

export function PlanStorageStatus({ onOpenSettings }: { onOpenSettings?: () => void }) {
  const texts = useStorageTexts();
  return (
    <div className="pv-plan-storage" role="group" aria-label="プランの保存先">
      <span>会議データの保存先</span>
      <strong>{texts.destination}</strong>
      <span title={texts.tooltip}>{texts.location}</span>
      <p className="pv-storage-external-status">{texts.external}</p>
      {onOpenSettings && (
        <button type="button" onClick={onOpenSettings}>
          変更
        </button>
      )}
    </div>
  );
}

export function MeetingCloudSaveCard({ meetingId }: { meetingId: string }) {
  const cloud = useCloudStorageStatus();
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ tone: "status" | "alert"; text: string } | null>(null);
  const effective = cloud.status?.effective_destination;
  const available = effective?.connected === true && effective.provider === "GOOGLE_DRIVE";

  const enqueue = async () => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      const answer = await localApiRequest(`/api/v1/cloud-storage/meetings/${encodeURIComponent(meetingId)}/enqueue`, {
        method: "POST",
        body: JSON.stringify({ explicit_opt_in: true }),
      });
      if (!isRecord(answer) || answer.enqueued !== true) throw new Error("managed_cloud_storage_enqueue_failed");
      const verified = isRecord(answer.job) && answer.job.state === "verified";
      setMessage({
        tone: "status",
        text: verified ? "この録音はGoogle Driveへ保存済みです。" : "Google Driveへの保存を受け付けました。録音原本はこの端末に残ります。",
      });
      cloud.refresh();
    } catch {
      setMessage({ tone: "alert", text: "Google Driveへの保存を開始できませんでした。録音原本はこの端末に保存されたままです。" });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="pv-card pv-meeting-cloud-save" aria-labelledby={`pv-meeting-cloud-save-${meetingId}`}>
      <h3 id={`pv-meeting-cloud-save-${meetingId}`}>Google Driveへ保存</h3>
      {available ? (
        <>
          <p>{(effective?.display_name ?? "Google Drive") + "・" + (effective?.auto_save ? "自動保存が有効" : "この会議は手動で保存")}</p>
          <button type="button" disabled={busy} onClick={enqueue}>
            {busy ? "保存を受付中…" : "Google Driveへ手動保存"}
          </button>
        </>
      ) : (
        <p>設定でGoogle Driveを接続し、既定先に選ぶと利用できます。</p>
      )}
      {message && <p role={message.tone}>{message.text}</p>}
    </section>
  );
}
