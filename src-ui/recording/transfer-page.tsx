// The meeting data transfer page: recording files received from another computer, imported one after another,
// with the received share file check between the import area and the history.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { formatSize, IMPORT_ACCEPT, IMPORT_STATUS_LABELS, typeLabel, type ImportQueueItem } from "./import-checks";
import type { MeetingImport } from "./import-workspace";

type Project = { project_id: string; name: string; archived_at: string | null };
type HistoryMeeting = { meeting_id: string; title?: unknown; status?: unknown; duration_us?: unknown };

export type MeetingDataTransferPageProps = {
  importer: MeetingImport;
  projects: readonly Project[];
  meetings: readonly HistoryMeeting[];
  workspaceBusy: boolean;
  // The received share file check of the notes pages; it sits between the import area and the history.
  shareInspector?: ReactNode;
};

function addedTime(ms: number): string {
  const at = new Date(ms);
  return `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
}

// The local object link lives as long as its row is the selected one.
function Preview({ row }: { row: ImportQueueItem }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (typeof URL.createObjectURL !== "function") return;
    const link = URL.createObjectURL(row.file);
    setUrl(link);
    return () => URL.revokeObjectURL(link);
  }, [row.file]);
  const video = row.file.type.startsWith("video/") || row.file.name.toLowerCase().endsWith(".mp4");
  return (
    <figure className="pv-import-preview">
      {url && (video ? <video src={url} controls /> : <audio src={url} controls />)}
      <figcaption>選択したローカルファイルの直接プレビューです。外部へ送信しません。</figcaption>
    </figure>
  );
}

export function MeetingDataTransferPage({ importer, projects, meetings, workspaceBusy, shareInspector }: MeetingDataTransferPageProps) {
  const input = useRef<HTMLInputElement>(null);
  const { rows, running, pending } = importer;
  const selectedRows = rows.filter((row) => row.status === "selected");
  const failed = rows.some((row) => row.status === "failed");
  const selected = rows.find((row) => row.id === importer.selectedRowId) ?? null;
  const editable = selected !== null && selected.status === "selected" && !running && !selected.pendingReplay;
  const listedProjects = projects.filter((project) => project.archived_at === null);
  const receiveDisabled = selectedRows.length === 0 || failed || running || workspaceBusy || importer.busy;
  return (
    <section className="pv-page pv-transfer-page" aria-labelledby="transfer-title">
      <header className="pv-page-header">
        <h1 id="transfer-title">会議データの送受信</h1>
        <p>送る会議のノートを開き、レビューの「共有を作成」から相手へ渡すファイルを保存します。</p>
      </header>
      {pending && (
        <div className="pv-message notice" role="status" data-pending-import={pending.operationId}>
          <strong>前回の受け取り確認が残っています</strong>
          <span>{`「${pending.fileName}」を再選択すると、ノート名とプロジェクトを復元し、前回の内容を引き継いで安全に確認します。`}</span>
        </div>
      )}
      {importer.error !== "" && (
        <p className="pv-message error" role="alert">
          {importer.error}
        </p>
      )}
      <div
        className="pv-card pv-drop-zone"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          if (!running) importer.addFiles(Array.from(event.dataTransfer.files));
        }}
      >
        <h2>録音ファイルを受け取る</h2>
        <p>複数選択可 · 対応形式: mp3, wav, m4a, mp4 · 1ファイル最大2GB</p>
        <input
          ref={input}
          id="import-files"
          type="file"
          multiple
          accept={IMPORT_ACCEPT}
          hidden
          onChange={(event) => {
            importer.addFiles(Array.from(event.target.files ?? []));
            event.target.value = "";
          }}
        />
        <button type="button" disabled={running} onClick={() => input.current?.click()}>
          アップロード
        </button>
        {importer.refusal !== "" && <p role="status">{importer.refusal}</p>}
      </div>
      {rows.length > 0 && (
        <div className="pv-card pv-import-queue">
          <h2>受け取るファイル</h2>
          <table>
            <thead>
              <tr>
                <th scope="col">ファイル名</th>
                <th scope="col">種類</th>
                <th scope="col">サイズ</th>
                <th scope="col">状態</th>
                <th scope="col">追加時刻</th>
                <th scope="col">操作</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={row.id} data-row-status={row.status} aria-selected={row.id === importer.selectedRowId} onClick={() => importer.selectRow(row.id)}>
                  <td>{row.file.name}</td>
                  <td>{typeLabel(row.file.name)}</td>
                  <td>{formatSize(row.file.size)}</td>
                  <td>
                    {IMPORT_STATUS_LABELS[row.status]}
                    {/* WebKit may send no upload progress event for a small file: the bar stands at 0 until one comes. */}
                    {row.status === "importing" && (
                      <progress
                        aria-label={`${row.file.name} の送信`}
                        max={100}
                        value={importer.progress ? Math.round((importer.progress.sent / Math.max(1, importer.progress.total)) * 100) : 0}
                      />
                    )}
                  </td>
                  <td>{addedTime(row.addedAt)}</td>
                  <td>
                    {row.status === "failed" && (
                      <button type="button" disabled={running || importer.busy} onClick={() => void importer.retryRow(row.id)}>
                        同じ内容で再試行
                      </button>
                    )}
                    {row.status === "failed" && row.unreleased && <p role="status">完了状態を確認できないため、この失敗行はまだ外せません。同じ内容で再試行してください。</p>}
                    {(row.status === "selected" || row.status === "failed") && (
                      <button type="button" disabled={running || importer.removing !== null} onClick={() => void importer.removeRow(row.id)}>
                        {importer.removing === row.id ? "確認中…" : "受け取り対象から外す"}
                      </button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <p>{failed ? "完了を確認できないファイルを再試行するか、受け取り対象から外してから次へ進んでください。" : "選んだ順にこの端末へ保存します。途中で失敗した場合は、そのファイルから再試行できます。"}</p>
          <button type="button" className="primary" disabled={receiveDisabled} onClick={() => void importer.receiveAll()}>
            {running ? "会議データを受け取っています…" : selectedRows.length > 0 ? `${selectedRows.length}件をこの端末へ受け取る` : "受け取るファイルを選択"}
          </button>
          <button type="button" disabled={running || importer.removing !== null} onClick={() => void importer.clearFinished()}>
            完了・失敗をクリア
          </button>
        </div>
      )}
      {selected && (
        <div className="pv-card pv-import-selected">
          <Preview row={selected} />
          <label>
            ノート名
            <input type="text" maxLength={200} value={selected.title} disabled={!editable} onChange={(event) => importer.editRow(selected.id, { title: event.target.value })} />
          </label>
          <label>
            プロジェクト
            <select value={selected.projectId} disabled={!editable} onChange={(event) => importer.editRow(selected.id, { projectId: event.target.value })}>
              <option value="">未分類</option>
              {selected.projectId !== "" && !listedProjects.some((project) => project.project_id === selected.projectId) && (
                <option value={selected.projectId}>前回指定したプロジェクト（現在の一覧外）</option>
              )}
              {listedProjects.map((project) => (
                <option key={project.project_id} value={project.project_id}>
                  {project.name}
                </option>
              ))}
            </select>
          </label>
          {selected.pendingReplay && (
            <p>
              <strong>前回と同じ設定を復元しました</strong>
              <span>確定済みかを安全に照合するため、この再試行中はノート名とプロジェクトを変更できません。</span>
            </p>
          )}
          {selected.status === "failed" && (
            <p>
              <strong>取り込みの確定を確認できませんでした</strong>
              <span>後続ファイルは送信していません。同じファイルと設定で再試行してください。</span>
            </p>
          )}
        </div>
      )}
      <div className="pv-transfer-share-inspector" data-slot="share-inspector">
        {shareInspector}
      </div>
      <div className="pv-card pv-import-history">
        <h2>受け取り・録音履歴</h2>
        <ul>
          {meetings.slice(0, 8).map((meeting) => (
            <li key={meeting.meeting_id}>
              <span>{typeof meeting.title === "string" ? meeting.title : ""}</span>
              <span>{typeof meeting.status === "string" ? meeting.status : ""}</span>
              <span>{typeof meeting.duration_us === "number" ? `${Math.round(meeting.duration_us / 1_000_000)}秒` : ""}</span>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
