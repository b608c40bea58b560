// The customization page: every change goes at once to the router's save, which stores the whole record and hands
// it back as the page's settings. Only what the store would refuse stays with the page: a marker name being retyped
// through blank, and a home panel selection of fewer than four, which the store would fill back up.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { Icon, PageHeader, type DisplaySettings } from "../foundation";
import {
  addMarker,
  applyPreset,
  chooseTemplate,
  DEFAULT_HOME_PANELS,
  deleteMarker,
  deletePreset,
  DENSITIES,
  FONTS,
  HOME_PANEL_SLOTS,
  HOME_PANELS,
  homePanelTitle,
  isDefaultHomeOrder,
  leaveMarkerName,
  MARKER_NAME_LIMIT,
  MARKER_TONES,
  MAX_MARKERS,
  moveHomePanel,
  newLocalId,
  NOTE_DETAIL_SWITCHES,
  PALETTES,
  PRESET_NAME_LIMIT,
  presetTimeText,
  renameMarker,
  savePreset,
  setMarkerTone,
  SUMMARY_LANGUAGE_CHOICES,
  SUMMARY_LENGTHS,
  SUMMARY_SECTIONS,
  switchSection,
  TEMPLATE_CARDS,
  templateLabelOf,
  TEXT_SIZES,
  THEMES,
  toggleHomePanel,
  TRANSCRIPT_LAYOUTS,
  TRANSLATION_TARGETS,
  TRANSPARENCIES,
  type Choice,
  type HomePanelId,
} from "./customization";
import "./customization.css";

export type CustomizationPageProps = {
  settings: DisplaySettings;
  save: (settings: DisplaySettings) => boolean;
  openSettings: () => void;
  now?: () => Date;
  random?: Parameters<typeof newLocalId>[2];
};

type Tab = "output" | "transcription" | "display" | "shortcuts";
const TABS: ReadonlyArray<Choice<Tab>> = [
  ["output", "出力"],
  ["transcription", "文字起こし"],
  ["display", "表示"],
  ["shortcuts", "ショートカット"],
];

const SHORTCUTS: ReadonlyArray<readonly [string, string]> = [
  ["上部のノート検索", "Ctrl + K"],
  ["サイドバー幅を微調整", "Left / Right"],
  ["サイドバー最小・最大幅", "Home / End"],
];

function Card({ title, description, children }: { title: string; description?: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="pv-card pv-custom-card" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {description && <p className="pv-custom-description">{description}</p>}
      {children}
    </section>
  );
}

function PressedGroup<T extends string>({ label, choices, value, onChoose }: { label: string; choices: ReadonlyArray<Choice<T>>; value: T; onChoose: (value: T) => void }) {
  const id = useId();
  return (
    <div className="pv-custom-row">
      <span id={id} className="pv-custom-row-label">
        {label}
      </span>
      <div className="pv-custom-choices" role="group" aria-labelledby={id}>
        {choices.map(([choice, text]) => (
          <button key={choice} type="button" aria-pressed={choice === value} onClick={() => onChoose(choice)}>
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}

function Switch({ label, checked, onChange, description, icon }: { label: string; checked: boolean; onChange: (on: boolean) => void; description?: string; icon?: ReactNode }) {
  const id = useId();
  return (
    <div className="pv-custom-switch">
      <label>
        <input type="checkbox" role="switch" checked={checked} aria-describedby={description ? id : undefined} onChange={(event) => onChange(event.target.checked)} />
        {icon}
        <span>{label}</span>
        {!description && <span aria-hidden="true">{checked ? "オン" : "オフ"}</span>}
      </label>
      {description && <small id={id}>{description}</small>}
    </div>
  );
}

// The live panels' language and length choices; the options are the store's own values.
type ChoiceField = "realtimeTranslationLanguage" | "realtimeSummaryLanguage" | "realtimeSummaryLength";

function Select({ label, field, choices, settings, change }: { label: string; field: ChoiceField; choices: ReadonlyArray<Choice<string>>; settings: DisplaySettings; change: Change }) {
  return (
    <label className="pv-custom-select">
      <span>{label}</span>
      <select value={settings[field]} onChange={(event) => change({ ...settings, [field]: event.target.value })}>
        {choices.map(([choice, text]) => (
          <option key={choice} value={choice}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

type Change = (next: DisplaySettings | null) => boolean;

function OutputTab({ settings, change, newMarkerId }: { settings: DisplaySettings; change: Change; newMarkerId: () => string }) {
  const templateName = useId();
  return (
    <>
      <Card title="出力テンプレート" description="用途に合わせた出力形式を選択できます。">
        <div className="pv-custom-templates">
          {TEMPLATE_CARDS.map((card) => {
            const chosen = settings.outputTemplate === card.id;
            return (
              <button
                key={card.id}
                type="button"
                className="pv-custom-template"
                aria-pressed={chosen}
                aria-labelledby={`${templateName}-${card.id}`}
                aria-describedby={`${templateName}-${card.id}-text`}
                onClick={() => change(chooseTemplate(settings, card))}
              >
                <Icon name={card.icon} size={20} />
                <strong id={`${templateName}-${card.id}`}>{templateLabelOf(card.id)}</strong>
                <span id={`${templateName}-${card.id}-text`}>{card.description}</span>
                {chosen && <Icon name="check" size={18} />}
              </button>
            );
          })}
        </div>
      </Card>
      <Card title="要約セクション表示" description="ノートに表示する保存済みセクションを選択します。">
        {SUMMARY_SECTIONS.map((section) => (
          <Switch
            key={section.key}
            label={section.label}
            description={section.description}
            icon={<Icon name={section.icon} size={18} />}
            checked={settings.outputSections[section.key]}
            onChange={(on) => change(switchSection(settings, section.key, on))}
          />
        ))}
      </Card>
      <Card title="文字起こし表示スタイル" description="発言行の情報密度を選択します。">
        <LayoutChoice settings={settings} change={change} label="文字起こし表示スタイル" />
      </Card>
      <Card title="リアルタイム翻訳" description="録音中の翻訳パネルと言語を設定します。処理先は設定の「文字起こし・AI」で管理します。">
        <Select label="リアルタイム翻訳の翻訳先" field="realtimeTranslationLanguage" choices={TRANSLATION_TARGETS} settings={settings} change={change} />
        <Switch label="リアルタイム翻訳を有効化" checked={settings.realtimeTranslationEnabled} onChange={(on) => change({ ...settings, realtimeTranslationEnabled: on })} />
        <p className="pv-custom-note">処理先は設定で管理</p>
      </Card>
      <Card title="リアルタイム要約" description="録音中の要約パネルを開き、ローカル機能が利用可能な場合だけ更新します。">
        <Select label="リアルタイム要約の言語" field="realtimeSummaryLanguage" choices={SUMMARY_LANGUAGE_CHOICES} settings={settings} change={change} />
        <Select label="リアルタイム要約の表示量" field="realtimeSummaryLength" choices={SUMMARY_LENGTHS} settings={settings} change={change} />
        <Switch label="リアルタイム要約を有効化" checked={settings.realtimeSummaryEnabled} onChange={(on) => change({ ...settings, realtimeSummaryEnabled: on })} />
        <p className="pv-custom-note">録音を優先</p>
      </Card>
      <Markers settings={settings} change={change} newId={newMarkerId} />
    </>
  );
}

function LayoutChoice({ settings, change, label }: { settings: DisplaySettings; change: Change; label: string }) {
  return <PressedGroup label={label} choices={TRANSCRIPT_LAYOUTS} value={settings.transcriptLayout} onChoose={(transcriptLayout) => change({ ...settings, transcriptLayout })} />;
}

// While a name field has the focus it shows what was typed; a typed name that the store would refuse (blank) is
// kept there unsaved, so retyping a name never reads as a failed save.
function Markers({ settings, change, newId }: { settings: DisplaySettings; change: Change; newId: () => string }) {
  const [typing, setTyping] = useState<{ id: string; text: string } | null>(null);
  const markers = settings.markerDefinitions;
  return (
    <Card title="マーカー設定" description="録音中に使うマーカーの表示名と色をこの端末へ保存します。">
      {markers.length === 0 ? (
        <p className="pv-custom-empty">登録済みマーカーはありません。追加すると録音画面の「その他」から時刻付きで記録できます。</p>
      ) : (
        <ul className="pv-custom-markers">
          {markers.map((marker) => (
            <li key={marker.id} className={`pv-custom-marker pv-marker-tone-${marker.tone}`}>
              <input
                type="text"
                aria-label="マーカー名"
                maxLength={MARKER_NAME_LIMIT}
                value={typing?.id === marker.id ? typing.text : marker.label}
                onFocus={() => setTyping({ id: marker.id, text: marker.label })}
                onChange={(event) => {
                  setTyping({ id: marker.id, text: event.target.value });
                  const renamed = renameMarker(settings, marker.id, event.target.value);
                  if (renamed) change(renamed);
                }}
                onBlur={(event) => {
                  setTyping(null);
                  change(leaveMarkerName(settings, marker.id, event.target.value));
                }}
              />
              <select aria-label={marker.label + "の色"} value={marker.tone} onChange={(event) => change(setMarkerTone(settings, marker.id, event.target.value as typeof marker.tone))}>
                {MARKER_TONES.map(([tone, text]) => (
                  <option key={tone} value={tone}>
                    {text}
                  </option>
                ))}
              </select>
              <button type="button" className="pv-custom-icon-button" aria-label={marker.label + "を削除"} onClick={() => change(deleteMarker(settings, marker.id))}>
                <Icon name="trash" size={18} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" disabled={markers.length >= MAX_MARKERS} onClick={() => change(addMarker(settings, newId()))}>
        <Icon name="plus" size={18} />
        <span>マーカーを追加</span>
      </button>
    </Card>
  );
}

function TranscriptionTab({ settings, change }: { settings: DisplaySettings; change: Change }) {
  return (
    <Card title="文字起こし表示" description="保存済み文字起こしの読みやすさを調整します。">
      <LayoutChoice settings={settings} change={change} label="表示スタイル" />
      <p className="pv-custom-note">文字サイズは「表示」タブでアプリ全体と独立して設定できます。文字起こしがないノートへ固定文は挿入しません。</p>
    </Card>
  );
}

function DisplayTab({ settings, change }: { settings: DisplaySettings; change: Change }) {
  const width = settings.sidebarWidth;
  return (
    <>
      <Card title="外観" description="5項目をそれぞれ独立して選択し、この端末へ保存します。">
        <PressedGroup label="テーマ" choices={THEMES} value={settings.theme} onChoose={(theme) => change({ ...settings, theme })} />
        {settings.theme === "customDark" && (
          <PaletteRow settings={settings} change={change} />
        )}
        <PressedGroup label="表示" choices={DENSITIES} value={settings.density} onChoose={(density) => change({ ...settings, density })} />
        <PressedGroup label="文字サイズ" choices={TEXT_SIZES} value={settings.noteFontSize} onChoose={(noteFontSize) => change({ ...settings, noteFontSize })} />
        <PressedGroup label="フォント" choices={FONTS} value={settings.fontFamily} onChoose={(fontFamily) => change({ ...settings, fontFamily })} />
        <PressedGroup
          label="フローティング透明度"
          choices={TRANSPARENCIES}
          value={settings.liquidGlassTransparency}
          onChoose={(liquidGlassTransparency) => change({ ...settings, liquidGlassTransparency })}
        />
      </Card>
      <Card title="ノート詳細に表示する内容" description="非表示にしても保存済みデータは削除しません。">
        {NOTE_DETAIL_SWITCHES.map((entry) => (
          <Switch key={entry.key} label={entry.label} description={entry.description} checked={settings[entry.key]} onChange={(on) => change({ ...settings, [entry.key]: on })} />
        ))}
      </Card>
      <Card title="サイドバー" description="展開時の幅と表示モードを変更します。">
        <label className="pv-custom-range">
          <span>{`展開時の幅 ${width}px`}</span>
          <input
            type="range"
            min={208}
            max={360}
            value={width}
            disabled={settings.sidebarCollapsed}
            onChange={(event) => change({ ...settings, sidebarWidth: Number(event.target.value) })}
          />
        </label>
        <button type="button" onClick={() => change({ ...settings, sidebarCollapsed: !settings.sidebarCollapsed })}>
          {settings.sidebarCollapsed ? "サイドバーを展開" : "アイコンだけに折りたたむ"}
        </button>
      </Card>
      <HomePanels settings={settings} change={change} />
    </>
  );
}

function PaletteRow({ settings, change }: { settings: DisplaySettings; change: Change }) {
  const id = useId();
  return (
    <div className="pv-custom-row">
      <span id={id} className="pv-custom-row-label">
        カスタム色
      </span>
      <div className="pv-custom-choices" role="group" aria-labelledby={id}>
        {PALETTES.map((palette) => (
          <button key={palette.value} type="button" aria-pressed={settings.customDarkPalette === palette.value} onClick={() => change({ ...settings, customDarkPalette: palette.value })}>
            <span className="pv-custom-swatch" style={{ background: palette.swatch }} aria-hidden="true" />
            {palette.label}
          </button>
        ))}
      </div>
    </div>
  );
}

// The store fills a stored selection back up to four panels, so a selection of fewer stays here until it has four
// again; saved before that, unticking a panel would only bring it (or another default) straight back.
function HomePanels({ settings, change }: { settings: DisplaySettings; change: Change }) {
  const [pending, setPending] = useState<HomePanelId[] | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const buttons = useRef(new Map<string, HTMLButtonElement | null>());
  const [focusAfterMove, setFocusAfterMove] = useState<string | null>(null);
  const order = pending ?? settings.homePanelOrder;
  const full = order.length >= HOME_PANEL_SLOTS;

  useEffect(() => {
    if (focusAfterMove === null) return;
    buttons.current.get(focusAfterMove)?.focus();
    setFocusAfterMove(null);
  }, [focusAfterMove]);

  const take = (next: HomePanelId[] | null) => {
    if (!next) return false;
    if (next.length < HOME_PANEL_SLOTS) {
      setPending(next);
      return true;
    }
    if (!change({ ...settings, homePanelOrder: next })) return false;
    setPending(null);
    return true;
  };
  const move = (index: number, step: -1 | 1) => {
    const id = order[index]!;
    if (!take(moveHomePanel(order, index, step))) return;
    const place = index + step;
    setAnnouncement(`${homePanelTitle(id)}を${place + 1}番目に移動しました。`);
    // At an end the pressed button is disabled and would drop the focus; the other one of the row takes it.
    const atEnd = step === -1 ? place === 0 : place === order.length - 1;
    setFocusAfterMove(`${id}:${atEnd ? -step : step}`);
  };

  return (
    <Card title="ホームの表示パネル" description="6種類から4枠を選び、上下ボタンまたはキーボードで順番を変えます。">
      <fieldset className="pv-custom-panels">
        <legend>表示するパネル（4枠）</legend>
        {HOME_PANELS.map(([id, title]) => {
          const chosen = order.includes(id);
          return (
            <label key={id}>
              <input type="checkbox" checked={chosen} disabled={!chosen && full} onChange={(event) => take(toggleHomePanel(order, id, event.target.checked))} />
              <span>{title}</span>
            </label>
          );
        })}
      </fieldset>
      {!full && <p className="pv-custom-note">{`あと${HOME_PANEL_SLOTS - order.length}枠を選ぶと保存されます。`}</p>}
      <ol className="pv-custom-panel-order" aria-label="ホームパネルの表示順">
        {order.map((id, index) => (
          <li key={id}>
            <span className="pv-custom-panel-number">{index + 1}</span>
            <span>{homePanelTitle(id)}</span>
            <button
              type="button"
              ref={(element) => void buttons.current.set(`${id}:-1`, element)}
              aria-label={homePanelTitle(id) + "を上へ"}
              disabled={index === 0}
              onClick={() => move(index, -1)}
            >
              ↑
            </button>
            <button
              type="button"
              ref={(element) => void buttons.current.set(`${id}:1`, element)}
              aria-label={homePanelTitle(id) + "を下へ"}
              disabled={index === order.length - 1}
              onClick={() => move(index, 1)}
            >
              ↓
            </button>
          </li>
        ))}
      </ol>
      <button
        type="button"
        disabled={pending === null && isDefaultHomeOrder(settings.homePanelOrder)}
        onClick={() => {
          if (take([...DEFAULT_HOME_PANELS])) setAnnouncement("ホームパネルを初期設定に戻しました。");
        }}
      >
        初期設定に戻す
      </button>
      <p className="pv-custom-note">変更はこの端末へ自動保存され、再起動後も維持されます。</p>
      <p className="pv-visually-hidden" role="status" aria-live="polite">
        {announcement}
      </p>
    </Card>
  );
}

function ShortcutsTab() {
  return (
    <Card title="利用できるショートカット" description="デスクトップの通常画面で実装済みの操作だけを表示します。">
      <dl className="pv-custom-shortcuts">
        {SHORTCUTS.map(([what, keys]) => (
          <div key={what}>
            <dt>{what}</dt>
            <dd>
              <kbd>{keys}</kbd>
            </dd>
          </div>
        ))}
      </dl>
    </Card>
  );
}

function OutputPreview({ settings }: { settings: DisplaySettings }) {
  const shown = SUMMARY_SECTIONS.filter((section) => settings.outputSections[section.key]);
  return (
    <Card title="出力プレビュー">
      <p className="pv-custom-preview-template">{templateLabelOf(settings.outputTemplate)}</p>
      <h3>ノートのセクション構成</h3>
      {shown.length === 0 ? (
        <p className="pv-custom-empty">メタ情報だけを表示します。</p>
      ) : (
        <ul className="pv-custom-preview-sections">
          {shown.map((section) => (
            <li key={section.key}>
              <Icon name={section.icon} size={16} />
              <span>{section.label}</span>
            </li>
          ))}
        </ul>
      )}
      <p className="pv-custom-note">実際のノートに保存された内容だけを表示し、プレビュー用の会議内容は挿入しません。</p>
    </Card>
  );
}

function Presets({ settings, change, now, newId }: { settings: DisplaySettings; change: Change; now: () => Date; newId: () => string }) {
  const [name, setName] = useState("");
  const [announcement, setAnnouncement] = useState("");
  const presets = settings.savedPresets;
  const nameId = useId();
  const store = () => {
    const next = savePreset(settings, name, newId(), now());
    if (next && change(next)) {
      setAnnouncement(`プリセット「${next.savedPresets.at(-1)!.name}」を保存しました。`);
      setName("");
    }
  };
  return (
    <Card title="保存済みプリセット">
      <p className="pv-custom-count">{`${presets.length}件`}</p>
      <form
        className="pv-custom-preset-form"
        onSubmit={(event) => {
          event.preventDefault();
          store();
        }}
      >
        <label htmlFor={nameId}>プリセット名</label>
        <input id={nameId} type="text" placeholder="名前を入力" maxLength={PRESET_NAME_LIMIT} value={name} onChange={(event) => setName(event.target.value)} />
        <button type="submit" disabled={name.trim() === ""}>
          現在の設定を保存
        </button>
      </form>
      {presets.length === 0 ? (
        <p className="pv-custom-empty">保存済みプリセットはありません。現在の設定へ名前を付けると、この端末へ保存されます。</p>
      ) : (
        <ul className="pv-custom-presets" aria-label="保存済みプリセット">
          {presets.map((preset) => (
            <li key={preset.id}>
              <strong id={`${nameId}-${preset.id}`}>{preset.name}</strong>
              <span>{`${templateLabelOf(preset.outputTemplate)}・${presetTimeText(preset.savedAt)}`}</span>
              <button
                type="button"
                aria-describedby={`${nameId}-${preset.id}`}
                onClick={() => {
                  if (change(applyPreset(settings, preset))) setAnnouncement(`プリセット「${preset.name}」を適用しました。`);
                }}
              >
                適用
              </button>
              <button
                type="button"
                className="pv-custom-icon-button"
                aria-label={preset.name + "を削除"}
                onClick={() => {
                  if (change(deletePreset(settings, preset.id))) setAnnouncement(`プリセット「${preset.name}」を削除しました。`);
                }}
              >
                <Icon name="trash" size={18} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="pv-visually-hidden" role="status" aria-live="polite">
        {announcement}
      </p>
    </Card>
  );
}

export function CustomizationPage(props: CustomizationPageProps) {
  const { settings } = props;
  const [tab, setTab] = useState<Tab>("output");
  const now = props.now ?? (() => new Date());
  const random = props.random ?? crypto;
  const change: Change = (next) => (next ? props.save(next) : false);
  const newPresetId = () => newLocalId("preset", now().getTime(), random);

  return (
    <div className="pv-customization-page" data-tab={tab}>
      <PageHeader
        title="カスタマイズ"
        description="文字起こしや出力の見た目・動作をお好みに合わせて設定できます。"
        actions={
          <button type="button" onClick={props.openSettings}>
            <Icon name="settings" size={18} />
            <span>設定を開く</span>
          </button>
        }
      />
      <p className="pv-custom-note">変更とプリセットはこの端末へ自動保存され、再起動後も維持されます。</p>
      <div className="pv-custom-tabs" role="group" aria-label="カスタマイズの項目">
        {TABS.map(([id, label]) => (
          <button key={id} type="button" aria-current={id === tab ? "true" : undefined} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>
      <div className="pv-custom-layout">
        <div className="pv-custom-main">
          {tab === "output" && <OutputTab settings={settings} change={change} newMarkerId={() => newLocalId("marker", now().getTime(), random)} />}
          {tab === "transcription" && <TranscriptionTab settings={settings} change={change} />}
          {tab === "display" && <DisplayTab settings={settings} change={change} />}
          {tab === "shortcuts" && <ShortcutsTab />}
        </div>
        <aside className="pv-custom-aside" aria-label="出力プレビューとプリセット">
          <OutputPreview settings={settings} />
          <Presets settings={settings} change={change} now={now} newId={newPresetId} />
        </aside>
      </div>
    </div>
  );
}
