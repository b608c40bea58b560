// What the record page's cards say, from the device list, the application list and the last probe.
import { probeInputLevel, probeSignalState, type ApplicationAudioSourceList, type Capability, type CaptureCapabilities, type DeviceList, type InputProbeResult } from "./audio-devices";

export type CardText = { label: string; guidance: string };

// The operating system as the guidance names it.
export function platformName(platform: CaptureCapabilities["platform"]): string {
  return platform === "windows" ? "Windows" : platform === "macos" ? "Mac" : "OS";
}

// The input test: the probe's signal first, then its own status; a level alone counts as measured.
export function inputTestCard(probe: InputProbeResult | null, platform: CaptureCapabilities["platform"]): CardText {
  const os = platformName(platform);
  const signal = probeSignalState(probe);
  const status = probe?.input_level_probe?.status;
  if (signal === "very_low")
    return { label: "入力が非常に小さい", guidance: `長時間録音の前に、別のマイクを選ぶか、選択中のマイクのミュートと${os}の入力音量を確認して再測定してください。原音は加工せず保存します。` };
  if (signal === "silence" || status === "silence")
    return { label: "無音", guidance: `ミュートを解除し、選択中のマイクと${os}の入力音量を確認してから再測定してください。無音でも録音は開始できます。` };
  if (status === "permission") return { label: "許可が必要", guidance: `${os}のマイクのプライバシー設定で、このアプリのアクセスを許可してから再測定してください。` };
  if (status === "unavailable") return { label: "計測不可", guidance: "マイクを再選択または再接続してから、もう一度測定してください。保存済みの録音には影響しません。" };
  if (status === "measured" || probeInputLevel(probe) !== null) return { label: "実測済み", guidance: "表示値は選択中マイクの実測値です。" };
  return { label: "未測定", guidance: "音声を入力できる状態で測定すると、選択中マイクの実測値を確認できます。" };
}

const OUTPUT_LABELS: Record<DeviceList["outputStatus"], string> = { passed: "確認済み", partial: "一部確認", failed: "取得失敗", not_run: "未確認" };

// The computer audio of scope "all": the output check and the default output it records.
export function outputCard(devices: DeviceList): { label: string; device: string | null } {
  return { label: OUTPUT_LABELS[devices.outputStatus], device: devices.defaultOutput ? devices.defaultOutput.display_name + "（既定）" : null };
}

// The application scope: waiting for a choice until a listed source is selected.
export function applicationScopeCard(applications: ApplicationAudioSourceList, selectedId: string): { label: string; application: string | null } {
  const source = applications.sources.find((entry) => entry.source_id === selectedId);
  return source ? { label: "選択済み", application: source.application_name + "・子プロセスを含む" } : { label: "選択待ち", application: null };
}

// Why computer audio cannot be recorded here, when it cannot.
export function platformLimit(system: Capability, platform: CaptureCapabilities["platform"]): string | null {
  if (system === "available") return null;
  return system === "unsupported_os"
    ? `この${platformName(platform)}では端末音声の録音に対応していません。マイクなど選択中の入力だけで録音できます。`
    : "端末音声の録音機能を現在利用できません。マイクなど選択中の入力だけで録音できます。";
}

// The application capability shown, and whether the page must say that it never widens the capture by itself.
export function neverWidens(capability: Capability, applications: ApplicationAudioSourceList): boolean {
  return capability !== "available" || applications.sources.length === 0;
}

export const NEVER_WIDENS_TEXT = "選択したアプリの音声を取得できない場合も、端末全体の音声へ自動で広げることはありません。";
export const CLOUD_PROCESSING_NOTE =
  "音声と会議の用語・前提を外部APIへ送り、会議中と録音後の文字起こしに利用枠を使います。開始時にサーバーが認証と残り利用枠を再確認します。利用できない場合は音声を外部へ送信せず、ローカル処理へ切り替えます。録音原本はこの端末へ保存します。";
