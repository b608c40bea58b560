// The notes list: every meeting as a row, searched by title and project labels. Rows are memoised by meeting and
// their search keys computed once per list, so a keystroke only filters.
import { memo, useMemo, useState, type FormEvent } from "react";
import { EmptyState, PageHeader } from "../foundation";
import { clockDuration, matchesQuery, noteDate, projectLabels, searchKey, statusLabel, type MeetingRecord } from "./meeting-detail";

export type NotesListPageProps = {
  meetings: readonly MeetingRecord[];
  projects: ReadonlyArray<{ project_id?: unknown; name?: unknown }>;
  query: string;
  onQuery: (query: string) => void;
  onOpen: (meetingId: string) => void;
  onUpload: () => void;
  onCreateProject: ((name: string) => Promise<boolean>) | null;
};

// A row that the search leaves out is hidden, not removed: a keystroke then only flips the rows that change.
const NoteRow = memo(function NoteRow({ meeting, labels, hidden, onOpen }: { meeting: MeetingRecord; labels: readonly string[]; hidden: boolean; onOpen: (meetingId: string) => void }) {
  const review = typeof meeting.review_required_count === "number" && meeting.review_required_count > 0 ? meeting.review_required_count : 0;
  return (
    <li hidden={hidden}>
      <button type="button" className="pv-note-row" aria-label={`${meeting.title}を開く`} onClick={() => onOpen(meeting.meeting_id)}>
        {/* One text node per part: the list may hold tens of thousands of rows. */}
        <strong>{meeting.title}</strong>
        <span>{`${noteDate(meeting)} · ${statusLabel(meeting.status)} · version ${meeting.record_version}`}</span>
        {labels.length > 0 && <span aria-label={`プロジェクトタグ: ${labels.join("、")}`}>{labels.join(" · ")}</span>}
        {review > 0 ? <span>{`${review}件 要確認`}</span> : <span className="ok">要確認なし</span>}
        <span>{clockDuration(meeting.duration_us)}</span>
      </button>
    </li>
  );
});

function CreateProjectForm({ onCreate, onClose }: { onCreate: (name: string) => Promise<boolean>; onClose: () => void }) {
  const [name, setName] = useState("");
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState("");
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (trimmed === "") return;
    setSaving(true);
    let created = false;
    try {
      created = await onCreate(trimmed);
    } catch {
      created = false;
    }
    setSaving(false);
    if (created) {
      setName("");
      setResult("プロジェクトタグを作成しました。");
      onClose();
    } else setResult("作成できませんでした。入力を確認して再試行してください。");
  };
  return (
    <>
      <form className="pv-create-project" onSubmit={submit}>
        <label>
          プロジェクト名
          <input
            required
            maxLength={500}
            placeholder="例：新製品開発"
            value={name}
            onChange={(event) => {
              setName(event.target.value);
              setResult("");
            }}
          />
        </label>
        <button type="submit" disabled={saving || name.trim() === ""}>
          {saving ? "作成中…" : "作成"}
        </button>
        <button type="button" onClick={onClose}>
          キャンセル
        </button>
      </form>
      {result && <p role="status">{result}</p>}
    </>
  );
}

export function NotesListPage({ meetings, projects, query, onQuery, onOpen, onUpload, onCreateProject }: NotesListPageProps) {
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState("");
  const names = useMemo(() => new Map(projects.flatMap((project) => (typeof project.project_id === "string" && typeof project.name === "string" ? [[project.project_id, project.name] as const] : []))), [projects]);
  const entries = useMemo(
    () =>
      meetings.map((meeting) => {
        const labels = projectLabels(meeting, names);
        return { meeting, labels, key: searchKey(meeting.title, labels) };
      }),
    [meetings, names],
  );
  const matching = useMemo(() => new Set(entries.filter((entry) => matchesQuery(entry.key, query)).map((entry) => entry.meeting.meeting_id)), [entries, query]);
  return (
    <div className="pv-notes-page">
      <PageHeader
        title="ノート"
        description="録音と取り込んだ音声から作成されたノートを確認します。"
        actions={
          <button type="button" onClick={onUpload}>
            音声を取り込む
          </button>
        }
      />
      <div className="pv-notes-toolbar">
        <input type="search" placeholder="ノートを検索" aria-label="ノートを検索" value={query} onChange={(event) => onQuery(event.target.value)} />
        <button
          type="button"
          disabled={!onCreateProject}
          title={onCreateProject ? "この画面でプロジェクトタグを作成します" : "プロジェクト作成の接続を準備中です"}
          onClick={() => {
            setCreating((value) => !value);
            setCreated("");
          }}
        >
          プロジェクトタグを作成
        </button>
        <span>{matching.size}件</span>
      </div>
      {creating && onCreateProject && (
        <CreateProjectForm
          onCreate={async (name) => {
            const done = await onCreateProject(name);
            if (done) setCreated("プロジェクトタグを作成しました。");
            return done;
          }}
          onClose={() => setCreating(false)}
        />
      )}
      {created && !creating && <p role="status">{created}</p>}
      {meetings.length === 0 ? (
        <EmptyState icon="note" title="ノートはまだありません" body="録音を停止するか、音声を取り込むとノートが作成されます。" />
      ) : matching.size === 0 ? (
        <EmptyState icon="search" title="一致するノートがありません" body="検索条件を変えてください。" />
      ) : null}
      {meetings.length > 0 && (
        <ul className="pv-notes-list" hidden={matching.size === 0}>
          {entries.map((entry) => (
            <NoteRow key={entry.meeting.meeting_id} meeting={entry.meeting} labels={entry.labels} hidden={!matching.has(entry.meeting.meeting_id)} onOpen={onOpen} />
          ))}
        </ul>
      )}
    </div>
  );
}
