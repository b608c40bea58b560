// Chooses a meeting's project tags: active projects by search, archived ones kept only as removable chips.
import { useId, useState } from "react";

export type TaggableProject = { project_id: string; name: string; archived_at?: string | null };

export const PROJECT_TAG_LABEL = "プロジェクトタグ（任意）";
export const PROJECT_TAG_DESCRIPTION = "未選択なら未分類で開始します。アーカイブ済みのタグは解除だけできます。";

// Selected ids without duplicates or blank entries, in their first order.
export function cleanTagIds(ids: readonly string[]): string[] {
  const kept: string[] = [];
  for (const id of ids) if (id.trim() !== "" && !kept.includes(id)) kept.push(id);
  return kept;
}

export function ProjectTagPicker({
  projects,
  selectedIds,
  onChange,
  label = PROJECT_TAG_LABEL,
  description = PROJECT_TAG_DESCRIPTION,
  disabled = false,
  maximum = 20,
  idPrefix,
}: {
  projects: readonly TaggableProject[];
  selectedIds: readonly string[];
  onChange: (ids: string[]) => void;
  label?: string;
  description?: string;
  disabled?: boolean;
  maximum?: number;
  idPrefix?: string;
}) {
  const generated = useId();
  const prefix = idPrefix ?? `project-tags-${generated}`;
  const [query, setQuery] = useState("");
  const [status, setStatus] = useState<string | null>(null);
  const selected = cleanTagIds(selectedIds);
  const byId = new Map(projects.map((project) => [project.project_id, project]));
  const needle = query.trim().toLocaleLowerCase("ja");
  const options = projects.filter((project) => !project.archived_at && project.name.toLocaleLowerCase("ja").includes(needle));

  const add = (project: TaggableProject) => {
    if (selected.length >= maximum) {
      setStatus(`プロジェクトタグは最大${maximum}件まで選択できます。`);
      return;
    }
    onChange([...selected, project.project_id]);
    setStatus(`「${project.name}」を追加しました。`);
  };
  const remove = (id: string) => {
    onChange(selected.filter((kept) => kept !== id));
    setStatus(`「${byId.get(id)?.name ?? "現在の一覧にないプロジェクト"}」を解除しました。`);
  };

  return (
    <fieldset className="project-tag-picker" disabled={disabled}>
      <legend>
        {label} <span>{`${selected.length}/${maximum}件`}</span>
      </legend>
      <p className="project-tag-picker-description">{description}</p>
      <div className="project-tag-chips">
        {selected.length === 0 ? (
          <span className="project-tag-empty">未分類（タグなし）</span>
        ) : (
          selected.map((id) => {
            const project = byId.get(id);
            const name = project?.name ?? "現在の一覧にないプロジェクト";
            return (
              <span key={id} className={project?.archived_at ? "project-tag-chip archived" : "project-tag-chip"}>
                {name}
                {project?.archived_at ? "（アーカイブ済み）" : ""}
                <button type="button" aria-label={`「${name}」を外す`} onClick={() => remove(id)}>
                  ×
                </button>
              </span>
            );
          })
        )}
      </div>
      <label htmlFor={`${prefix}-search`}>プロジェクトを検索して追加</label>
      <input
        id={`${prefix}-search`}
        type="search"
        placeholder="プロジェクト名を入力"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
      />
      {options.length === 0 ? (
        <p className="project-tag-no-options">一致する有効なプロジェクトはありません。</p>
      ) : (
        <ul className="project-tag-options">
          {options.map((project) => {
            const checked = selected.includes(project.project_id);
            return (
              <li key={project.project_id}>
                <label>
                  <input
                    type="checkbox"
                    checked={checked}
                    onChange={() => (checked ? remove(project.project_id) : add(project))}
                  />
                  {project.name}
                </label>
              </li>
            );
          })}
        </ul>
      )}
      <p className="project-tag-status" role="status" aria-live="polite">
        {status ?? `${selected.length}件のタグを選択中`}
      </p>
    </fieldset>
  );
}
