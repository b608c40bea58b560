// The settings page: seven sections chosen from the URL fragment. The basic and recording sections edit an
// unsaved copy of the preferences; switches, the microphone and the processing choices save at once.
import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  Icon,
  PageHeader,
  type DisplaySettings,
  type ManagedSpeechQualityProfiles,
  type ProductPreferences,
} from "../foundation";
import { MeetingBotSettingsCard, type ApplicationAudioPreflightGate } from "../meeting-bot";
import { destinationStateOf, storageDestinationText, useCloudStorageStatus, type CloudStorageStatus } from "./cloud-storage";
import type { AccountSummary } from "./managed-cloud-status";
import { HistorySyncCard } from "./history-sync-card";
import { McpGrantsCard } from "./mcp-grants-card";
import { LocalAiQualityProfilesCard } from "./quality-profiles";
import { InsightLayoutErrorLine } from "./insight-card-layout";
import { useInsightLayoutPreferences } from "./insight-layout";
import { downloadTextFile, SETTINGS_FILE_NAME, settingsFileText } from "./settings-file";
import { SETTINGS_SECTIONS, settingsFragment, settingsFragmentRewrite, settingsSectionOf, type SettingsSection } from "./settings-sections";
import { StorageCapacityStatus } from "./storage-capacity";
import { StorageLocationSettings } from "./storage-location-settings";
import { TranscriptionSettingsPanel } from "./transcription-settings";

export type SettingsPageProps = {
  preferences: ProductPreferences;
  customization: DisplaySettings;
  devices: ReadonlyArray<{ device_id: string; display_name: string }>;
  selectedDeviceId: string | null;
  workspaceName: string;
  busy: boolean;
  qualityProfiles: ManagedSpeechQualityProfiles | null;
  savePreferences: (preferences: ProductPreferences) => boolean;
  selectMicrophone: (deviceId: string) => void;
  rescanDevices: () => void;
  openCustomization: () => void;
  openLocalProcessingHelp: () => void;
  onAccountSummary: (summary: AccountSummary) => void;
  onPreflightGate: (gate: ApplicationAudioPreflightGate | null) => void;
  onOpenRecording: () => void;
  recordingActive: boolean;
  now?: () => Date;
};

const START_PAGES: Array<[ProductPreferences["startupRoute"], string]> = [
  ["home", "ホーム"],
  ["notes", "ノート"],
  ["record", "録音"],
];
const LANGUAGES: Array<[ProductPreferences["transcriptionLanguage"], string]> = [
  ["ja", "日本語"],
  ["en", "English"],
  ["zh", "中文"],
  ["auto", "自動判定"],
];
export const TEMPLATE_LABELS: Record<string, string> = {
  standard: "標準議事録",
  sales: "商談メモ",
  interview: "インタビュー",
  oneOnOne: "1on1",
  projectReview: "プロジェクト定例",
  retrospective: "振り返り",
  custom: "カスタム",
};

const labelOf = <T extends string>(choices: Array<[T, string]>, value: T) => choices.find(([id]) => id === value)?.[1] ?? value;

function currentFragmentSection(): { section: SettingsSection; focusMicrophone: boolean } {
  const params = new URLSearchParams(window.location.hash.replace(/^#/, ""));
  const focusMicrophone = params.get("focus") === "microphone";
  // The microphone list lives in the recording section, whatever section the link named.
  return { section: focusMicrophone ? "recording" : settingsSectionOf(params.get("section")), focusMicrophone };
}

function rewriteOldSectionName(): void {
  const rewrite = settingsFragmentRewrite(window.location.hash);
  if (rewrite) window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search + rewrite);
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="pv-settings-row">
      <span className="pv-settings-row-label">{label}</span>
      <div className="pv-settings-row-value">{children}</div>
    </div>
  );
}

function SettingsSwitch({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="pv-settings-switch">
      <span>{label}</span>
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
    </label>
  );
}

// The switch writes the insight layout through a store of its own, as the insights page does.
function BetaFeatures() {
  const layout = useInsightLayoutPreferences();
  return (
    <section className="pv-settings-card" aria-labelledby="pv-beta-title">
      <h2 id="pv-beta-title">ベータ機能</h2>
      <SettingsSwitch
        label="指定トピックの追跡"
        checked={layout.preferences.topicTrackerEnabled}
        disabled={!layout.ready}
        onChange={layout.setTopicTrackerEnabled}
      />
      <InsightLayoutErrorLine error={layout.error} recoverable={layout.recoverable} onReset={layout.reset} />
    </section>
  );
}

function templateLabel(customization: DisplaySettings): string {
  return TEMPLATE_LABELS[customization.outputTemplate] ?? customization.outputTemplate;
}

function cloudBackupText(status: CloudStorageStatus | null): string {
  if (!status?.effective_destination.connected) return "オフ";
  return status.effective_destination.auto_save ? "自動" : "手動";
}

export function SettingsPage(props: SettingsPageProps) {
  const { preferences, customization } = props;
  const [{ section, focusMicrophone }] = useState(currentFragmentSection);
  const [shown, setShown] = useState<SettingsSection>(section);
  const [draft, setDraft] = useState(preferences);
  const cloud = useCloudStorageStatus();
  const destination = storageDestinationText(cloud.status, destinationStateOf(cloud));
  const tabs = useRef<Record<string, HTMLButtonElement | null>>({});

  useEffect(() => setDraft(preferences), [preferences]);

  useEffect(() => {
    rewriteOldSectionName();
    const onHashChange = () => {
      const params = new URLSearchParams(window.location.hash.replace(/^#/, ""));
      if (params.get("page") !== "settings") return;
      setShown(settingsSectionOf(params.get("section")));
      rewriteOldSectionName();
    };
    window.addEventListener("hashchange", onHashChange);
    return () => window.removeEventListener("hashchange", onHashChange);
  }, []);

  // The list cannot take the focus while it is disabled (devices still loading), so the focus waits for it.
  const focusPending = useRef(focusMicrophone);
  const listUsable = !props.busy && props.devices.length > 0;
  useEffect(() => {
    if (!focusPending.current || !listUsable) return;
    const frame = requestAnimationFrame(() => {
      const list = document.getElementById("pv-settings-microphone");
      if (!list) return;
      focusPending.current = false;
      list.scrollIntoView?.({ block: "center" });
      list.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [listUsable]);

  const choose = (id: SettingsSection) => {
    setShown(id);
    window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search + settingsFragment(id));
  };
  const onTabKey = (event: React.KeyboardEvent, index: number) => {
    const step = event.key === "ArrowRight" || event.key === "ArrowDown" ? 1 : event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : 0;
    const edge = event.key === "Home" ? 0 : event.key === "End" ? SETTINGS_SECTIONS.length - 1 : null;
    if (step === 0 && edge === null) return;
    event.preventDefault();
    const next = SETTINGS_SECTIONS[edge ?? (index + step + SETTINGS_SECTIONS.length) % SETTINGS_SECTIONS.length]!;
    choose(next.id);
    tabs.current[next.id]?.focus();
  };

  const exportSettings = () =>
    downloadTextFile(
      SETTINGS_FILE_NAME,
      settingsFileText({ preferences, customization, workspaceName: props.workspaceName, now: (props.now ?? (() => new Date()))() }),
      "application/json",
    );
  const save = (changes: Partial<ProductPreferences>) => props.savePreferences({ ...preferences, ...changes });
  const current = SETTINGS_SECTIONS.find((entry) => entry.id === shown)!;

  return (
    <div className="pv-settings-page" data-section={shown}>
      <PageHeader title="設定" description={current.description} />
      <div className="pv-settings-tabs" role="tablist" aria-label="設定の項目">
        {SETTINGS_SECTIONS.map((entry, index) => (
          <button
            key={entry.id}
            ref={(element) => {
              tabs.current[entry.id] = element;
            }}
            type="button"
            role="tab"
            id={`pv-settings-tab-${entry.id}`}
            aria-selected={entry.id === shown}
            aria-controls="pv-settings-panel"
            tabIndex={entry.id === shown ? 0 : -1}
            onClick={() => choose(entry.id)}
            onKeyDown={(event) => onTabKey(event, index)}
          >
            <Icon name={entry.icon} size={18} />
            <span>{entry.label}</span>
          </button>
        ))}
      </div>
      <div className="pv-settings-panel" id="pv-settings-panel" role="tabpanel" aria-labelledby={`pv-settings-tab-${shown}`} data-section={shown}>
        {shown === "basic" && (
          <div className="pv-settings-columns">
            <section className="pv-settings-card" aria-label="基本">
              <Row label="アプリ言語">
                <output>日本語</output>
              </Row>
              <Row label="起動時の画面">
                <select
                  aria-label="起動時の画面"
                  value={draft.startupRoute}
                  onChange={(event) => setDraft({ ...draft, startupRoute: event.target.value as ProductPreferences["startupRoute"] })}
                >
                  {START_PAGES.map(([id, label]) => (
                    <option key={id} value={id}>
                      {label}
                    </option>
                  ))}
                </select>
              </Row>
              <Row label="既定の出力テンプレート">
                <button type="button" onClick={props.openCustomization}>
                  {templateLabel(customization)}
                </button>
              </Row>
              <Row label="AIの処理方式">
                <button type="button" onClick={() => choose("transcription")}>
                  文字起こし・AIで確認
                </button>
              </Row>
              <Row label="保存先">
                <button type="button" onClick={() => choose("privacy")}>
                  確認・変更
                </button>
              </Row>
              <div className="pv-settings-actions">
                <button type="button" disabled={draft.startupRoute === preferences.startupRoute} onClick={() => save({ startupRoute: draft.startupRoute })}>
                  変更を保存
                </button>
                <button type="button" disabled={draft.startupRoute === "home"} onClick={() => setDraft({ ...draft, startupRoute: "home" })}>
                  リセット
                </button>
              </div>
            </section>
            <aside className="pv-settings-card" aria-label="現在の構成">
              <h2>現在の構成</h2>
              <dl className="pv-settings-summary">
                <dt>アプリ言語</dt>
                <dd>日本語</dd>
                <dt>起動時の画面</dt>
                <dd>{labelOf(START_PAGES, preferences.startupRoute)}</dd>
                <dt>会話の主な言語</dt>
                <dd>{labelOf(LANGUAGES, preferences.transcriptionLanguage)}</dd>
                <dt>AIの処理方式</dt>
                <dd>文字起こし・AIで確認</dd>
                <dt>既定の出力テンプレート</dt>
                <dd>{templateLabel(customization)}</dd>
                <dt>保存先</dt>
                <dd>{destination}</dd>
                <dt>通知</dt>
                <dd>{preferences.inAppNotifications ? "オン" : "オフ"}</dd>
              </dl>
              <button type="button" onClick={exportSettings}>
                設定をエクスポート
              </button>
            </aside>
          </div>
        )}
        {shown === "recording" && (
          <section className="pv-settings-card" aria-label="録音・音声">
            <Row label="録音マイク">
              <select
                id="pv-settings-microphone"
                aria-label="録音マイク"
                disabled={props.busy || props.devices.length === 0}
                value={props.devices.length === 0 ? "" : (props.selectedDeviceId ?? "")}
                onChange={(event) => props.selectMicrophone(event.target.value)}
              >
                {props.devices.length === 0 ? (
                  <option value="">利用可能なマイクなし</option>
                ) : (
                  props.devices.map((device) => (
                    <option key={device.device_id} value={device.device_id}>
                      {device.display_name}
                    </option>
                  ))
                )}
              </select>
              <button type="button" disabled={props.busy} onClick={props.rescanDevices}>
                再検出
              </button>
            </Row>
            <Row label="録音する会話の主な言語">
              <select
                aria-label="録音する会話の主な言語"
                value={draft.transcriptionLanguage}
                onChange={(event) => setDraft({ ...draft, transcriptionLanguage: event.target.value as ProductPreferences["transcriptionLanguage"] })}
              >
                {LANGUAGES.map(([id, label]) => (
                  <option key={id} value={id}>
                    {label}
                  </option>
                ))}
              </select>
            </Row>
            <div className="pv-settings-actions">
              <button
                type="button"
                disabled={draft.transcriptionLanguage === preferences.transcriptionLanguage}
                onClick={() => save({ transcriptionLanguage: draft.transcriptionLanguage })}
              >
                変更を保存
              </button>
              <button type="button" disabled={draft.transcriptionLanguage === "ja"} onClick={() => setDraft({ ...draft, transcriptionLanguage: "ja" })}>
                リセット
              </button>
            </div>
            <p className="pv-settings-note">録音中にマイクや主な言語を変更しても、進行中の録音には反映しません。次回の録音開始時から適用します。</p>
          </section>
        )}
        {shown === "privacy" && (
          <PrivacySection cloud={cloud.status} destination={destination} onExport={exportSettings} onHelp={props.openLocalProcessingHelp} />
        )}
        {shown === "transcription" && (
          <>
            <TranscriptionSettingsPanel onAccountSummary={props.onAccountSummary} />
            <LocalAiQualityProfilesCard profiles={props.qualityProfiles} />
            <BetaFeatures />
          </>
        )}
        {shown === "meeting_bot" && (
          <MeetingBotSettingsCard
            preferences={preferences}
            onPreferences={props.savePreferences}
            onPreflightGate={props.onPreflightGate}
            onOpenRecording={props.onOpenRecording}
            recordingActive={props.recordingActive}
          />
        )}
        {shown === "api" && (
          <>
            <section className="pv-settings-card" aria-labelledby="pv-api-account-title">
              <h2 id="pv-api-account-title">VornAI Daruv AIアカウント</h2>
              <p>有効にしたクラウド文字起こし・翻訳・高精度仕上げに必要な音声</p>
              <button type="button" onClick={() => choose("transcription")}>
                文字起こし・AIを開く
              </button>
            </section>
            <McpGrantsCard />
            <h2 className="pv-settings-group-title">会議データを送る・受け取る</h2>
            <HistorySyncCard />
          </>
        )}
        {shown === "notifications" && (
          <section className="pv-settings-card" aria-label="通知">
            <SettingsSwitch label="アプリ内通知" checked={preferences.inAppNotifications} onChange={(on) => save({ inAppNotifications: on })} />
            <SettingsSwitch label="録音終了忘れを知らせる" checked={preferences.endReminderEnabled} onChange={(on) => save({ endReminderEnabled: on })} />
            <Row label="メール・クラウド通知">
              <output>利用不可</output>
            </Row>
          </section>
        )}
      </div>
    </div>
  );
}

function PrivacySection({
  cloud,
  destination,
  onExport,
  onHelp,
}: {
  cloud: CloudStorageStatus | null;
  destination: string;
  onExport: () => void;
  onHelp: () => void;
}) {
  const connected = cloud?.effective_destination.connected === true;
  const automatic = cloud?.effective_destination.auto_save === true;
  return (
    <div className="pv-settings-columns pv-settings-section" data-section="privacy">
      <div>
        <section className="pv-settings-card" aria-labelledby="pv-privacy-where">
          <h2 id="pv-privacy-where">1. どこに保存するか</h2>
          <Row label="このPCに保存（推奨）">
            <span className="pv-settings-badge">選択中</span>
          </Row>
          <Row label="Google Driveにもコピー">
            <span className="pv-settings-badge">{connected ? "設定中" : "未選択"}</span>
            {connected && <span>{"接続済み・" + (automatic ? "録音後に自動コピー" : "ノートから手動コピー")}</span>}
          </Row>
          <StorageLocationSettings />
        </section>
        <section className="pv-settings-card" aria-labelledby="pv-privacy-ai">
          <h2 id="pv-privacy-ai">2. AIに送る内容</h2>
          <Row label="録音中の音声">
            <span>選択した処理先だけへ送ります</span>
          </Row>
          <Row label="会議の用語・前提">
            <span>VornAI Daruv AIを選んだときだけ送ります</span>
          </Row>
          <Row label="録音のバックアップ">
            <span>{cloudBackupText(cloud)}</span>
          </Row>
        </section>
        <section className="pv-settings-card" aria-labelledby="pv-privacy-files">
          <h2 id="pv-privacy-files">3. ファイルに書き出す・共有する</h2>
          <Row label="設定ファイル">
            <button type="button" onClick={onExport}>
              設定を書き出す
            </button>
          </Row>
          <Row label="外部共有">
            <output>利用不可</output>
          </Row>
        </section>
      </div>
      <aside className="pv-settings-aside">
        <StorageCapacityStatus placement="settings" />
        <section className="pv-settings-card" aria-labelledby="pv-privacy-now">
          <h2 id="pv-privacy-now">今の保存・送信設定</h2>
          <ul>
            <li>録音原本：この端末</li>
            <li>文字起こし：選択した処理先</li>
            <li>設定：この端末</li>
            <li>{"外部保存：" + destination}</li>
          </ul>
          <p>
            {connected
              ? automatic
                ? "録音停止後、ローカル保存完了を待って自動コピーします。"
                : "保存する会議だけノートから手動コピーします。"
              : "録音データはこの端末だけに保存します。"}
          </p>
        </section>
        <section className="pv-settings-card" aria-labelledby="pv-privacy-place">
          <h2 id="pv-privacy-place">データの保存先</h2>
          <p>{destination}</p>
          <button type="button" onClick={onHelp}>
            プライバシーの説明をヘルプで確認
          </button>
        </section>
      </aside>
    </div>
  );
}
