// The provider's own control names, compared exactly with a control's label.
import type { Provider } from "./page_model";

type Names = Record<Provider, readonly string[]>;

export const JOIN: Names = {
  "google-meet": ["join now", "今すぐ参加", "会議に参加"],
  zoom: ["join meeting", "join now", "会議に参加", "参加する"],
  teams: ["join now", "join meeting", "今すぐ参加", "会議に参加"],
};
export const ASK: Names = { "google-meet": ["ask to join", "参加をリクエスト", "参加を申請"], zoom: [], teams: [] };
export const BROWSER_JOIN: Names = {
  "google-meet": [],
  zoom: ["join from your browser", "join from browser", "ブラウザから参加"],
  teams: [],
};
export const CONTINUE: Names = {
  "google-meet": [],
  zoom: [],
  teams: ["continue on this browser", "continue in this browser", "このブラウザーで続ける", "ブラウザで続行"],
};
export const LEAVE: Names = {
  "google-meet": ["leave call", "leave meeting", "通話を終了", "会議から退出"],
  zoom: ["leave meeting", "leave call", "会議から退出", "退出"],
  teams: ["hang up", "leave call", "leave meeting", "通話を終了", "会議から退出"],
};
// The camera (microphone) is off when its "turn on" control shows.
export const CAMERA_OFF: Names = {
  "google-meet": ["turn on camera", "カメラをオン"],
  zoom: ["start video", "turn on camera", "ビデオの開始", "カメラをオン"],
  teams: ["turn on camera", "カメラをオン"],
};
export const MICROPHONE_OFF: Names = {
  "google-meet": ["turn on microphone", "unmute", "ミュート解除", "マイクをオン"],
  zoom: ["unmute", "unmute my audio", "ミュート解除"],
  teams: ["unmute", "ミュート解除", "マイクをオン"],
};
export const SIGN_IN = ["sign in", "ログイン", "サインイン"];
// Pressed by the pre-join script to join with camera and microphone off.
export const TURN_OFF: Names = {
  "google-meet": ["turn off camera", "turn off microphone", "mute", "カメラをオフ", "マイクをオフ", "ミュート"],
  zoom: ["stop video", "turn off camera", "mute", "mute my audio", "ビデオの停止", "ミュート"],
  teams: ["turn off camera", "turn off microphone", "mute", "カメラをオフ", "マイクをオフ", "ミュート"],
};
// Shown once the bot is in the meeting, whatever the provider.
export const IN_MEETING = ["leave call", "leave meeting", "hang up", "通話を終了", "会議から退出", "退出"];
