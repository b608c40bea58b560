// The transcription section: where speech is processed and which features run. The managed cloud mode is only
// ever stored while this display has seen an eligible account; the user's wish for it lives in the desired mode.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  readDesiredTranscriptionMode,
  readTranscriptionProcessingSettings,
  writeDesiredTranscriptionMode,
  writeTranscriptionProcessingSettings,
  type DesiredTranscriptionMode,
  type TranscriptionProcessingSettings,
} from "../foundation";
import { ManagedCloudAccountCard } from "./managed-cloud-account-card";
import {
  accountSummaryOf,
  isManagedCloudEligible,
  PLAN_LABELS,
  type AccountSummary,
  type ManagedCloudAccountStatus,
} from "./managed-cloud-status";
import { disableSonioxProvider, loadSonioxProviderStatus } from "./soniox-provider";

export const TRANSCRIPTION_TEXTS = {
  normaliseFailed: "この端末へ安全なローカル設定を保存できませんでした。",
  providerDisabled: "以前の個人利用API設定を無効にし、ローカル処理へ戻しました。",
  providerDisableFailed:
    "以前の個人利用API設定を無効にできませんでした。録音を開始せず、アプリを再起動してもう一度設定を開いてください。",
  providerUnconfirmed:
    "以前の個人利用API設定が無効か確認できませんでした。録音を開始せず、アプリを再起動してもう一度設定を開いてください。",
  eligibleWriteFailed: "認証済みの処理先をこの端末へ保存できないため、ローカル処理を維持します。",
  fallbackWriteFailed: "利用条件を確認できないためローカル処理へ戻しましたが、端末へ保存できませんでした。",
  localChosen: "ローカル処理を選択しました。",
  cloudChosen: "認証済みの VornAI Daruv AI を選択しました。",
  desiredWriteFailed: "この端末へ処理先の選択を保存できませんでした。",
  settingsWriteFailed: "この端末へ文字起こし設定を保存できませんでした。",
  featuresSaved: "この端末の文字起こし設定を保存しました。",
  needsRealtime: "リアルタイム文字起こしをオンにすると選択できます。",
} as const;

type FeatureKey = Exclude<keyof TranscriptionProcessingSettings, "schema_version" | "transcription_mode">;

export const PROCESSING_FEATURES: ReadonlyArray<{ key: FeatureKey; title: string; description: string; rule: "switch" | "needs_realtime" | "always" }> = [
  { key: "realtime_transcription", title: "リアルタイム文字起こし", description: "録音中の発話を字幕として表示します。", rule: "switch" },
  { key: "realtime_translation", title: "リアルタイム翻訳", description: "文字起こしと並行して翻訳を表示します。", rule: "needs_realtime" },
  {
    key: "realtime_summary",
    title: "リアルタイム要約",
    description: "確定した発話から要点・決定・アクションを端末内で整理し、録音中に更新します。",
    rule: "needs_realtime",
  },
  {
    key: "final_high_accuracy_transcription",
    title: "終了後の高精度文字起こし",
    description: "保存済み原音からLIVEとは別のFINAL版を生成します。",
    rule: "always",
  },
  { key: "minutes_summary", title: "議事録要約", description: "終了後に確定文字起こしから端末内で議事録を作成します。", rule: "always" },
  { key: "meeting_qa", title: "会議中の質問", description: "確定した発話だけを根拠に、端末内で会議内容へ質問できます。", rule: "switch" },
];

// Turning live transcription off takes the features that need it along, in the same record.
export function switchProcessingFeature(
  settings: TranscriptionProcessingSettings,
  key: FeatureKey,
  on: boolean,
): TranscriptionProcessingSettings {
  const feature = PROCESSING_FEATURES.find((entry) => entry.key === key);
  if (!feature || feature.rule === "always") return settings;
  if (feature.rule === "needs_realtime" && !settings.realtime_transcription) return settings;
  const next = { ...settings, [key]: on };
  if (key === "realtime_transcription" && !on) {
    next.realtime_translation = false;
    next.realtime_summary = false;
  }
  return next;
}

export type TranscriptionSettingsPanelProps = {
  onAccountSummary: (summary: AccountSummary) => void;
};

export function TranscriptionSettingsPanel({ onAccountSummary }: TranscriptionSettingsPanelProps) {
  const [settings, setSettings] = useState<TranscriptionProcessingSettings>(readTranscriptionProcessingSettings);
  const [desired, setDesired] = useState<DesiredTranscriptionMode>(readDesiredTranscriptionMode);
  const [account, setAccount] = useState<ManagedCloudAccountStatus | null>(null);
  const [locked, setLocked] = useState(false);
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const desiredRef = useRef(desired);
  desiredRef.current = desired;
  const summaryRef = useRef(onAccountSummary);
  summaryRef.current = onAccountSummary;
  const eligible = isManagedCloudEligible(account);

  useEffect(() => {
    let current = true;
    const controller = new AbortController();
    try {
      const read = readTranscriptionProcessingSettings();
      const wish = readDesiredTranscriptionMode();
      setSettings(writeTranscriptionProcessingSettings(read));
      writeDesiredTranscriptionMode(wish);
      setDesired(wish);
    } catch {
      setError(TRANSCRIPTION_TEXTS.normaliseFailed);
    }
    loadSonioxProviderStatus(controller.signal).then(
      async (status) => {
        if (!current || !status.enabled) return;
        setLocked(true);
        try {
          await disableSonioxProvider(controller.signal);
          if (current) setNotice(TRANSCRIPTION_TEXTS.providerDisabled);
        } catch {
          if (current) setError(TRANSCRIPTION_TEXTS.providerDisableFailed);
        } finally {
          if (current) setLocked(false);
        }
      },
      () => current && setError(TRANSCRIPTION_TEXTS.providerUnconfirmed),
    );
    return () => {
      current = false;
      controller.abort();
    };
  }, []);

  const onAccountStatus = useCallback((status: ManagedCloudAccountStatus) => {
    summaryRef.current(accountSummaryOf(status));
    setAccount(status);
    const held = settingsRef.current;
    if (isManagedCloudEligible(status)) {
      if (desiredRef.current !== "vornai_vizez_ai" || held.transcription_mode === "vornai_vizez_ai") return;
      try {
        const stored = writeTranscriptionProcessingSettings({ ...held, transcription_mode: "vornai_vizez_ai" }, { managedCloudEligible: true });
        settingsRef.current = stored;
        setSettings(stored);
      } catch {
        setError(TRANSCRIPTION_TEXTS.eligibleWriteFailed);
      }
    } else if (held.transcription_mode === "vornai_vizez_ai") {
      const local = { ...held, transcription_mode: "local" as const };
      settingsRef.current = local;
      setSettings(local);
      try {
        writeTranscriptionProcessingSettings(local);
      } catch {
        setError(TRANSCRIPTION_TEXTS.fallbackWriteFailed);
      }
    }
  }, []);

  const chooseMode = (mode: DesiredTranscriptionMode) => {
    if (locked || (mode === "vornai_vizez_ai" && !eligible)) return;
    setNotice("");
    setError("");
    try {
      const stored = writeTranscriptionProcessingSettings({ ...settings, transcription_mode: mode }, { managedCloudEligible: mode === "vornai_vizez_ai" });
      setSettings(stored);
    } catch {
      setError(TRANSCRIPTION_TEXTS.settingsWriteFailed);
      return;
    }
    try {
      writeDesiredTranscriptionMode(mode);
      setDesired(mode);
      setNotice(mode === "local" ? TRANSCRIPTION_TEXTS.localChosen : TRANSCRIPTION_TEXTS.cloudChosen);
    } catch {
      setError(TRANSCRIPTION_TEXTS.desiredWriteFailed);
    }
  };

  const switchFeature = (key: FeatureKey, on: boolean) => {
    setNotice("");
    setError("");
    const next = switchProcessingFeature(settings, key, on);
    if (next === settings) return;
    try {
      setSettings(writeTranscriptionProcessingSettings(next, { managedCloudEligible: next.transcription_mode === "vornai_vizez_ai" && eligible }));
      setNotice(TRANSCRIPTION_TEXTS.featuresSaved);
    } catch {
      setError(TRANSCRIPTION_TEXTS.settingsWriteFailed);
    }
  };

  const mode = settings.transcription_mode;
  const planLabel = account?.plan ? PLAN_LABELS[account.plan] : "";
  const cloudText = eligible
    ? planLabel + "プランの利用枠内で、文字起こし・翻訳・要約を利用できます。開始時に残り時間を再確認します。"
    : account?.authenticated
      ? ""
      : "下のアカウント接続で認証し、契約と残り利用枠を確認すると選択できます。";
  return (
    <div className="pv-settings-transcription">
      {error && (
        <p className="pv-settings-note is-error" role="alert">
          {error}
        </p>
      )}
      {notice && (
        <p className="pv-settings-note is-success" role="status">
          {notice}
        </p>
      )}
      <section className="pv-settings-card" aria-labelledby="pv-route-card-title">
        <h2 id="pv-route-card-title">AIの処理場所</h2>
        <p>録音原本は処理先にかかわらず、この端末へ保存します。</p>
        <fieldset disabled={locked} className="pv-settings-choices">
          <legend>文字起こし・リアルタイム翻訳の処理先</legend>
          <label className="pv-settings-choice">
            <input type="radio" name="pv-transcription-mode" checked={mode === "local"} onChange={() => chooseMode("local")} />
            <span className="pv-settings-choice-title">ローカル</span>
            <span className="pv-settings-badge">{mode === "local" ? "選択中" : "端末内"}</span>
            <span className="pv-settings-choice-text">音声認識をこの端末で処理します。外部の音声処理利用枠を使いません。</span>
          </label>
          <label className="pv-settings-choice">
            <input
              type="radio"
              name="pv-transcription-mode"
              checked={mode === "vornai_vizez_ai"}
              disabled={!eligible}
              onChange={() => chooseMode("vornai_vizez_ai")}
            />
            <span className="pv-settings-choice-title">VornAI Daruv AI</span>
            <span className="pv-settings-badge">{mode === "vornai_vizez_ai" ? "選択中" : eligible ? "利用可能" : "要接続"}</span>
            {cloudText && <span className="pv-settings-choice-text">{cloudText}</span>}
          </label>
          <label className="pv-settings-choice">
            <input type="radio" name="pv-transcription-mode" checked={false} disabled onChange={() => {}} />
            <span className="pv-settings-choice-title">個人利用のAPI</span>
            <span className="pv-settings-badge">準備中</span>
          </label>
        </fieldset>
      </section>
      <ManagedCloudAccountCard variant="settings" onStatus={onAccountStatus} />
      <section className="pv-settings-card" aria-labelledby="pv-features-card-title">
        <h2 id="pv-features-card-title">会議中・終了後に使う機能</h2>
        <ul className="pv-settings-features">
          {PROCESSING_FEATURES.map((feature) => {
            const waiting = feature.rule === "needs_realtime" && !settings.realtime_transcription;
            const describedBy = `pv-feature-${feature.key}-text`;
            return (
              <li key={feature.key} className="pv-settings-feature">
                <div>
                  <strong id={`pv-feature-${feature.key}`}>{feature.title}</strong>
                  <span id={describedBy}>{waiting ? TRANSCRIPTION_TEXTS.needsRealtime : feature.description}</span>
                </div>
                {feature.rule === "always" ? (
                  <span className="pv-settings-badge">常に実行</span>
                ) : (
                  <input
                    type="checkbox"
                    role="switch"
                    aria-labelledby={`pv-feature-${feature.key}`}
                    aria-describedby={describedBy}
                    checked={settings[feature.key]}
                    disabled={waiting}
                    onChange={(event) => switchFeature(feature.key, event.target.checked)}
                  />
                )}
              </li>
            );
          })}
        </ul>
      </section>
    </div>
  );
}
