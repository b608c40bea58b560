// The home page: the greeting, the quick actions and the first four panels the customization chose.
import type { ReactNode } from "react";
import { Icon, type DisplaySettings, type ProductPreferences, type TranscriptionProcessingSettings } from "../foundation";
import { formatCandidateStart, InputLevelMeter } from "../recording";
import { destinationStateOf, storageDestinationText, useCloudStorageStatus } from "./cloud-storage";
import {
  accountName,
  HOME_PANEL_TITLES,
  homeDuration,
  inputGuidance,
  inputStateOf,
  insightFigures,
  meetingStatusLabels,
  outputDeviceText,
  RECENT_MEETINGS,
  SHOWN_HOME_PANELS,
  systemAudioText,
  transcriptionMethodText,
  upcomingCandidate,
  type InputProbe,
} from "./home-model";
import type { AccountSummary } from "./managed-cloud-status";
import { NameBox } from "./name-box";
import "./workspace-pages.css";

export type HomeTarget = "record" | "notes" | "upload" | "dictionary" | "settings" | "schedule" | "insights";
export type HomeMeeting = { meeting_id: string; title: string; status: string; duration_us?: unknown; audio_available?: unknown };
export type HomeCandidate = { state: string; starts_at: string; title: string };

export type HomePageProps<C extends HomeCandidate = HomeCandidate> = {
  meetings: readonly HomeMeeting[];
  devices: ReadonlyArray<{ device_id: string; display_name: string; is_default: boolean }>;
  applications: ReadonlyArray<{ source_id: string; application_name: string }>;
  selectedDeviceId: string | null;
  lastInputLevel: number | null;
  defaultOutput: { display_name: string; is_default: boolean } | null;
  outputStatus: string;
  probe: InputProbe | null;
  sessionReady: boolean;
  busy: boolean;
  preferences: ProductPreferences;
  processing: Pick<TranscriptionProcessingSettings, "transcription_mode">;
  display: DisplaySettings;
  account: AccountSummary;
  candidates: readonly C[];
  // The calendar's own running action and error: a prepare that failed says so here as on the schedule page.
  calendarBusy?: boolean;
  calendarError?: string;
  onNavigate: (target: HomeTarget) => void;
  onOpenMeeting: (meetingId: string) => void;
  onStartRecording: () => void;
  onPrepare: (candidate: C) => void;
  onMeasure: () => void;
};

function Panel({ id, children, action }: { id: DisplaySettings["homePanelOrder"][number]; children: ReactNode; action?: ReactNode }) {
  return (
    <section className="pv-card pv-home-panel" data-panel={id} aria-labelledby={`pv-home-panel-${id}`}>
      <header className="pv-home-panel-header">
        <h2 id={`pv-home-panel-${id}`}>{HOME_PANEL_TITLES[id]}</h2>
        {action}
      </header>
      {children}
    </section>
  );
}

function Empty({ title, body }: { title: string; body: string }) {
  return (
    <div className="pv-home-empty">
      <strong>{title}</strong>
      <p>{body}</p>
    </div>
  );
}

const TONE_ICONS = { done: "check", warning: "alert", active: "clock", waiting: "clock" } as const;

// Its own component, so that the status is asked for only once the session can carry the request.
function StorageDestination() {
  const cloud = useCloudStorageStatus();
  return <>{storageDestinationText(cloud.status, destinationStateOf(cloud))}</>;
}

export function HomePage<C extends HomeCandidate>(props: HomePageProps<C>) {
  const selected = props.devices.find((device) => device.device_id === props.selectedDeviceId) ?? null;
  const deviceName = selected ? selected.display_name + (selected.is_default ? "（既定）" : "") : null;
  const recent = props.meetings.slice(0, RECENT_MEETINGS);
  const ready = props.sessionReady && !props.busy;
  const probe = selected ? props.probe : null;
  const state = inputStateOf(selected !== null, selected ? props.lastInputLevel : null, probe);
  const guidance = inputGuidance(state, selected?.display_name ?? null);
  const name = accountName(props.account);

  const panels: Record<DisplaySettings["homePanelOrder"][number], () => ReactNode> = {
    "recent-notes": () => (
      <Panel
        id="recent-notes"
        action={
          <button type="button" onClick={() => props.onNavigate("notes")}>
            すべて見る
          </button>
        }
      >
        {recent.length === 0 ? (
          <Empty title="ノートはまだありません" body="録音または音声の取り込みが完了すると、ここに表示されます。" />
        ) : (
          <ul className="pv-home-list">
            {recent.map((meeting) => (
              <li key={meeting.meeting_id}>
                <button type="button" onClick={() => props.onOpenMeeting(meeting.meeting_id)}>
                  <strong>{meeting.title}</strong>
                  <span className="pv-badge">{meetingStatusLabels(meeting.status).recent}</span>
                  <span>{homeDuration(meeting.duration_us)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <button type="button" onClick={() => props.onNavigate("notes")}>
          すべてのノートを見る
        </button>
      </Panel>
    ),
    "recent-processing": () => (
      <Panel id="recent-processing">
        {recent.length === 0 ? (
          <Empty title="処理中のノートはありません" body="録音または音声の取り込みを行うと、ここで文字起こしと議事録処理の状態を確認できます。" />
        ) : (
          <ul className="pv-home-list">
            {recent.map((meeting) => {
              const labels = meetingStatusLabels(meeting.status);
              return (
                <li key={meeting.meeting_id} data-tone={labels.tone}>
                  <Icon name={TONE_ICONS[labels.tone]} size={18} />
                  <strong>{meeting.title}</strong>
                  <span>{labels.processing}</span>
                </li>
              );
            })}
          </ul>
        )}
        <button type="button" onClick={() => props.onNavigate("notes")}>
          すべての処理を表示
        </button>
      </Panel>
    ),
    "recording-environment": () => {
      const output = systemAudioText(props.preferences, props.applications, props.defaultOutput);
      return (
        <Panel id="recording-environment">
          <dl className="pv-home-facts">
            <dt>入力デバイス</dt>
            <dd>{deviceName ? <NameBox name={deviceName} /> : "未選択"}</dd>
            <dt>文字起こし方式</dt>
            <dd>{transcriptionMethodText(props.preferences.transcriptionLanguage, props.processing.transcription_mode)}</dd>
            <dt>端末音声録音</dt>
            <dd>
              <NameBox name={output} />
            </dd>
            <dt>話者分離</dt>
            <dd>利用可能時のみ実行</dd>
          </dl>
          <button type="button" onClick={() => props.onNavigate("settings")}>
            詳細設定を開く
          </button>
        </Panel>
      );
    },
    devices: () => (
      <Panel id="devices" action={<span className="pv-badge">{selected ? "選択中" : "未選択"}</span>}>
        <dl className="pv-home-facts">
          <dt>接続マイク</dt>
          <dd>{deviceName ? <NameBox name={deviceName} /> : "マイクを選択してください"}</dd>
          <dt>音声出力</dt>
          <dd>
            <NameBox name={outputDeviceText(props.defaultOutput, props.outputStatus)} />
          </dd>
          <dt>入力レベル</dt>
          <dd>
            <InputLevelMeter
              rms={selected ? (probe ? probe.rms : props.lastInputLevel) : null}
              signal={state === "very_low" || state === "silence" ? state : (probe?.signal_state ?? null)}
              probeStatus={probe?.status ?? null}
              canMeasure={selected !== null && ready}
              onMeasure={props.onMeasure}
            />
          </dd>
          <dt>保存先</dt>
          <dd>{props.sessionReady ? <StorageDestination /> : storageDestinationText(null, "loading")}</dd>
        </dl>
        <div className={`pv-home-guidance is-${guidance.tone}`} data-input-state={state}>
          <strong>{guidance.title}</strong>
          <p>{guidance.body}</p>
          {selected && (
            <button type="button" disabled={!ready} onClick={props.onMeasure}>
              {props.busy ? "測定中" : state === "unmeasured" ? "入力レベルを測定" : "入力レベルを再測定"}
            </button>
          )}
          <button type="button" onClick={() => props.onNavigate("record")}>
            録音設定を開く
          </button>
        </div>
      </Panel>
    ),
    upcoming: () => {
      const next = upcomingCandidate(props.candidates);
      return (
        <Panel id="upcoming">
          {props.calendarError && (
            <p className="pv-message error" role="alert">
              {props.calendarError}
            </p>
          )}
          {next ? (
            <div className="pv-home-upcoming">
              <time dateTime={next.starts_at}>{formatCandidateStart(next.starts_at)}</time>
              <strong>{next.title}</strong>
              <p>録音準備の候補 · 自動録音はしません</p>
              <button type="button" className="primary" disabled={props.busy || props.calendarBusy === true} onClick={() => props.onPrepare(next)}>
                録音準備
              </button>
            </div>
          ) : (
            <>
              <Empty title="直近の予定はありません" body="スケジュールからローカルの .ics ファイルを読み込めます。" />
              <button type="button" onClick={() => props.onNavigate("schedule")}>
                スケジュールを開く
              </button>
            </>
          )}
        </Panel>
      );
    },
    insights: () => {
      const figures = insightFigures(props.meetings);
      return (
        <Panel id="insights">
          <dl className="pv-home-figures">
            <dt>保存済み会議</dt>
            <dd>{figures.count}</dd>
            <dt>合計録音時間</dt>
            <dd>{figures.duration}</dd>
            <dt>原音あり</dt>
            <dd>{figures.withAudio}</dd>
          </dl>
          <p>この端末に保存された会議だけを集計しています。</p>
          <button type="button" onClick={() => props.onNavigate("insights")}>
            詳細を見る
          </button>
        </Panel>
      );
    },
  };

  return (
    <section className="pv-page pv-home-page" aria-labelledby="pv-home-title">
      <header className="pv-page-header">
        <h1 id="pv-home-title">ホーム</h1>
        <p>{(name === null ? "" : `${name} · `) + "録音の開始、保存済みノート、処理状況を確認できます。"}</p>
      </header>
      <div className="pv-home-actions" role="group" aria-label="クイック操作">
        <button type="button" className="primary" disabled={!ready || selected === null} onClick={props.onStartRecording}>
          <Icon name="mic" size={18} />
          <span>録音を開始</span>
          <NameBox name={selected?.display_name ?? "入力デバイスを選択"} focusable={false} />
        </button>
        <button type="button" onClick={() => props.onNavigate("upload")}>
          動画・音声アップロード
        </button>
        <button type="button" onClick={() => props.onNavigate("dictionary")}>
          辞書を管理
        </button>
        <button type="button" className="pv-home-narrow-only" onClick={() => props.onNavigate("notes")}>
          ノート
        </button>
      </div>
      <div className="pv-home-panels">
        {props.display.homePanelOrder.slice(0, SHOWN_HOME_PANELS).map((id) => (
          <div key={id} className="pv-home-panel-slot">
            {panels[id]()}
          </div>
        ))}
      </div>
    </section>
  );
}
