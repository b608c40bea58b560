// The dictionary page: the shell's glossary as a filtered, sorted list in pages of 20, a side drawer to add or
// edit a term, a confirmed delete, and CSV import and export. Every save goes through the shell, which reloads the
// list; the page keeps only its view state.
import { useEffect, useMemo, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { EmptyState, PageHeader, readFileText, useDialogFocusTrap } from "../foundation";
import {
  ALTERNATIVE_LIMIT,
  DICTIONARY_CATEGORIES,
  DictionaryCsvError,
  dictionaryExportName,
  exportDictionaryCsv,
  parseDictionaryCsv,
  splitAlternatives,
  type DictionaryCategory,
  type DictionaryTermValues,
} from "./dictionary-csv";
import {
  CATEGORY_FILTERS,
  CATEGORY_LABELS,
  categoryLabel,
  DEFAULT_PRIORITY,
  filterTerms,
  PAGE_SIZE,
  pageCount,
  priorityBadge,
  readDictionaryTerm,
  sortTerms,
  SORTS,
  updatedLabel,
  type CategoryFilter,
  type DictionarySort,
  type DictionaryTerm,
} from "./dictionary-terms";
import { downloadTextFile } from "./settings-file";

export type DictionaryPageProps = {
  terms: readonly unknown[];
  busy: boolean;
  create: (values: DictionaryTermValues) => Promise<boolean>;
  update: (term: DictionaryTerm, values: DictionaryTermValues) => Promise<boolean>;
  remove: (term: DictionaryTerm) => Promise<boolean>;
  now?: () => Date;
};

const CSV_LIMIT_BYTES = 2_097_152;
const TEXT_LIMIT = 256;
const ALTERNATIVES_FIELD_LIMIT = ALTERNATIVE_LIMIT * (TEXT_LIMIT + 1);
const PRIORITIES: Array<[number, string]> = [
  [0.9, "高"],
  [0.5, "中"],
  [0.2, "低"],
];

export const DICTIONARY_TEXTS = {
  csvSize: "CSVは空でない2MB以下のファイルを選択してください。",
  csvUnreadable: "CSVを読み込めませんでした。",
  splitFallback: "候補の入力を確認してください。",
} as const;

type FormState = {
  term: DictionaryTerm | null;
  reading: string;
  canonical: string;
  category: DictionaryCategory;
  priority: number;
  approved: boolean;
  aliases: string;
  misrecognitions: string;
};

function formOf(term: DictionaryTerm | null): FormState {
  if (!term) return { term: null, reading: "", canonical: "", category: "domain_term", priority: DEFAULT_PRIORITY, approved: true, aliases: "", misrecognitions: "" };
  const category = (DICTIONARY_CATEGORIES as readonly string[]).includes(term.category ?? "") ? (term.category as DictionaryCategory) : "domain_term";
  return {
    term,
    reading: term.reading,
    canonical: term.canonical,
    category,
    priority: term.priority ?? DEFAULT_PRIORITY,
    approved: term.approved,
    aliases: term.aliases.join("\n"),
    misrecognitions: term.misrecognitions.join("\n"),
  };
}

const FORM_CATEGORIES = DICTIONARY_CATEGORIES.map((id): [DictionaryCategory, string] => [id, CATEGORY_LABELS[id]]);

function Choice<T extends string>({ label, value, choices, onChange }: { label: string; value: T; choices: ReadonlyArray<[T, string]>; onChange: (value: T) => void }) {
  return (
    <label>
      <span>{label}</span>
      <select value={value} onChange={(event) => onChange(event.target.value as T)}>
        {choices.map(([id, text]) => (
          <option key={id} value={id}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function AlternativesField(props: { id: string; label: string; placeholder: string; hint: string; value: string; onChange: (value: string) => void }) {
  return (
    <div className="pv-dictionary-field">
      <label htmlFor={props.id}>{props.label}</label>
      <textarea
        id={props.id}
        maxLength={ALTERNATIVES_FIELD_LIMIT}
        placeholder={props.placeholder}
        aria-describedby={props.id + "-hint"}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
      <small id={props.id + "-hint"}>{props.hint}</small>
    </div>
  );
}

function TermDrawer({ form, busy, onClose, onSave }: { form: FormState; busy: boolean; onClose: () => void; onSave: (form: FormState) => Promise<string | null> }) {
  const [fields, setFields] = useState(form);
  const [error, setError] = useState("");
  const first = useRef<HTMLInputElement>(null);
  const title = form.term ? "用語の編集" : "用語の新規登録";
  const set = <K extends keyof FormState>(key: K, value: FormState[K]) => setFields((current) => ({ ...current, [key]: value }));

  useEffect(() => {
    first.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      onClose();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [onClose]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || fields.canonical.trim() === "") return;
    setError("");
    setError((await onSave(fields)) ?? "");
  };
  // A priority that is none of the form's three (from a CSV file) is offered as it stands, so an edit keeps it.
  const priorities = PRIORITIES.some(([value]) => value === fields.priority) ? PRIORITIES : [...PRIORITIES, [fields.priority, `${priorityBadge(fields.priority).label}（${fields.priority}）`] as [number, string]];
  return (
    <aside className="pv-dictionary-drawer" role="dialog" aria-labelledby="pv-dictionary-form-title">
      <header>
        <h2 id="pv-dictionary-form-title">{title}</h2>
        <button type="button" onClick={onClose}>
          閉じる
        </button>
      </header>
      <form onSubmit={(event) => void submit(event)}>
        <label>
          <span>読み</span>
          <input ref={first} type="text" required maxLength={TEXT_LIMIT} placeholder="ひらがなで入力" value={fields.reading} onChange={(event) => set("reading", event.target.value)} />
        </label>
        <label>
          <span>表記（正式表記）</span>
          <input type="text" required maxLength={TEXT_LIMIT} placeholder="AIが出力する正式表記" value={fields.canonical} onChange={(event) => set("canonical", event.target.value)} />
        </label>
        <Choice label="カテゴリ" value={fields.category} choices={FORM_CATEGORIES} onChange={(value) => set("category", value)} />
        <AlternativesField
          id="pv-dictionary-aliases"
          label="別名（任意）"
          placeholder={"ボーンエーアイ\nVorn AI"}
          hint={`呼び方の違いを改行・読点区切りで入力（最大${ALTERNATIVE_LIMIT}件／各${TEXT_LIMIT}文字）`}
          value={fields.aliases}
          onChange={(value) => set("aliases", value)}
        />
        <AlternativesField
          id="pv-dictionary-misrecognitions"
          label="よくある誤認識（任意）"
          placeholder={"ボーン英\n盆AI"}
          hint="音声認識で間違われやすい語句。承認済み用語だけLIVEの暫定表示に反映し、FINAL原文は自動変更しません。"
          value={fields.misrecognitions}
          onChange={(value) => set("misrecognitions", value)}
        />
        <label>
          <span>優先補正</span>
          <select value={String(fields.priority)} onChange={(event) => set("priority", Number(event.target.value))}>
            {priorities.map(([value, label]) => (
              <option key={value} value={String(value)}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <div className="pv-dictionary-approved">
          <label>
            <input type="checkbox" checked={fields.approved} aria-describedby="pv-dictionary-approved-hint" onChange={(event) => set("approved", event.target.checked)} />
            <span>承認済み</span>
          </label>
          <small id="pv-dictionary-approved-hint">ローカル認識処理で利用できる状態</small>
        </div>
        {error && (
          <p className="pv-dictionary-form-error" role="alert">
            {error}
          </p>
        )}
        <div className="pv-dictionary-form-actions">
          <button type="button" onClick={onClose}>
            キャンセル
          </button>
          <button type="submit" disabled={busy || fields.canonical.trim() === ""}>
            {busy ? "保存中" : "保存"}
          </button>
        </div>
      </form>
    </aside>
  );
}

function DeleteDialog({ term, busy, trigger, onCancel, onDelete }: { term: DictionaryTerm; busy: boolean; trigger: HTMLElement | null; onCancel: () => void; onDelete: () => void }) {
  const [dialog, setDialog] = useState<HTMLDivElement | null>(null);
  useDialogFocusTrap({ active: true, dialog, trigger, onCancel });
  return (
    <div className="pv-dialog-backdrop">
      <div ref={setDialog} className="pv-dialog" role="dialog" aria-modal="true" aria-labelledby="pv-dictionary-delete-title" aria-describedby="pv-dictionary-delete-body">
        <h2 id="pv-dictionary-delete-title">用語を削除しますか？</h2>
        <p id="pv-dictionary-delete-body">{`「${term.canonical}」を辞書から削除します。この操作は保存後の新しい認識処理に反映されます。`}</p>
        <div className="pv-dialog-actions">
          <button type="button" onClick={onCancel}>
            キャンセル
          </button>
          <button type="button" className="danger" disabled={busy} onClick={onDelete}>
            削除
          </button>
        </div>
      </div>
    </div>
  );
}

export function DictionaryPage({ terms: given, busy, create, update, remove, now = () => new Date() }: DictionaryPageProps) {
  const terms = useMemo(() => given.flatMap((entry) => readDictionaryTerm(entry) ?? []), [given]);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<CategoryFilter>("all");
  const [sort, setSort] = useState<DictionarySort>("updated");
  const [page, setPage] = useState(1);
  const [form, setForm] = useState<FormState | null>(null);
  const [pendingDelete, setPendingDelete] = useState<DictionaryTerm | null>(null);
  const [importing, setImporting] = useState(false);
  const [feedback, setFeedback] = useState("");
  const opener = useRef<HTMLElement | null>(null);
  const deleteTrigger = useRef<HTMLElement | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const shown = useMemo(() => sortTerms(filterTerms(terms, search, category), sort), [terms, search, category, sort]);
  const pages = pageCount(shown.length);
  useEffect(() => setPage(1), [search, category, sort]);
  // A shrinking list keeps the page inside it.
  const current = Math.min(page, pages);
  useEffect(() => {
    if (page > pages) setPage(pages);
  }, [page, pages]);
  const rows = shown.slice((current - 1) * PAGE_SIZE, current * PAGE_SIZE);

  const openForm = (term: DictionaryTerm | null) => {
    opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setForm(formOf(term));
  };
  const closeForm = useMemo(
    () => () => {
      setForm(null);
      const back = opener.current;
      requestAnimationFrame(() => back?.isConnected && back.focus());
    },
    [],
  );

  const saveForm = async (fields: FormState): Promise<string | null> => {
    let aliases: string[];
    let misrecognitions: string[];
    try {
      aliases = splitAlternatives(fields.aliases, "別名");
      misrecognitions = splitAlternatives(fields.misrecognitions, "よくある誤認識");
    } catch (failure) {
      return failure instanceof DictionaryCsvError && failure.message ? failure.message : DICTIONARY_TEXTS.splitFallback;
    }
    const values: DictionaryTermValues = {
      canonical: fields.canonical.trim(),
      reading: fields.reading.trim(),
      aliases,
      misrecognitions,
      category: fields.category,
      approved: fields.approved,
      priority: fields.priority,
    };
    const saved = fields.term ? await update(fields.term, values) : await create(values);
    if (saved && mounted.current) closeForm();
    return null;
  };

  const confirmDelete = async () => {
    const term = pendingDelete;
    if (!term || busy) return;
    if ((await remove(term)) && mounted.current) setPendingDelete(null);
  };

  const importCsv = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0] ?? null;
    if (!file || importing) return;
    setImporting(true);
    setFeedback("");
    try {
      if (file.size === 0 || file.size > CSV_LIMIT_BYTES) {
        setFeedback(DICTIONARY_TEXTS.csvSize);
        return;
      }
      let values: DictionaryTermValues[];
      try {
        values = parseDictionaryCsv(await readFileText(file));
      } catch (failure) {
        setFeedback(failure instanceof DictionaryCsvError && failure.message ? failure.message : DICTIONARY_TEXTS.csvUnreadable);
        return;
      }
      // One after another in file order: each create reloads the list before the next one starts.
      let saved = 0;
      for (const term of values) {
        if (!(await create(term))) {
          if (mounted.current) setFeedback(`${saved}件を保存しました。${saved + 1}件目で停止したため、内容を確認して再度読み込んでください。`);
          return;
        }
        saved += 1;
      }
      if (mounted.current) setFeedback(`${saved}件を辞書へ保存しました。`);
    } finally {
      input.value = "";
      if (mounted.current) setImporting(false);
    }
  };

  const exportCsv = () => {
    downloadTextFile(dictionaryExportName(now()), exportDictionaryCsv(shown), "text/csv;charset=utf-8");
    setFeedback(`${shown.length}件をCSVへ書き出しました。`);
  };

  return (
    <div className="pv-dictionary-page">
      <PageHeader
        title="辞書"
        description="音声認識で正しく表記できるよう、よく使う語句を登録・管理します。"
        actions={
          <>
            <button type="button" disabled={importing || busy} onClick={() => fileInput.current?.click()}>
              {importing ? "CSV読込中" : "CSV読込"}
            </button>
            <button type="button" disabled={importing || shown.length === 0} onClick={exportCsv}>
              CSV書出し
            </button>
            <button type="button" className="primary" disabled={importing} onClick={() => openForm(null)}>
              用語を登録
            </button>
            <input ref={fileInput} type="file" hidden aria-label="辞書のCSVファイル" accept=".csv,text/csv" onChange={(event) => void importCsv(event)} />
          </>
        }
      />
      <p className="pv-dictionary-feedback" role="status">
        {feedback}
      </p>
      <div className="pv-dictionary-filters">
        <label>
          <span>検索</span>
          <input type="search" value={search} onChange={(event) => setSearch(event.target.value)} />
        </label>
        <Choice label="カテゴリ" value={category} choices={CATEGORY_FILTERS} onChange={setCategory} />
        <Choice label="並び順" value={sort} choices={SORTS} onChange={setSort} />
      </div>
      {shown.length === 0 ? (
        <EmptyState
          icon="dictionaryNav"
          title={terms.length === 0 ? "辞書に用語がありません" : "一致する用語がありません"}
          body={terms.length === 0 ? "専門用語や固有名詞を登録すると、選択中の文字起こし処理で参照されます。" : "検索またはカテゴリを変更してください。"}
          action={
            <button type="button" onClick={() => openForm(null)}>
              最初の用語を登録
            </button>
          }
        />
      ) : (
        <>
          <table className="pv-dictionary-table">
            <thead>
              <tr>
                <th scope="col">{`読み（全 ${shown.length} 件）`}</th>
                <th scope="col">正式表記</th>
                <th scope="col">カテゴリ</th>
                <th scope="col">優先度</th>
                <th scope="col">最終更新</th>
                <th scope="col">操作</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((term) => {
                const badge = priorityBadge(term.priority);
                return (
                  <tr key={term.glossary_term_id}>
                    <td>{term.reading === "" ? "—" : term.reading}</td>
                    <td>{term.canonical}</td>
                    <td>{categoryLabel(term.category)}</td>
                    <td>
                      <span className={`pv-priority ${badge.style}`}>{badge.label}</span>
                    </td>
                    <td>{updatedLabel(term.updated_at)}</td>
                    <td>
                      <button type="button" aria-label={`${term.canonical}を編集`} onClick={() => openForm(term)}>
                        編集
                      </button>
                      <button
                        type="button"
                        aria-label={`${term.canonical}を削除`}
                        onClick={(event) => {
                          deleteTrigger.current = event.currentTarget;
                          setPendingDelete(term);
                        }}
                      >
                        削除
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <nav className="pv-dictionary-pages" aria-label="ページ">
            <button type="button" disabled={current <= 1} onClick={() => setPage(current - 1)}>
              前へ
            </button>
            <span>{`${current} / ${pages}ページ`}</span>
            <button type="button" disabled={current >= pages} onClick={() => setPage(current + 1)}>
              次へ
            </button>
          </nav>
        </>
      )}
      {form && <TermDrawer key={form.term?.glossary_term_id ?? "new"} form={form} busy={busy} onClose={closeForm} onSave={saveForm} />}
      {pendingDelete && (
        <DeleteDialog term={pendingDelete} busy={busy} trigger={deleteTrigger.current} onCancel={() => setPendingDelete(null)} onDelete={() => void confirmDelete()} />
      )}
    </div>
  );
}
