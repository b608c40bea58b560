// What the shell hands to the router: the shared data and the operations on it.
import type { RecordingDraft, RecordingWorkspace } from "../recording";
import type { NoteWorkspace } from "../notes";
import type { FrameAccount } from "./frame-classes";

export type MeetingListEntry = { meeting_id: string; title: string; status: string; record_version: number } & Record<string, unknown>;
export type WorkspaceRecord = { workspace_id: string; name?: unknown; record_version: number } & Record<string, unknown>;
export type DirectoryEntry = Record<string, unknown>;

export type WorkspaceShellView = {
  sessionReady: boolean;
  busy: boolean;
  error: string;
  notice: string;
  workspaceError: string;
  backgroundProcessing: { title: string; detail: string } | null;
  activeRecording: { meetingId: string; title: string; durationUs: number } | null;
  meetings: MeetingListEntry[];
  selectedMeetingId: string | null;
  meetingDetailState: "none" | "loading" | "loaded";
  workspace: WorkspaceRecord | null;
  projects: DirectoryEntry[];
  participants: DirectoryEntry[];
  glossary: unknown[];
  account: FrameAccount;
  onReturnToLive: (() => void) | null;
  onDismissNotice: () => void;
  onOpenMeeting: (meetingId: string) => void;
  onRetry: () => void;
  onRetrySession: () => void;
  onRetryMeetingDetail: () => void;
  onCreateProject: (name: string, description?: string) => Promise<boolean>;
  onRenameWorkspace: (name: string) => Promise<boolean>;
  loadMeetingList: (showErrors?: boolean, options?: { signal?: AbortSignal; deadline?: number }) => Promise<unknown>;
  loadWorkspaceDirectory: () => Promise<boolean>;
  openNoteAfterRecording: (meetingId: string, notice: string | null) => void;
  // The recording road: absent in views built without a workspace (tests of the frame alone).
  recording?: RecordingWorkspace;
  recordingDraft?: RecordingDraft;
  onRecordingDraft?: (draft: RecordingDraft) => void;
  // The label of the first meeting tool the desktop found running, for a new recording's default title.
  meetingToolLabel?: string | null;
  // Starts a FINAL run from the meeting's saved audio; true only when the new result was proven.
  reprocessMeeting?: (meetingId: string) => Promise<boolean>;
  // The shown note with its transcript editor; absent where a test composes the frame alone.
  notes?: NoteWorkspace;
};
