// The record page: microphone, computer audio, input test, title, language, live languages, context and start.
import { useEffect, useState } from "react";
import type { DisplaySettings, ProductPreferences } from "../foundation";
import { PANEL_LANGUAGES, SUMMARY_LANGUAGES } from "../secondary";
import { asrContextUsed, ASR_CONTEXT_BUDGET, editAsrContext, emptyAsrContext, fieldText, type AsrContextField } from "./asr-context";
import { probeInputLevel, probeSignalState, type Capability } from "./audio-devices";
import { InputLevelMeter } from "./input-level-meter";
import { applicationScopeCard, CLOUD_PROCESSING_NOTE, inputTestCard, NEVER_WIDENS_TEXT, neverWidens, outputCard, platformLimit } from "./record-cards";
import type { RecordingWorkspace } from "./recording-workspace";
import { GATE_TEXTS, preflightGateState, type ApplicationAudioPreflightGate, type RecordingDraft } from "./start-request";

// What the record page and its route both take from the workspace.
export type RecordPageBase = {
  sessionReady: boolean;
  workspaceBusy: boolean;
  recording: RecordingWorkspace;
  preferences: ProductPreferences;
  savePreferences: (preferences: ProductPreferences) => boolean;
  customization: DisplaySettings;
  saveCustomization: (settings: DisplaySettings) => boolean;
  draft: RecordingDraft;
  onDraft: (draft: RecordingDraft) => void;
  gate: ApplicationAudioPreflightGate | null;
  preflightRequired: boolean;
  onOpenRecovery: () => void;
  onOpenSchedule: () => void;
};

export type RecordPageProps = RecordPageBase & {
  onStart: () => void;
  processingMode: "local" | "vornai_vizez_ai";
  unfinishedRecordings: number;
};

const LANGUAGES: Array<[ProductPreferences["transcriptionLanguage"], string]> = [
  ["ja", "日本語"],
  ["en", "英語"],
  ["zh", "中国語"],
  ["auto", "自動判定（複数言語）"],
];
const CONTEXT_FIELDS: Array<[AsrContextField, string]> = [
  ["meetingBackground", "会議の背景"],
  ["domainKnowledge", "専門知識・前提"],
  ["referenceText", "関連資料テキスト"],
  ["terms", "用語（1行に1つ）"],
  ["translationTerms", "翻訳用語（原語 => 訳語）"],
];

function Options({ choices }: { choices: ReadonlyArray<readonly [string, string]> }) {
  return (
    <>
      {choices.map(([value, label]) => (
        <option key={value} value={value}>
          {label}
        </option>
      ))}
    </>
  );
}

// A live language of the display settings, saved as it is chosen.
function LanguageChoice(props: {
  label: string;
  field: "realtimeTranslationLanguage" | "realtimeSummaryLanguage";
  choices: ReadonlyArray<readonly [string, string]>;
  customization: DisplaySettings;
  saveCustomization: (settings: DisplaySettings) => boolean;
}) {
  return (
    <label>
      {props.label}
      <select value={props.customization[props.field]} onChange={(event) => props.saveCustomization({ ...props.customization, [props.field]: event.target.value })}>
        <Options choices={props.choices} />
      </select>
    </label>
  );
}

export function startEnabled(props: RecordPageProps, now: number): boolean {
  const { recording, preferences } = props;
  const device = recording.devices.devices.some((entry) => entry.device_id === recording.selectedDeviceId);
  if (!props.sessionReady || !device || recording.recording?.active || recording.busy || props.workspaceBusy) return false;
  if (preferences.captureSystemAudio) {
    const needed = preferences.systemAudioScope === "application" ? applicationCapability(props) : recording.devices.capabilities.system_audio.capability;
    if (needed !== "available") return false;
    if (preferences.systemAudioScope === "application" && !recording.applications.sources.some((source) => source.source_id === preferences.selectedApplicationAudioSourceId))
      return false;
  }
  const gate = preflightGateState(props.gate, props.preflightRequired, preferences, now);
  return gate === null;
}

function applicationCapability(props: RecordPageProps): Capability {
  const fromDevices = props.recording.devices.capabilities.application_audio.capability;
  return fromDevices === "available" ? props.recording.applications.capability : fromDevices;
}

// The page measures the selected input by itself once per device while nothing holds a result for it, when the
// session is ready, nothing is busy and the stored choice agrees with the workspace's (so a device the stored
// choice is about to replace is never measured). Returns whether one is due, for the page to show itself busy from
// this render on: the busy flag is set only in the effect after it, and a press landing before the render that
// follows found the start taken while the button still offered it, and was dropped without a word.
function useOwnMeasurement(props: RecordPageProps): boolean {
  const { recording } = props;
  const deviceId = recording.selectedDeviceId;
  const listed = recording.devices.devices.some((device) => device.device_id === deviceId);
  const idle = props.sessionReady && !recording.busy && !recording.recording?.active && !props.workspaceBusy;
  // State, not a ref: the render it causes takes the busy look off even when the measure does not begin.
  const [measured, setMeasured] = useState<string | null>(null);
  const due = listed && idle && recording.probe === null && deviceId === props.preferences.selectedDeviceId && measured !== deviceId;
  useEffect(() => {
    if (!due || deviceId === null) return;
    setMeasured(deviceId);
    void recording.probeInputDevice();
  }, [due, deviceId, recording]);
  return due;
}

export function RecordPage(props: RecordPageProps) {
  const { recording, preferences, draft } = props;
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!props.gate) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [props.gate]);
  const busy = useOwnMeasurement(props) || recording.busy;
  const locked = busy || !!recording.recording?.active;
  const selected = recording.devices.devices.find((device) => device.device_id === recording.selectedDeviceId) ?? null;
  const level = probeInputLevel(recording.probe);
  const signal = probeSignalState(recording.probe);
  const context = draft.asrContext ?? emptyAsrContext();
  const gateState = preflightGateState(props.gate, props.preflightRequired, preferences, now);
  const save = (change: Partial<ProductPreferences>) => props.savePreferences({ ...preferences, ...change });
  const systemCapability = recording.devices.capabilities.system_audio.capability;
  const appCapability = applicationCapability(props);
  const platform = recording.devices.capabilities.platform;
  const inputTest = inputTestCard(recording.probe, platform);
  const output = outputCard(recording.devices);
  const scope = applicationScopeCard(recording.applications, preferences.selectedApplicationAudioSourceId);
  const limit = platformLimit(systemCapability, platform);

  if (!props.sessionReady) return <p className="pv-record-waiting">ローカルサービスへ接続しています。</p>;

  return (
    <section className="pv-record-page" aria-labelledby="record-heading">
      <h1 id="record-heading">録音</h1>
      {draft.sourceCandidateId && (
        <div className="pv-message notice">
          <strong>予定から録音準備を開きました</strong>
          <span>{`${draft.sourceName ?? ""} · まだ録音は開始していません`}</span>
        </div>
      )}
      <div className="pv-card" data-card="microphone">
        <h2>マイク</h2>
        <span className="pv-badge">{selected ? (selected.warnings.length > 0 ? "要確認" : "選択中") : "未選択"}</span>
        {recording.devices.devices.length === 0 ? (
          <div>
            <p>録音デバイスが見つかりません</p>
            <button type="button" disabled={locked} onClick={() => void recording.loadAudioDevices().catch(() => {})}>
              再スキャン
            </button>
          </div>
        ) : (
          <label>
            入力デバイス
            <select
              value={recording.selectedDeviceId ?? ""}
              disabled={locked}
              onChange={(event) => {
                if (save({ selectedDeviceId: event.target.value })) recording.selectDevice(event.target.value);
              }}
            >
              <Options choices={recording.devices.devices.map((device) => [device.device_id, device.display_name] as const)} />
            </select>
          </label>
        )}
      </div>
      <div className="pv-card" data-card="input-test">
        <h2>入力テスト</h2>
        <span className="pv-badge">{inputTest.label}</span>
        <InputLevelMeter
          rms={level}
          signal={signal}
          probeStatus={recording.probe?.input_level_probe?.status ?? null}
          canMeasure={!!selected && !locked}
          onMeasure={() => void recording.probeInputDevice()}
        />
        <p>{inputTest.guidance}</p>
        <button type="button" disabled={!selected || locked} onClick={() => void recording.probeInputDevice()}>
          入力を再確認
        </button>
      </div>
      <div className="pv-card" data-card="computer-audio">
        <h2>端末音声</h2>
        <label>
          <input type="checkbox" checked={preferences.captureSystemAudio} disabled={locked} onChange={(event) => save({ captureSystemAudio: event.target.checked })} />
          端末音声も録音する
        </label>
        {!preferences.captureSystemAudio ? (
          <span className="pv-badge">録音しない</span>
        ) : (
          <fieldset>
            <legend>録音する端末音声</legend>
            <label>
              <input type="radio" name="scope" checked={preferences.systemAudioScope === "all"} disabled={locked || systemCapability !== "available"} onChange={() => save({ systemAudioScope: "all" })} />
              端末全体の音声
            </label>
            <label>
              <input
                type="radio"
                name="scope"
                checked={preferences.systemAudioScope === "application"}
                disabled={locked || appCapability !== "available"}
                onChange={() => save({ systemAudioScope: "application" })}
              />
              アプリ音声・選択したアプリ
            </label>
            {preferences.systemAudioScope === "all" && (
              <p data-card-state="output">
                <span className="pv-badge">{output.label}</span> {output.device && <span>{output.device}</span>}
              </p>
            )}
            {preferences.systemAudioScope === "application" && (
              <p data-card-state="application">
                <span className="pv-badge">{scope.label}</span> {scope.application && <span>{scope.application}</span>}
              </p>
            )}
            {preferences.systemAudioScope === "application" && (
              <label>
                対象アプリ
                <select
                  value={preferences.selectedApplicationAudioSourceId}
                  disabled={locked}
                  onChange={(event) => save({ selectedApplicationAudioSourceId: event.target.value })}
                >
                  <Options choices={[["", "選択待ち"], ...recording.applications.sources.map((source) => [source.source_id, source.application_name + "・子プロセスを含む"] as const)]} />
                </select>
              </label>
            )}
            <label>
              <input
                type="checkbox"
                checked={preferences.allowDeviceWideFallback}
                disabled={locked || systemCapability !== "available"}
                onChange={(event) => save({ allowDeviceWideFallback: event.target.checked })}
              />
              アプリ音声を取得できないときは端末全体の音声へ切り替える
            </label>
            {neverWidens(appCapability, recording.applications) && <p>{NEVER_WIDENS_TEXT}</p>}
            {limit && (
              <p>
                {limit}{" "}
                <button type="button" disabled={locked} onClick={() => save({ captureSystemAudio: false, allowDeviceWideFallback: false })}>
                  端末音声をオフにして選択中の入力を使う
                </button>
              </p>
            )}
          </fieldset>
        )}
      </div>
      <div className="pv-card pv-form-grid" data-card="meeting">
        <label>
          タイトル
          <input
            type="text"
            maxLength={500}
            placeholder="未入力の場合は開始時刻から作成"
            value={draft.title}
            onChange={(event) => props.onDraft({ ...draft, title: event.target.value })}
          />
        </label>
        <label>
          話す言語
          <select value={preferences.transcriptionLanguage} disabled={locked} onChange={(event) => save({ transcriptionLanguage: event.target.value as ProductPreferences["transcriptionLanguage"] })}>
            <Options choices={LANGUAGES} />
          </select>
        </label>
        <label>
          <input
            type="checkbox"
            checked={props.customization.realtimeTranslationEnabled}
            onChange={(event) => props.saveCustomization({ ...props.customization, realtimeTranslationEnabled: event.target.checked })}
          />
          LIVE翻訳
        </label>
        <LanguageChoice label="翻訳先" field="realtimeTranslationLanguage" choices={PANEL_LANGUAGES} {...props} />
        <LanguageChoice label="要約言語" field="realtimeSummaryLanguage" choices={SUMMARY_LANGUAGES} {...props} />
        <p>{props.processingMode === "vornai_vizez_ai" ? "VornAI Daruv AI（開始時に認証・利用枠を再確認）" : "ローカル（この端末）"}</p>
        {props.processingMode === "vornai_vizez_ai" && <p className="pv-record-cloud-note">{CLOUD_PROCESSING_NOTE}</p>}
      </div>
      <details className="pv-card" data-card="context">
        <summary>{`認識コンテキスト（${asrContextUsed(context)} / ${ASR_CONTEXT_BUDGET}）`}</summary>
        {CONTEXT_FIELDS.map(([field, label]) => (
          <label key={field}>
            {label}
            <textarea value={fieldText(context, field)} onChange={(event) => props.onDraft({ ...draft, asrContext: editAsrContext(context, field, event.target.value) })} />
          </label>
        ))}
      </details>
      {props.gate || props.preflightRequired ? (
        <div className="pv-card" data-card="preflight">
          {gateState === null && props.gate ? (
            <p>
              <strong>BOT経路/PCM確認済み</strong> {"有効期限: " + new Date(props.gate.expiresAt).toLocaleString("ja-JP")}
            </p>
          ) : (
            <p>
              <strong>BOT経路の再確認が必要</strong> {gateState ? GATE_TEXTS[gateState] : ""}
            </p>
          )}
        </div>
      ) : null}
      <div className="pv-record-actions">
        <button type="button" className="primary" disabled={busy || !startEnabled(props, now)} onClick={props.onStart}>
          {busy ? "デバイスを確認しています" : "デバイス確認後に開始"}
        </button>
        <button type="button" onClick={props.onOpenSchedule}>
          予定から準備
        </button>
        <button type="button" className="link" onClick={props.onOpenRecovery}>
          {"前回の録音を確認" + (props.unfinishedRecordings > 0 ? `（${props.unfinishedRecordings}件）` : "")}
        </button>
      </div>
    </section>
  );
}
