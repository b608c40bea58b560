// Whether recordings are also copied to a Google Drive connection; the connection itself is made on the web.
import { useEffect, useRef, useState } from "react";
import { desktopBridge } from "../foundation";
import {
  announceCloudStorageStatus,
  CLOUD_WEB_ORIGIN,
  cloudStorageRequest,
  useCloudStorageStatus,
  type CloudStorageStatus,
} from "./cloud-storage";

const PCLOUD_NOTE = "pCloud：Desktop版は準備中（Web版のみ）。接続済みでもDesktopの保存先には選べません。";

function storedChoice(status: CloudStorageStatus): string {
  return status.preference.connection_id ?? "local";
}

export function CloudStorageDestinationSettings() {
  const cloud = useCloudStorageStatus();
  const { status } = cloud;
  const [choice, setChoice] = useState("local");
  const [autoSave, setAutoSave] = useState(false);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<{ tone: "status" | "alert"; text: string } | null>(null);
  const savingRef = useRef(false);

  useEffect(() => {
    if (!status || savingRef.current) return;
    setChoice(storedChoice(status));
    setAutoSave(status.preference.auto_save);
  }, [status]);

  const drives = status?.connections.filter((connection) => connection.provider === "GOOGLE_DRIVE" && connection.desktop_supported) ?? [];
  const driveChosen = choice !== "local";
  const changed =
    status !== null && (choice !== storedChoice(status) || (driveChosen && autoSave !== status.preference.auto_save));

  const save = async () => {
    if (!status || !changed || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setMessage(null);
    try {
      const answer = await cloudStorageRequest("/api/v1/cloud-storage/preference", {
        method: "PUT",
        body: {
          provider: driveChosen ? "GOOGLE_DRIVE" : null,
          connection_id: driveChosen ? choice : null,
          auto_save: driveChosen ? autoSave : false,
          expected_state_version: status.preference.state_version,
        },
      });
      announceCloudStorageStatus(answer);
      setMessage({
        tone: "status",
        text: driveChosen
          ? `既定先をGoogle Drive（${autoSave ? "録音後に自動保存" : "会議ノートから手動保存"}）へ変更しました。`
          : "既定先をこの端末だけに変更しました。",
      });
    } catch {
      setMessage({ tone: "alert", text: "外部保存の設定を変更できませんでした。接続状況を再確認して、もう一度お試しください。" });
      cloud.refresh();
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const manage = async () => {
    try {
      if (desktopBridge.isDesktop()) await desktopBridge.invoke("open_managed_cloud_storage_settings", {});
      else if (!window.open(CLOUD_WEB_ORIGIN + "/?desktop_storage=1", "_blank", "noopener,noreferrer")) {
        // A blocked window.open with noopener also returns null; nothing more to know here.
      }
    } catch {
      setMessage({ tone: "alert", text: "Web版のGoogle Drive設定を開けませんでした。ブラウザーでVornAI Daruv Webを開いてください。" });
    }
  };

  const waiting = status ? status.jobs.queued + status.jobs.retry_wait : 0;
  return (
    <section className="pv-cloud-destination" aria-labelledby="pv-cloud-destination-title">
      <h3 id="pv-cloud-destination-title">外部保存の既定先</h3>
      <p>録音原本は必ず先にこの端末へ保存します。Google Driveへのコピー失敗で録音停止やローカル保存が失敗することはありません。</p>
      <button type="button" onClick={manage}>
        Web版で接続を管理
      </button>
      {cloud.loading && !status && <p>Google Driveの接続状況を確認中…</p>}
      {!cloud.loading && !status && (
        <p role="alert">Google Driveの接続状況を確認できません。VornAI Daruvアカウントの接続を確認してください。</p>
      )}
      {status && (
        <>
          <fieldset disabled={saving}>
            <legend>保存先</legend>
            <label>
              <input
                type="radio"
                name="managed-cloud-destination"
                value="local"
                checked={choice === "local"}
                onChange={() => {
                  setChoice("local");
                  setAutoSave(false);
                }}
              />
              <span>この端末だけ</span>
              <small>外部へコピーしません。</small>
            </label>
            {drives.map((drive) => (
              <label key={drive.connection_id}>
                <input
                  type="radio"
                  name="managed-cloud-destination"
                  value={drive.connection_id}
                  checked={choice === drive.connection_id}
                  onChange={() => setChoice(drive.connection_id)}
                />
                <span>{drive.display_name}</span>
                <small>{"保存フォルダー：" + drive.root_folder_name}</small>
              </label>
            ))}
          </fieldset>
          {drives.length === 0 && <p>Google Driveは未接続です。上の「Web版で接続を管理」から接続すると、ここで選べます。</p>}
          {driveChosen && (
            <label className="pv-cloud-auto-save">
              <input type="checkbox" checked={autoSave} disabled={saving} onChange={(event) => setAutoSave(event.target.checked)} />
              <span>録音のローカル保存完了後、Google Driveへ自動保存</span>
              <small>オフの場合は、保存したい会議のノートから「Google Driveへ手動保存」を押します。</small>
            </label>
          )}
          <p>{driveChosen ? `選択：Google Drive（${autoSave ? "自動" : "手動"}）` : "選択：この端末だけ"}</p>
          {waiting > 0 && <p>{`Google Driveへの保存待ち：${waiting}件。録音原本はこの端末へ保存済みです。`}</p>}
          <button type="button" disabled={!changed || saving} onClick={save}>
            {saving ? "保存中…" : "外部保存設定を保存"}
          </button>
        </>
      )}
      <p>{PCLOUD_NOTE}</p>
      {message && (
        <p role={message.tone} className={message.tone === "alert" ? "pv-cloud-error" : "pv-cloud-success"}>
          {message.text}
        </p>
      )}
    </section>
  );
}
