// What the live view says about the capture, the bot's route, the live recognition and the inputs, as pure
// functions of the status and the stream.
import type { AsrInterruption, CaptureLoss } from "../secondary";
import { ROUTE_MONITOR_REASONS, type RecordingSource, type RecordingStatus } from "./recording-status";

export function sourceLabel(name: string): string {
  return name === "system" ? "端末音声" : name === "application" ? "選択したアプリ音声" : "マイク";
}

export function otherSourceName(status: RecordingStatus | null): string | null {
  return Object.keys(status?.sources ?? {}).find((name) => name !== "microphone") ?? null;
}

const failed = (source: RecordingSource | undefined) => /fail/i.test(source?.state ?? "");

export function failedSources(status: RecordingStatus | null): string[] {
  return Object.entries(status?.sources ?? {})
    .filter(([, source]) => failed(source))
    .map(([name]) => name);
}

export function captureLoss(status: RecordingStatus | null, pushed: CaptureLoss | null): CaptureLoss | null {
  if (pushed) return pushed;
  const sources = Object.entries(status?.sources ?? {});
  if (sources.length > 0 && sources.every(([, source]) => failed(source))) {
    const [name, source] = sources.find(([name]) => name === "microphone") ?? (sources[0] as [string, RecordingSource]);
    return {
      meetingId: status?.meeting_id ?? "",
      source: name,
      reason: source.failure_code ?? "capture_lost",
      detail: sourceLabel(name) + "から新しい音声を取得できません。取得済みの原音は保持されています。",
      retryable: source.user_status?.retryable !== false,
      receivedAt: 0,
    };
  }
  const code = status?.failure?.code ?? "";
  if (/capture|source|input|device/i.test(code))
    return {
      meetingId: status?.meeting_id ?? "",
      source: "capture",
      reason: code,
      detail: status?.failure?.detail ?? "",
      retryable: status?.failure?.recoverable === true,
      receivedAt: 0,
    };
  return null;
}

export function failureFingerprint(status: RecordingStatus | null): string {
  return Object.entries(status?.sources ?? {})
    .filter(([, source]) => failed(source))
    .map(([name, source]) => `${name}:${source.failure_code ?? source.state ?? ""}`)
    .sort()
    .join("|");
}

export type Cell = { label: string; small: string; guidance?: string };

export function captureCell(status: RecordingStatus | null, loss: CaptureLoss | null, waveformAgeMs: number | null): Cell {
  const sources = status?.sources ?? {};
  const mic = sources.microphone;
  const otherName = otherSourceName(status);
  const other = otherName ? sources[otherName] : undefined;
  if (loss) return { label: "入力停止", small: "保存操作は利用可能" };
  if (failedSources(status).length > 0) return { label: "一部停止", small: "残りの入力で保存継続" };
  if (mic?.intentional_mute && (!other || other.intentional_mute)) return { label: other ? "両方ミュート" : "マイクミュート", small: "保存操作は利用可能" };
  if (Object.values(sources).some((source) => /silent|stalled|restarting/i.test(source.state ?? ""))) return { label: "再接続中", small: "保存操作は利用可能" };
  if (waveformAgeMs !== null) return { label: waveformAgeMs <= 700 ? "PCM受信中" : "PCM更新待ち", small: "実PCM push" };
  if (Object.values(sources).some((source) => /^(active|recording)$/i.test(source.state ?? ""))) return { label: "音声待ち", small: "波形は推測しません" };
  return { label: "確認中", small: "波形は推測しません" };
}

export function botRouteCell(status: RecordingStatus | null): Cell | null {
  const monitor = status?.application_audio_route_monitor;
  if (!monitor || monitor.status === "not_run") return null;
  if (monitor.status === "active") return { label: "経路監視中", small: monitor.checks > 0 ? `${monitor.checks}回確認済み` : "録音は継続" };
  if (monitor.status === "lost") return { label: "経路ロスト", small: (monitor.reason && ROUTE_MONITOR_REASONS[monitor.reason]) || "経路を確認できません" };
  return { label: "監視停止", small: "録音停止済み" };
}

export type AsrInput = {
  liveOn: boolean;
  interruption: AsrInterruption | null;
  status: RecordingStatus | null;
  hasRows: boolean;
  connection: string;
  liveWaveform: boolean;
};

export function asrCell(input: AsrInput): Cell & { engineUnavailable: boolean } {
  const live = input.status?.live;
  const diagnostics = live?.engine_diagnostics ?? {};
  const status = (diagnostics.status ?? "").toLowerCase();
  const decoded = diagnostics.decoded_windows_total ?? 0;
  const cell = (label: string, small: string, guidance: string, engineUnavailable = false) => ({ label, small, guidance, engineUnavailable });
  if (!input.liveOn) return cell("オフ", "設定でLIVE字幕を非表示", "録音と原音保存は継続しています。設定でリアルタイム文字起こしをオンにすると、次回の録音からLIVE字幕を表示します。");
  const reason = input.interruption?.reason;
  if (reason === "capture_lost") return cell("入力待ち", "Captureの復旧待ち", "音声入力の復旧を待っています。録音と原音保存は継続します。");
  if (reason === "engine_disabled") return cell("エンジン停止", "ローカルASRを利用できません", "録音は継続中です。エンジン復旧まで待つか、停止後にFINALで再処理してください。", true);
  if (reason) return cell("自動復旧中", "中断を検知・次の音声で自動復旧", "録音は継続中です。次の音声でLIVE文字起こしを自動再試行します。");
  if ((live?.available === false && !input.hasRows) || (["not_supported", "unavailable", "disabled"].includes(status) && !input.hasRows && decoded === 0))
    return cell("エンジン利用不可", "ローカルASR未準備", "録音は継続中です。ローカルASRを準備できないため、停止後にFINALで再処理してください。", true);
  if (status === "not_started" || status === "initializing") return cell("準備中", "ASRエンジンを初期化中", "初期化が完了するまで待ってください。録音と原音保存は継続します。");
  if (status === "busy") return cell("解析中", "音声ウィンドウを解析中", "解析結果を待っています。録音は継続中です。");
  const p95 = diagnostics.decode_duration_ms_p95;
  const window = diagnostics.window_seconds;
  if (typeof p95 === "number" && typeof window === "number" && p95 > window * 1000)
    return cell("処理遅延", "録音は継続・FINALで再処理", "解析が録音に遅れています。LIVEは遅れて届き、停止後にFINALで補正します。");
  if (input.hasRows) return cell("文字起こし中", "LIVEは暫定表示", "発言を受信中です。停止後にFINALで内容を補正します。");
  if ((diagnostics.silent_windows_total ?? 0) > 0 || (input.status?.audio_quality?.silence_chunks ?? 0) > 0)
    return cell("無音を除外", "小さい入力を文章化しません", "発言があるまで待機します。無音は失敗ではなく、録音は継続します。");
  if ((diagnostics.failed_windows_total ?? 0) > 0) return cell("再試行待ち", "解析に失敗した区間を再試行", "次の音声で自動再試行します。復旧しない場合はLIVEを再接続してください。");
  if (decoded > 0) return cell("解析済み・字幕待ち", "字幕トークンを待機", "字幕が届くまで待ってください。LIVEは暫定で、FINALで補正します。");
  if (input.connection === "connecting" || input.connection === "reconnecting")
    return cell("接続確認中", "LIVEイベント接続を再試行中", "接続が戻るまで待ってください。録音と原音保存は継続します。");
  if (input.liveWaveform) return cell("発言待ち", "入力受信済み", "発言するとLIVE字幕が表示されます。");
  return cell("音声待ち", "Captureからの入力待ち", "音声入力を待っています。無音や待機は失敗ではありません。");
}

export function transitionSentences(status: RecordingStatus | null): string[] {
  if (!status || status.failure) return [];
  const sentences: string[] = [];
  for (const [name, source] of Object.entries(status.sources ?? {})) {
    const label = sourceLabel(name);
    const state = (source.state ?? "").toLowerCase();
    if (state === "silent") sentences.push(label + "は応答中ですが音声は無音です。録音はそのまま継続しています。");
    else if (state === "stalled") sentences.push(label + "の応答が止まりました。現在の取得処理を停止して再接続します。");
    else if (state === "restarting")
      sentences.push(label + "を再接続しています。" + (source.user_status?.audio_saved ? "取得済みの音声は保存されています。" : "この入力から保存済み音声はまだありません。"));
  }
  const fallback: Record<string, string> = {
    attempting: "事前に許可された端末全体音声への切替を試行しています。切替完了までは取得中とは表示しません。",
    active: "事前の明示許可に基づき、現在は端末全体の音声を取得しています。",
    stopped: "端末全体音声への切替は停止しました。",
    unavailable: "許可済みの端末全体音声へ切り替えられませんでした。",
  };
  const text = fallback[status.device_wide_fallback?.status ?? ""];
  if (text) sentences.push(text);
  return sentences;
}

export function veryLowInput(status: RecordingStatus | null, loss: CaptureLoss | null): { title: string; body: string } | null {
  if (!status || status.failure || loss || !status.active || status.state !== "recording") return null;
  const mic = status.sources?.microphone;
  const rms = mic?.level?.rms;
  if (mic?.intentional_mute || (status.audio_quality?.consecutive_very_low_input_us ?? 0) < 5_000_000) return null;
  if (typeof rms !== "number" || !Number.isFinite(rms) || rms < 0) return null;
  return {
    title: rms === 0 ? "マイク入力が無音の状態が続いています" : "マイク入力が非常に小さい状態が続いています",
    body:
      (rms === 0 ? "最新の実測値はデジタル無音です。" : `最新の実測値は ${Math.round(Math.min(0, 20 * Math.log10(rms)))} dBFS です。`) +
      " 原音は加工せず保存中で、録音デバイスを自動変更しません。必要なら別のマイクまたはシステム設定の入力音量を確認してください。",
  };
}
