// What the page says about a session: per state a label, a detail, a tone and, where a person must act, a note.
import type { SessionState } from "./session-views";

type StateText = { label: string; detail: string; tone: "neutral" | "waiting" | "success" | "error"; action?: string };

export const STATE_TEXTS: Record<SessionState, StateText> = {
  IDLE: { label: "待機中", detail: "参加セッションはありません。", tone: "neutral" },
  SCHEDULED: { label: "予約済み", detail: "許可された開始時刻まで待機しています。", tone: "waiting" },
  LAUNCHING: { label: "準備中", detail: "専用の会議ウィンドウとBot参加処理を準備しています。", tone: "waiting" },
  AUTH_REQUIRED: {
    label: "接続に確認が必要",
    detail: "会議ウィンドウでログイン・MFA・CAPTCHAを完了してください。参加処理は停止中です。",
    tone: "waiting",
    action: "会議ウィンドウでログイン、MFA、CAPTCHA、同意画面を完了し、この画面で状態を更新してください。",
  },
  PREJOIN: { label: "参加前確認中", detail: "Botの表示名、カメラ、マイクの状態を確認しています。", tone: "waiting" },
  JOINING: { label: "接続中", detail: "会議サービスで参加を試み、参加状態を確認しています。", tone: "waiting" },
  WAITING_ROOM: {
    label: "待機室で承認待ち",
    detail: "主催者の承認が必要です。承認を迂回せず、参加処理は待機しています。",
    tone: "waiting",
    action: "主催者へ「VornAI Daruv Bot」の入室許可を依頼してください。承認されるまで自動で会議へ入りません。",
  },
  JOINED: { label: "参加中", detail: "Botの参加状態を確認しました。録音・文字起こし・保存はまだ開始していません。", tone: "success" },
  RECONNECTING: { label: "再接続中", detail: "同じ参加セッションで、回数を制限して再接続を試しています。", tone: "waiting" },
  USER_ACTION_REQUIRED: {
    label: "人の操作が必要",
    detail: "会議ウィンドウを確認してください。参加処理は安全のため停止中です。",
    tone: "waiting",
    action: "会議ウィンドウに表示された案内を確認して必要な操作を行い、この画面で状態を更新してください。",
  },
  REJECTED: {
    label: "参加できませんでした",
    detail: "主催者または会議ポリシーにより拒否されました。自動再試行しません。",
    tone: "error",
    action: "主催者の許可、会議URL、組織の参加ポリシーを確認してから、新しい参加操作を行ってください。",
  },
  LEAVING: { label: "退出中", detail: "Botの退出、会議ウィンドウの終了、音声経路の復旧を順に確認しています。", tone: "waiting" },
  STOPPED: { label: "終了", detail: "Botの停止・退出処理が完了したことを確認しました。", tone: "success" },
  STOPPED_WITH_WARNINGS: {
    label: "終了・要対応",
    detail: "停止・退出処理は終了しましたが、一部の結果を確認できませんでした。",
    tone: "error",
    action: "会議画面にBotが残っていないことと、PCの音声出力先が元に戻っていることを確認してください。",
  },
  FAILED: {
    label: "終了・要対応",
    detail: "安全に参加状態を確認できないため、参加処理を停止しました。",
    tone: "error",
    action: "会議ウィンドウの状態とネットワークを確認し、Botが残っている場合は会議画面から退出させてください。",
  },
  CANCELLED: { label: "終了", detail: "開始前のBot参加処理を停止しました。", tone: "neutral" },
  EXPIRED: {
    label: "終了・要対応",
    detail: "許可された参加時間を超えたため、Bot参加を開始しませんでした。",
    tone: "error",
    action: "会議URLと参加可能な時間を確認し、必要な場合は改めて参加操作を行ってください。",
  },
};

export const PROGRESS_STEPS = [
  ["prepare", "準備"],
  ["connect", "接続"],
  ["waiting-room", "待機室"],
  ["joined", "参加"],
  ["processing", "処理"],
  ["leaving", "退出"],
  ["finished", "終了・要対応"],
] as const;

export function currentStep(state: SessionState, processing: boolean): number {
  switch (state) {
    case "SCHEDULED":
    case "LAUNCHING":
    case "PREJOIN":
    case "IDLE":
      return 0;
    case "AUTH_REQUIRED":
    case "JOINING":
    case "RECONNECTING":
      return 1;
    case "WAITING_ROOM":
      return 2;
    case "JOINED":
      return processing ? 4 : 3;
    case "LEAVING":
      return 5;
    default:
      return 6;
  }
}

export const ATTENTION_STATES: readonly SessionState[] = ["AUTH_REQUIRED", "USER_ACTION_REQUIRED", "REJECTED", "STOPPED_WITH_WARNINGS", "FAILED", "EXPIRED"];

const MEDIA_LABELS: Record<string, string> = {
  NOT_STARTED: "未開始",
  PREFLIGHT: "確認中",
  RECORDING: "録音中",
  PAUSED: "一時停止",
  STOPPING: "停止中",
  STOPPED: "停止済み",
  FAILED: "失敗",
  OFF: "オフ",
  STARTING: "開始中",
  ACTIVE: "動作中",
  DISABLED: "無効",
  CONSENT_REQUIRED: "同意待ち",
  CONNECTING: "接続中",
  FINISHED: "完了",
  ARMED: "待機",
  SPEAKING: "発話中",
  MUTED: "ミュート",
  UNKNOWN: "未確認",
  VERIFYING: "確認中",
  VERIFIED: "確認済み",
  LOST: "切断",
  RESTORING: "復旧中",
  RESTORED: "復旧済み",
};

export function mediaLabel(value: string): string {
  return Object.prototype.hasOwnProperty.call(MEDIA_LABELS, value) ? (MEDIA_LABELS[value] as string) : "要確認";
}

// The states the status line shows, with their short labels.
export const STATUS_LINE_LABELS: Partial<Record<SessionState, string>> = {
  LAUNCHING: "Bot起動中",
  AUTH_REQUIRED: "Bot認証待ち",
  PREJOIN: "Bot参加準備中",
  JOINING: "Bot参加処理中",
  WAITING_ROOM: "Bot承認待ち",
  JOINED: "Bot参加中",
  RECONNECTING: "Bot再接続中",
  USER_ACTION_REQUIRED: "Bot操作待ち",
  REJECTED: "Bot参加拒否",
  LEAVING: "Bot退出中",
};

export const CANCELLABLE_STATES: readonly SessionState[] = [
  "SCHEDULED",
  "LAUNCHING",
  "AUTH_REQUIRED",
  "PREJOIN",
  "JOINING",
  "WAITING_ROOM",
  "USER_ACTION_REQUIRED",
];
