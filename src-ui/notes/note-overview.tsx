// The overview tab of a note: its cards in their fixed order, each shown only when the detail has what it needs.
import type { ReactNode } from "react";
import type { DisplaySettings } from "../foundation";
import { MeetingCloudSaveCard } from "../settings";
import { AudioSyncCard } from "./audio-cards";
import { ExportBox, openDownload } from "./export-box";
import { availableFormats } from "./exports";
import type { MeetingDetail } from "./meeting-detail";

export type NoteOverviewProps = {
  detail: MeetingDetail;
  settings: DisplaySettings;
  player: ReactNode;
  projectTags: ReactNode;
};

export function NoteOverview({ detail, player, projectTags }: NoteOverviewProps) {
  const meetingId = detail.meeting.meeting_id;
  const revisionId = typeof detail.revision_id === "string" && detail.revision_id !== "" ? detail.revision_id : null;
  const audioAvailable = detail.meeting.audio_available === true;
  const pending = typeof detail.draft_pending_count === "number" ? detail.draft_pending_count : 0;
  return (
    <>
      {projectTags}
      {player}
      <AudioSyncCard key={meetingId} meetingId={meetingId} audioAvailable={audioAvailable} />
      {audioAvailable && <MeetingCloudSaveCard meetingId={meetingId} />}
      <div id="note-files">
        {revisionId && (
          <ExportBox
            meetingId={meetingId}
            revisionId={revisionId}
            availableFormats={availableFormats(detail.available_exports, meetingId, revisionId)}
            pendingDraftCount={pending}
            onPreparedDownload={openDownload}
          />
        )}
      </div>
    </>
  );
}
