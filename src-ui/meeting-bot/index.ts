export { MeetingBotSettingsCard, BOT_STATUS_EVENT, SESSION_CHANGED_EVENT } from "./meeting-bot-card";
export type { MeetingBotSettingsCardProps } from "./meeting-bot-card";
export { MeetingBotStatusLine } from "./status-line";
export { MeetingDraftHandoffCard } from "./handoff-card";
export { MeetingHandoffNotice } from "./handoff-notice";
export { watchHandoffStatus, readHandoffDraft, HANDOFF_STATUS_CHANGED_EVENT } from "./handoff";
export { isSupportedMeetingUrl, isHandoffMeetingUrl, MEETING_HOSTS } from "./meeting-url";
export { readSessionCommon, readSessionSnapshot, readSessionStartView } from "./session-views";
export type { ApplicationAudioPreflightGate } from "../recording";
