// The topic trackers card of the insights page: the list, the form that creates and edits, the delete with its
// confirmation, and the selected tracker's counts, trend and evidence. Aggregate answers carry a generation, so
// one for a tracker no longer selected, or arriving after the card closed, is dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { useDialogFocusTrap } from "../foundation";
import {
  canSaveForm,
  EMPTY_TRACKER_FORM,
  formOfTracker,
  topicTrackerRequests,
  trackerValuesOf,
  type TopicEvidence,
  type TopicTracker,
  type TopicTrackerAggregate,
  type TopicTrackerForm,
} from "./topic-trackers";

export const TOPIC_TRACKER_TEXTS = {
  listFailed: "追跡トピックを読み込めません。再読み込みしてください。",
  aggregateFailed: "トピック集計を読み込めません。録音や文字起こしには影響ありません。",
  saveFailed: "追跡トピックを保存できません。入力・権限・更新版を確認してください。",
  deleteFailed: "追跡トピックを削除できません。更新版を再読み込みしてください。",
  noMentions: "この条件に一致する発言はありません。固定サンプル値は表示していません。",
  truncated: "根拠は先頭100区間まで表示しています。",
  updating: "文字起こし索引を更新中です。完了後に件数を再確認してください。",
} as const;

export type TopicProject = { project_id: string; name: string };

export type TopicTrackersCardProps = {
  projects: readonly TopicProject[];
  onOpenEvidence: (item: TopicEvidence, target: "transcript" | "audio") => void;
};

const two = (value: number) => String(value).padStart(2, "0");

function startLabel(startUs: number): string {
  const seconds = Math.floor(startUs / 1_000_000);
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}

function dateLabel(text: string): string {
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? text : at.toLocaleDateString("ja-JP");
}

export function TopicTrackersCard({ projects, onOpenEvidence }: TopicTrackersCardProps) {
  const [trackers, setTrackers] = useState<TopicTracker[]>([]);
  const [listLoaded, setListLoaded] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [aggregate, setAggregate] = useState<TopicTrackerAggregate | null>(null);
  const [aggregateLoading, setAggregateLoading] = useState(false);
  const [form, setForm] = useState<TopicTrackerForm>(EMPTY_TRACKER_FORM);
  const [editing, setEditing] = useState<TopicTracker | null>(null);
  const [confirming, setConfirming] = useState<TopicTracker | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const generation = useRef(0);
  const open = useRef(true);
  const selectedRef = useRef<string | null>(null);
  const [dialog, setDialog] = useState<HTMLElement | null>(null);
  const deleteButton = useRef<HTMLButtonElement>(null);

  const loadAggregate = useCallback(async (trackerId: string | null) => {
    const mine = ++generation.current;
    setAggregate(null);
    selectedRef.current = trackerId;
    setSelectedId(trackerId);
    if (trackerId === null) {
      setAggregateLoading(false);
      return;
    }
    setAggregateLoading(true);
    try {
      const answer = await topicTrackerRequests.aggregate(trackerId);
      if (mine !== generation.current) return;
      setAggregate(answer);
    } catch {
      if (mine !== generation.current) return;
      setAggregate(null);
      setError(TOPIC_TRACKER_TEXTS.aggregateFailed);
    } finally {
      if (mine === generation.current) setAggregateLoading(false);
    }
  }, []);

  const loadList = useCallback(async () => {
    setRunning(true);
    setError("");
    try {
      const items = await topicTrackerRequests.list();
      if (!open.current) return;
      setTrackers(items);
      setListLoaded(true);
      const kept = items.find((item) => item.topic_tracker_id === selectedRef.current) ?? items[0] ?? null;
      void loadAggregate(kept?.topic_tracker_id ?? null);
    } catch {
      if (open.current) setError(TOPIC_TRACKER_TEXTS.listFailed);
    } finally {
      if (open.current) setRunning(false);
    }
  }, [loadAggregate]);

  useEffect(() => {
    open.current = true;
    void loadList();
    return () => {
      open.current = false;
      generation.current += 1;
    };
  }, [loadList]);

  const endEditing = () => {
    setEditing(null);
    setForm(EMPTY_TRACKER_FORM);
  };

  const save = async () => {
    if (running || !canSaveForm(form)) return;
    setRunning(true);
    setError("");
    try {
      const values = trackerValuesOf(form);
      const saved = editing ? await topicTrackerRequests.update(editing, values) : await topicTrackerRequests.create(values);
      if (!open.current) return;
      setTrackers((list) => (editing ? list.map((item) => (item.topic_tracker_id === saved.topic_tracker_id ? saved : item)) : [saved, ...list]));
      endEditing();
      void loadAggregate(saved.topic_tracker_id);
    } catch {
      if (open.current) setError(TOPIC_TRACKER_TEXTS.saveFailed);
    } finally {
      if (open.current) setRunning(false);
    }
  };

  const closeConfirmation = useCallback(() => setConfirming(null), []);
  useDialogFocusTrap({ active: confirming !== null, dialog, trigger: deleteButton.current, onCancel: closeConfirmation });

  const remove = async (tracker: TopicTracker) => {
    setConfirming(null);
    setRunning(true);
    setError("");
    try {
      await topicTrackerRequests.remove(tracker);
      if (!open.current) return;
      const rest = trackers.filter((item) => item.topic_tracker_id !== tracker.topic_tracker_id);
      setTrackers(rest);
      if (editing?.topic_tracker_id === tracker.topic_tracker_id) endEditing();
      void loadAggregate(rest[0]?.topic_tracker_id ?? null);
    } catch {
      if (open.current) setError(TOPIC_TRACKER_TEXTS.deleteFailed);
    } finally {
      if (open.current) setRunning(false);
    }
  };

  const selected = trackers.find((item) => item.topic_tracker_id === selectedId) ?? null;
  const projectName = (projectId: string | null) =>
    projectId === null ? "全Project" : (projects.find((project) => project.project_id === projectId)?.name ?? "指定Project");
  const field = (key: keyof TopicTrackerForm) => ({
    value: form[key],
    disabled: running,
    onChange: (event: { target: { value: string } }) => setForm((current) => ({ ...current, [key]: event.target.value })),
  });

  return (
    <div className="pv-topic-trackers">
      <h3>指定トピックの追跡</h3>
      <p className="pv-topic-trackers-note">現在版の全文文字起こしだけをローカル集計 ・ 感情・営業評価なし</p>
      {error && (
        <div className="pv-message error" role="alert">
          <span>{error}</span>
          <button type="button" disabled={running} onClick={() => void loadList()}>
            再読み込み
          </button>
        </div>
      )}
      <div className="pv-topic-trackers-body">
        <div className="pv-topic-tracker-list" aria-labelledby="pv-topic-tracker-list-title">
          <h4 id="pv-topic-tracker-list-title">追跡中</h4>
          {!listLoaded ? (
            <p>追跡トピックを読み込み中…</p>
          ) : trackers.length === 0 ? (
            <p>追跡トピックはまだありません。</p>
          ) : (
            <ul>
              {trackers.map((tracker) => (
                <li key={tracker.topic_tracker_id}>
                  <button
                    type="button"
                    aria-pressed={tracker.topic_tracker_id === selectedId}
                    disabled={running}
                    onClick={() => tracker.topic_tracker_id !== selectedId && void loadAggregate(tracker.topic_tracker_id)}
                  >
                    <strong>{tracker.name}</strong>
                    <span>{[...tracker.keywords, ...tracker.aliases].join("・")}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <form
          className="pv-topic-tracker-form"
          aria-labelledby="pv-topic-tracker-form-title"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <h4 id="pv-topic-tracker-form-title">{editing ? "追跡条件を編集" : "新しい追跡トピック"}</h4>
          <label>
            表示名
            <input type="text" maxLength={120} placeholder="例：採用計画" {...field("name")} />
          </label>
          <label>
            キーワード
            <textarea maxLength={2000} placeholder="採用、候補者（カンマまたは改行）" {...field("keywords")} />
          </label>
          <label>
            別名・言い換え
            <textarea maxLength={3000} placeholder="candidate、採用候補" {...field("aliases")} />
          </label>
          <label>
            Project
            <select {...field("projectId")}>
              <option value="">すべて</option>
              {projects.map((project) => (
                <option key={project.project_id} value={project.project_id}>
                  {project.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            開始日
            <input type="date" {...field("startDate")} />
          </label>
          <label>
            終了日
            <input type="date" {...field("endDate")} />
          </label>
          <div className="pv-topic-tracker-actions">
            <button type="submit" disabled={running || !canSaveForm(form)}>
              {editing ? "変更を保存" : "追跡を作成"}
            </button>
            <button type="button" disabled={running} onClick={endEditing}>
              {editing ? "取消" : "新規"}
            </button>
          </div>
        </form>
      </div>
      {selected && (
        <div className="pv-topic-tracker-result" aria-labelledby="pv-topic-tracker-result-title">
          <h4 id="pv-topic-tracker-result-title">
            {selected.name} <span>{projectName(selected.project_id)}</span>
          </h4>
          <div className="pv-topic-tracker-actions">
            <button
              type="button"
              disabled={running}
              onClick={() => {
                setEditing(selected);
                setForm(formOfTracker(selected));
              }}
            >
              編集
            </button>
            <button type="button" ref={deleteButton} disabled={running} onClick={() => setConfirming(selected)}>
              削除
            </button>
          </div>
          {confirming && (
            <div ref={setDialog} role="alertdialog" aria-modal="true" aria-labelledby="pv-topic-tracker-delete-text" className="pv-dialog">
              <p id="pv-topic-tracker-delete-text">{"「" + confirming.name + "」を削除します。会議・文字起こし・原音は削除されません。"}</p>
              <button type="button" onClick={() => void remove(confirming)}>
                削除する
              </button>
              <button type="button" onClick={closeConfirmation}>
                戻る
              </button>
            </div>
          )}
          {aggregate === null ? aggregateLoading && <p role="status">現在版の文字起こしを集計中…</p> : <AggregateView aggregate={aggregate} onOpenEvidence={onOpenEvidence} />}
        </div>
      )}
    </div>
  );
}

function AggregateView({ aggregate, onOpenEvidence }: { aggregate: TopicTrackerAggregate; onOpenEvidence: TopicTrackersCardProps["onOpenEvidence"] }) {
  const { index } = aggregate;
  const largest = Math.max(1, ...aggregate.trend.map((day) => day.mention_count));
  return (
    <>
      {index.state === "updating" && <p className="pv-message warning">{TOPIC_TRACKER_TEXTS.updating}</p>}
      {index.state === "stale" && (
        <p className="pv-message warning">{`索引に差分があります（${index.indexed_segment_count}/${index.expected_segment_count}区間）。再読み込みしてください。`}</p>
      )}
      <dl className="pv-topic-tracker-counts">
        <div>
          <dt>会議</dt>
          <dd>{aggregate.meeting_count}件</dd>
        </div>
        <div>
          <dt>言及</dt>
          <dd>{aggregate.mention_count}回</dd>
        </div>
        <div>
          <dt>根拠区間</dt>
          <dd>{aggregate.matched_segment_count}件</dd>
        </div>
      </dl>
      {aggregate.mention_count === 0 ? (
        <p>{TOPIC_TRACKER_TEXTS.noMentions}</p>
      ) : (
        <>
          <h5>トピック言及の推移</h5>
          <ol className="pv-topic-trend">
            {aggregate.trend.map((day) => (
              <li key={day.date}>
                <span>{day.date.slice(5, 7) + "/" + day.date.slice(8, 10)}</span>
                <span className="pv-topic-trend-bar" style={{ width: `${Math.max(4, (day.mention_count / largest) * 100)}%` }} />
                <span>{day.mention_count}回</span>
                <span>{day.meeting_count}会議</span>
              </li>
            ))}
          </ol>
          <h5>根拠となる発言</h5>
          <ul className="pv-topic-evidence">
            {aggregate.evidence.map((item) => (
              <li key={`${item.meeting_id}:${item.segment_id}`}>
                <p>
                  <strong>{item.meeting_title}</strong> <span>{dateLabel(item.meeting_started_at)}</span> <span>{startLabel(item.start_us)}</span>{" "}
                  <span>{item.matched_terms.join(" / ")}</span> <span>{item.mention_count}回</span>
                </p>
                <p>{item.text}</p>
                <button type="button" onClick={() => onOpenEvidence(item, "transcript")}>
                  文字起こしへ
                </button>
                <button type="button" onClick={() => onOpenEvidence(item, "audio")}>
                  この位置を再生
                </button>
              </li>
            ))}
          </ul>
          {aggregate.evidence_truncated && <p>{TOPIC_TRACKER_TEXTS.truncated}</p>}
        </>
      )}
    </>
  );
}
