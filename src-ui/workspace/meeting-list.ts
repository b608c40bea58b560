// The meeting list answer, checked whole, and which meeting the workspace shows when the user has chosen none.
import { isRecord } from "../foundation";
import type { MeetingListEntry } from "./shell-view";

export const MEETING_LIST_INVALID = "会議一覧の応答形式を確認できませんでした。";

const filled = (value: unknown) => typeof value === "string" && value.trim() !== "";

export function checkMeetingList(value: unknown): MeetingListEntry[] | null {
  if (!isRecord(value) || !Array.isArray(value.meetings)) return null;
  const ok = value.meetings.every(
    (entry) =>
      isRecord(entry) &&
      filled(entry.meeting_id) &&
      typeof entry.title === "string" &&
      filled(entry.status) &&
      Number.isSafeInteger(entry.record_version) &&
      (entry.record_version as number) >= 0,
  );
  return ok ? (value.meetings as MeetingListEntry[]) : null;
}

// A running recording the page does not know of yet comes first, unless the user picked a meeting; then the
// current choice, else the first meeting.
export function selectMeeting(
  meetings: readonly MeetingListEntry[],
  current: string | null,
  chosenByUser: boolean,
  recordingActiveHere: boolean,
): string | null {
  const recording = meetings.find((meeting) => meeting.status === "recording");
  if (recording && !recordingActiveHere && !chosenByUser) return recording.meeting_id;
  if (current !== null) return current;
  return meetings[0]?.meeting_id ?? null;
}
