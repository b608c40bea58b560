// The to-do tab: the meeting's to-do items with their evidence, the refresh of AI candidates and the creation from
// a chosen segment, each gated on evidence of the note's current revision; one card per item with its history.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { EmptyState, isAbortError, readLocalJson } from "../foundation";
import {
  ACTION_PRIORITIES,
  ACTION_STATUSES,
  actionListPath,
  checkAction,
  checkActionList,
  checkHistory,
  checkMeetingEvidence,
  describeActionError,
  evidenceGate,
  evidenceTime,
  isStale,
  NO_FILTERS,
  PAGE_STEP,
  pagingText,
  StaleEvidenceError,
  statusChoices,
  type ActionFilters,
  type ActionEvidence,
  type ActionPriority,
  type ActionStatus,
  type HistoryEntry,
  type LocalAction,
  type MeetingEvidence,
} from "./actions-model";

export async function actionsRequest(path: string, options: { method?: string; body?: unknown; signal?: AbortSignal } = {}): Promise<unknown> {
  const response = await fetch(path, {
    method: options.method ?? "GET",
    credentials: "same-origin",
    cache: "no-store",
    signal: options.signal,
    ...(options.body === undefined ? {} : { headers: { "content-type": "application/json" }, body: JSON.stringify(options.body) }),
  });
  return readLocalJson(response, "local_action_request_failed");
}

export type ActionsPanelProps = {
  projects: ReadonlyArray<{ project_id: string; name: string }>;
  participants: ReadonlyArray<{ participant_id: string; display_name: string }>;
  onOpenEvidence: (evidence: ActionEvidence, target: "transcript" | "audio") => void;
  meeting: { meetingId: string; meetingTitle: string; revisionId: string | null };
  inbox?: ReactNode;
};

type Options = ReadonlyArray<readonly [string, string]>;

// One select of values and labels, optionally led by an empty choice.
function Picker({ id, value, options, none, disabled, onChange }: { id?: string; value: string; options: Options; none?: string; disabled?: boolean; onChange: (value: string) => void }) {
  return (
    <select id={id} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
      {none !== undefined && <option value="">{none}</option>}
      {options.map(([optionValue, label]) => (
        <option key={optionValue} value={optionValue}>
          {label}
        </option>
      ))}
    </select>
  );
}

const peopleOf = (participants: ActionsPanelProps["participants"]): Options => participants.map((participant) => [participant.participant_id, participant.display_name] as const);
const statusLabel = (status: string) => ACTION_STATUSES.find(([name]) => name === status)?.[1] ?? status;
const priorityLabel = (priority: string) => ACTION_PRIORITIES.find(([name]) => name === priority)?.[1] ?? priority;
// The members a create and an update send alike, from the form's text fields.
const itemFields = (fields: { title: string; description: string; owner: string; due: string }) => ({
  title: fields.title.trim(),
  description: fields.description.trim(),
  owner_participant_id: fields.owner || null,
  due_date: fields.due || null,
});
const CREATE_REASON = "ToDo画面で根拠発言を選んで作成";
const UPDATE_REASON = "ToDo画面で内容と状態を更新";

function ActionCard({
  action,
  stale,
  participants,
  onSaved,
  onOpenEvidence,
}: {
  action: LocalAction;
  stale: boolean;
  participants: ActionsPanelProps["participants"];
  onSaved: (action: LocalAction) => boolean;
  onOpenEvidence: ActionsPanelProps["onOpenEvidence"];
}) {
  const seed = () => ({ title: action.title, description: action.description, owner: action.owner_participant_id ?? "", due: action.due_date ?? "", status: action.status, priority: action.priority });
  const [fields, setFields] = useState(seed);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [history, setHistory] = useState<HistoryEntry[] | null>(null);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => setFields(seed()), [action.action_id, action.record_version]);
  const discarded = action.status === "DISCARDED";
  const set = (change: Partial<ReturnType<typeof seed>>) => setFields((current) => ({ ...current, ...change }));
  const save = async () => {
    if (fields.title.trim() === "" || saving) return;
    setSaving(true);
    setError("");
    try {
      const answer = checkAction(
        await actionsRequest(`/api/v1/actions/${encodeURIComponent(action.action_id)}`, {
          method: "PATCH",
          body: {
            expected_version: action.record_version,
            ...itemFields(fields),
            status: fields.status,
            priority: fields.priority,
            change_reason: UPDATE_REASON,
          },
        }),
      );
      if (!onSaved(answer)) throw new StaleEvidenceError();
      setHistory(null);
    } catch (failure) {
      setError(describeActionError(failure));
    } finally {
      setSaving(false);
    }
  };
  const toggleHistory = async () => {
    if (history) {
      setHistory(null);
      return;
    }
    setError("");
    try {
      setHistory(checkHistory(await actionsRequest(`/api/v1/actions/${encodeURIComponent(action.action_id)}/history?limit=50&offset=0`), action.action_id));
    } catch (failure) {
      setError(describeActionError(failure));
    }
  };
  const suggestions = [action.suggested_owner_text && `担当 ${action.suggested_owner_text}`, action.suggested_due_text && `期限 ${action.suggested_due_text}`].filter(Boolean);
  const fieldId = (name: string) => `action-${action.action_id}-${name}`;
  const people = peopleOf(participants);
  return (
    <article className="pv-card pv-action-card" aria-label={action.title}>
      <p className="pv-action-badges">
        <span className={`pv-badge status-${action.status.toLowerCase()}`}>{statusLabel(action.status)}</span>
        <span className="pv-badge">{priorityLabel(action.priority)}</span>
        {action.source_kind === "AI_EXTRACTED" && <span className="pv-badge">AI候補</span>}
        {action.overdue && <span className="pv-badge warn">期限超過</span>}
        {action.owner_unassigned && <span className="pv-badge">担当未設定</span>}
        {stale && <span className="pv-badge warn">根拠が旧版</span>}
      </p>
      <p>{`${action.meeting_title} · v${action.record_version}`}</p>
      {suggestions.length > 0 && <p>{`AI提案（未確定）: ${suggestions.join(" / ")}`}</p>}
      <label htmlFor={fieldId("title")}>タイトル</label>
      <input id={fieldId("title")} value={fields.title} maxLength={500} disabled={discarded} onChange={(event) => set({ title: event.target.value })} />
      <label htmlFor={fieldId("description")}>説明</label>
      <textarea id={fieldId("description")} value={fields.description} maxLength={4000} disabled={discarded} onChange={(event) => set({ description: event.target.value })} />
      <label htmlFor={fieldId("owner")}>担当</label>
      <Picker id={fieldId("owner")} value={fields.owner} options={people} none="未設定" disabled={discarded} onChange={(owner) => set({ owner })} />
      <label htmlFor={fieldId("due")}>期限</label>
      <input id={fieldId("due")} type="date" value={fields.due} disabled={discarded} onChange={(event) => set({ due: event.target.value })} />
      <label htmlFor={fieldId("status")}>状態</label>
      <Picker id={fieldId("status")} value={fields.status} options={statusChoices(action.status).map((status) => [status, statusLabel(status)] as const)} disabled={discarded} onChange={(status) => set({ status: status as ActionStatus })} />
      <label htmlFor={fieldId("priority")}>優先度</label>
      <Picker id={fieldId("priority")} value={fields.priority} options={ACTION_PRIORITIES} disabled={discarded} onChange={(priority) => set({ priority: priority as ActionPriority })} />
      <ul className="pv-action-evidence">
        {action.evidence.map((entry) => (
          <li key={`${entry.revision_id}-${entry.segment_id}`}>
            <span>{`${evidenceTime(entry.start_us)}–${evidenceTime(entry.end_us)}`}</span>
            <q>{entry.text_snapshot}</q>
            <button type="button" onClick={() => onOpenEvidence(entry, "transcript")}>
              文字起こし
            </button>
            {entry.audio_url && (
              <button type="button" onClick={() => onOpenEvidence(entry, "audio")}>
                音声
              </button>
            )}
          </li>
        ))}
      </ul>
      {!discarded && (
        <button type="button" disabled={fields.title.trim() === "" || saving} onClick={() => void save()}>
          {saving ? "保存中" : "変更を保存"}
        </button>
      )}
      <button type="button" onClick={() => void toggleHistory()}>
        {history ? "履歴を閉じる" : "変更履歴"}
      </button>
      {history && (
        <ol className="pv-action-history">
          {history.map((entry) => (
            <li key={entry.action_event_id}>
              {`${entry.event_type === "CREATED" ? "作成" : "更新"} · v${entry.to_version}`} <span>{entry.change_reason}</span> <time>{new Date(entry.occurred_at).toLocaleString("ja-JP")}</time>
            </li>
          ))}
        </ol>
      )}
      {error && <p role="alert">{error}</p>}
    </article>
  );
}

const EMPTY_FORM = { title: "", description: "", owner: "", due: "", priority: "NORMAL" as ActionPriority };

export function ActionsPanel({ projects, participants, onOpenEvidence, meeting, inbox }: ActionsPanelProps) {
  const { meetingId, meetingTitle, revisionId } = meeting;
  const [filters, setFilters] = useState<ActionFilters>(NO_FILTERS);
  const [offset, setOffset] = useState(0);
  const [reload, setReload] = useState(0);
  const [items, setItems] = useState<LocalAction[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [evidence, setEvidence] = useState<MeetingEvidence | null>(null);
  const [chosen, setChosen] = useState("");
  const [busy, setBusy] = useState(false);
  const [form, setForm] = useState(EMPTY_FORM);
  const listAbort = useRef<AbortController | null>(null);
  const evidenceAbort = useRef<AbortController | null>(null);
  const changeAbort = useRef<AbortController | null>(null);
  const changeGeneration = useRef(0);

  // A new meeting or revision: the evidence and any change belong to the old one.
  useEffect(() => {
    changeGeneration.current += 1;
    changeAbort.current?.abort();
    setOffset(0);
    setEvidence(null);
    setChosen("");
    setError("");
    setBusy(false);
    evidenceAbort.current?.abort();
    const controller = new AbortController();
    evidenceAbort.current = controller;
    setBusy(true);
    actionsRequest(`/api/v1/meetings/${encodeURIComponent(meetingId)}`, { signal: controller.signal })
      .then((answer) => {
        const loaded = checkMeetingEvidence(answer, meetingId);
        if (revisionId !== null && loaded.revisionId !== revisionId) throw new StaleEvidenceError();
        if (controller.signal.aborted) return;
        setEvidence(loaded);
        setChosen(loaded.segments[0]?.segment_id ?? "");
      })
      .catch((failure: unknown) => {
        if (!controller.signal.aborted && !isAbortError(failure)) setError(describeActionError(failure));
      })
      .finally(() => {
        if (evidenceAbort.current === controller) setBusy(false);
      });
    return () => controller.abort();
  }, [meetingId, revisionId]);

  useEffect(() => {
    listAbort.current?.abort();
    const controller = new AbortController();
    listAbort.current = controller;
    setLoading(true);
    setError("");
    actionsRequest(actionListPath(meetingId, offset, filters), { signal: controller.signal })
      .then((answer) => {
        const list = checkActionList(answer);
        if (controller.signal.aborted) return;
        setItems(list.items);
        setTotal(list.total);
      })
      .catch((failure: unknown) => {
        if (!controller.signal.aborted && !isAbortError(failure)) setError(describeActionError(failure));
      })
      .finally(() => {
        if (listAbort.current === controller) setLoading(false);
      });
    return () => controller.abort();
  }, [meetingId, offset, filters, reload, revisionId]);

  const gate = evidenceGate(evidence, meetingId, revisionId);
  const change = useCallback(
    async (run: (signal: AbortSignal) => Promise<void>) => {
      const generation = ++changeGeneration.current;
      changeAbort.current?.abort();
      const controller = new AbortController();
      changeAbort.current = controller;
      setBusy(true);
      setError("");
      try {
        await run(controller.signal);
      } catch (failure) {
        if (!controller.signal.aborted && !isAbortError(failure) && generation === changeGeneration.current) setError(describeActionError(failure));
      } finally {
        if (generation === changeGeneration.current) setBusy(false);
      }
    },
    [],
  );
  const afterChange = () => {
    setOffset(0);
    setReload((value) => value + 1);
  };
  const refresh = () => {
    if (!gate || !evidence) {
      setError(describeActionError(new StaleEvidenceError()));
      return;
    }
    void change(async (signal) => {
      const answer = await actionsRequest(`/api/v1/meetings/${encodeURIComponent(meetingId)}/actions/drafts/refresh`, { method: "POST", body: { expected_revision_id: evidence.revisionId }, signal });
      if (typeof answer !== "object" || answer === null || (answer as { meeting_id?: unknown }).meeting_id !== meetingId || (answer as { revision_id?: unknown }).revision_id !== revisionId)
        throw new StaleEvidenceError();
      afterChange();
    });
  };
  const ownsAction = (action: LocalAction) => revisionId !== null && action.meeting_id === meetingId && action.evidence.every((entry) => entry.revision_id === revisionId);
  const create = () => {
    if (!gate || !evidence || !evidence.segments.some((segment) => segment.segment_id === chosen)) {
      setError(describeActionError(new StaleEvidenceError()));
      return;
    }
    if (form.title.trim() === "") return;
    void change(async (signal) => {
      const answer = checkAction(
        await actionsRequest(`/api/v1/meetings/${encodeURIComponent(meetingId)}/actions`, {
          method: "POST",
          body: {
            expected_revision_id: evidence.revisionId,
            ...itemFields(form),
            priority: form.priority,
            evidence_segment_ids: [chosen],
            change_reason: CREATE_REASON,
          },
          signal,
        }),
      );
      if (!ownsAction(answer)) throw new StaleEvidenceError();
      setForm(EMPTY_FORM);
      afterChange();
    });
  };
  const saved = (action: LocalAction) => {
    if (!ownsAction(action)) return false;
    setItems((list) => list.map((item) => (item.action_id === action.action_id ? action : item)));
    return true;
  };
  const setFilter = (change: Partial<ActionFilters>) => {
    setFilters((current) => ({ ...current, ...change }));
    setOffset(0);
  };
  const shown = items.filter((item) => item.meeting_id === meetingId);
  const people = peopleOf(participants);
  return (
    <div id="note-panel-todo" role="tabpanel" aria-labelledby="note-tab-todo" className="pv-actions-panel">
      <header>
        <p className="pv-kicker">根拠付きToDo</p>
        <h2>ToDo</h2>
        <p>会議の発言を根拠に、担当・期限・状態を端末内で管理します。</p>
        <span className="pv-badge">外部送信なし</span>
      </header>
      {inbox}
      <section className="pv-card" aria-labelledby="actions-create-title">
        <h3 id="actions-create-title">会議からToDoを作る</h3>
        <p>AI候補は必ず下書きです。提案された担当・期限も、確認して保存するまで未設定のままです。</p>
        <span className="pv-badge">DRAFTのみ</span>
        <p>
          対象会議 <strong>{meetingTitle}</strong>
        </p>
        <p>この会議内のToDoだけを表示・作成します。</p>
        {evidence && !gate && <p role="status">表示中の根拠は現在の文字起こし版と一致しません。再読込後に作成・AI候補更新を行ってください。</p>}
        <button type="button" disabled={!evidence || busy || !gate} onClick={refresh}>
          {busy ? "確認中" : "現在版からAI候補を更新"}
        </button>
        {evidence && (
          <details>
            <summary>手動でToDoを作成</summary>
            <label>
              タイトル
              <input value={form.title} maxLength={500} onChange={(event) => setForm({ ...form, title: event.target.value })} />
            </label>
            <label>
              説明
              <textarea value={form.description} maxLength={4000} onChange={(event) => setForm({ ...form, description: event.target.value })} />
            </label>
            <label>
              根拠発言
              <select value={chosen} onChange={(event) => setChosen(event.target.value)}>
                {evidence.segments.map((segment) => (
                  <option key={segment.segment_id} value={segment.segment_id}>
                    {`${evidenceTime(segment.start_us)} ${segment.text}`}
                  </option>
                ))}
              </select>
            </label>
            <label>
              担当
              <Picker value={form.owner} options={people} none="未設定" onChange={(owner) => setForm({ ...form, owner })} />
            </label>
            <label>
              期限
              <input type="date" value={form.due} onChange={(event) => setForm({ ...form, due: event.target.value })} />
            </label>
            <label>
              優先度
              <Picker value={form.priority} options={ACTION_PRIORITIES} onChange={(priority) => setForm({ ...form, priority: priority as ActionPriority })} />
            </label>
            <button type="button" disabled={form.title.trim() === "" || busy || !gate || !evidence.segments.some((segment) => segment.segment_id === chosen)} onClick={create}>
              下書きを作成
            </button>
          </details>
        )}
      </section>
      <section className="pv-card" aria-label="ToDoの絞り込み">
        <label>
          プロジェクト
          <Picker value={filters.projectId} options={projects.map((project) => [project.project_id, project.name] as const)} none="すべて" onChange={(projectId) => setFilter({ projectId })} />
        </label>
        <label>
          担当
          <Picker value={filters.ownerId} options={people} none="すべて" onChange={(ownerId) => setFilter({ ownerId })} />
        </label>
        <label>
          状態
          <Picker value={filters.status} options={ACTION_STATUSES} none="すべて" onChange={(status) => setFilter({ status })} />
        </label>
        <label>
          期限（開始）
          <input type="date" value={filters.dueFrom} onChange={(event) => setFilter({ dueFrom: event.target.value })} />
        </label>
        <label>
          期限（終了）
          <input type="date" value={filters.dueTo} min={filters.dueFrom || undefined} onChange={(event) => setFilter({ dueTo: event.target.value })} />
        </label>
        {(
          [
            ["overdue", "期限超過"],
            ["ownerUnassigned", "担当未設定"],
            ["staleEvidence", "根拠が旧版"],
          ] as const
        ).map(([key, label]) => (
          <label key={key}>
            <input type="checkbox" checked={filters[key]} onChange={(event) => setFilter({ [key]: event.target.checked })} />
            {label}
          </label>
        ))}
      </section>
      {error && (
        <p role="alert">
          {error}{" "}
          <button type="button" onClick={() => setReload((value) => value + 1)}>
            再読込
          </button>
        </p>
      )}
      <section aria-label="ToDo一覧">
        <p>
          {loading ? "読込中" : `${total}件`} <span>録音・原音・文字起こしとは独立して保存されます。</span>
        </p>
        {!loading && shown.length === 0 ? (
          <EmptyState icon="check" title="条件に合うToDoはありません" body="会議を選んでAI候補を更新するか、根拠発言を選んで手動作成できます。" />
        ) : (
          shown.map((action) => (
            <ActionCard key={action.action_id} action={action} stale={isStale(action, revisionId)} participants={participants} onSaved={saved} onOpenEvidence={onOpenEvidence} />
          ))
        )}
        {total > PAGE_STEP && (
          <nav aria-label="ToDoページ">
            <button type="button" disabled={offset === 0 || loading} onClick={() => setOffset(Math.max(0, offset - PAGE_STEP))}>
              前へ
            </button>
            <span>{pagingText(offset, total)}</span>
            <button type="button" disabled={offset + PAGE_STEP >= total || loading} onClick={() => setOffset(offset + PAGE_STEP)}>
              次へ
            </button>
          </nav>
        )}
      </section>
    </div>
  );
}
