// The translation tab: the translations stored during the recording, grouped by speaker, in one chosen language.
import { useMemo, useState } from "react";
import { EmptyState, isRecord, type DisplaySettings } from "../foundation";
import { clockDuration, LANGUAGE_LABELS, type MeetingDetail } from "./meeting-detail";
import { shownLanguage, speakerLabel, speakerNumbers, translationEntries, translationGroups, translationLanguages } from "./overview-model";

const languageLabel = (code: string) => LANGUAGE_LABELS[code] ?? code;

export function SavedTranslations({ detail, settings }: { detail: MeetingDetail; settings: Pick<DisplaySettings, "realtimeTranslationLanguage"> }) {
  const [chosen, setChosen] = useState<string | null>(null);
  const live = isRecord(detail.recording) ? detail.recording.live : undefined;
  const entries = useMemo(() => translationEntries(live), [live]);
  const languages = useMemo(() => translationLanguages(entries), [entries]);
  const language = shownLanguage(languages, chosen, settings.realtimeTranslationLanguage);
  const shown = useMemo(() => (language === null ? [] : entries.filter((entry) => entry.translations[language] !== undefined)), [entries, language]);
  const numbers = useMemo(() => speakerNumbers(live, shown), [live, shown]);
  const groups = useMemo(() => (language === null ? [] : translationGroups(entries, language)), [entries, language]);
  return (
    <div id="note-panel-translation" role="tabpanel" aria-labelledby="note-tab-translation">
      <section className="pv-card pv-saved-translations" aria-labelledby="note-saved-translations">
        <h3 id="note-saved-translations">保存済み翻訳</h3>
        <p>録音時に保存された確定済み翻訳</p>
        {language === null ? (
          <EmptyState icon="globe" title="保存済み翻訳はありません" body="録音時に永続保存された翻訳だけを表示します。一時的なAI翻訳は保存済みとして扱いません。" />
        ) : (
          <>
            <label>
              表示言語
              <select aria-label="保存済み翻訳の言語" value={language} onChange={(event) => setChosen(event.target.value)}>
                {languages.map((code) => (
                  <option key={code} value={code}>
                    {languageLabel(code)}
                  </option>
                ))}
              </select>
            </label>
            <p>この会議の録音データから復元した翻訳です。発言順・話者・時刻を保持しています。</p>
            <div role="region" aria-label={`${languageLabel(language)}の保存済み翻訳`}>
              {groups.map((group, index) => (
                <article key={`${group.startUs}-${index}`} className={`pv-tone-${((numbers.get(group.speakers[0] ?? "") ?? 1) - 1) % 4}`}>
                  <header>
                    <strong>{speakerLabel(group.speakers, numbers)}</strong>
                    <span>
                      {clockDuration(group.startUs)}
                      {group.endUs > group.startUs && ` 〜 ${clockDuration(group.endUs)}`}
                    </span>
                    {group.count > 1 && <span>{group.count}発言</span>}
                  </header>
                  {group.sources.length > 0 && (
                    <p>
                      <span>原文</span> {group.sources.join("\n")}
                    </p>
                  )}
                  <p>{group.translations.join("\n")}</p>
                </article>
              ))}
            </div>
          </>
        )}
      </section>
    </div>
  );
}
