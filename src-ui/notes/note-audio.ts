// Whether a note's saved audio can be played, and the key its seeks belong to.
import type { DisplaySettings } from "../foundation";
import type { MeetingDetail } from "./meeting-detail";

export function audioPlayable(detail: MeetingDetail | null, settings: Pick<DisplaySettings, "showAudio">): boolean {
  return !!detail && settings.showAudio && typeof detail.audio_url === "string" && detail.audio_url !== "" && detail.meeting.audio_available !== false;
}

export function seekSourceKey(detail: MeetingDetail | null, settings: Pick<DisplaySettings, "showAudio">, tab: string, loading: boolean): string {
  return [detail?.meeting.meeting_id ?? "", detail?.audio_url ?? "", String(detail?.meeting.audio_available), String(settings.showAudio), tab, String(loading)].join(":");
}

export function hasUploadedSource(detail: MeetingDetail): boolean {
  const source = detail.uploaded_source;
  return typeof source === "object" && source !== null && !Array.isArray(source);
}
