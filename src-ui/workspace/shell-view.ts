// What the shell hands to the router: the shared data and the operations on it.
import type { CalendarWorkspace, MeetingImport, RecordingDraft, RecordingRecovery, RecordingWorkspace } from "../recording";
import type { ManagedSpeechQualityProfiles } from "../foundation";
import type { AccountSummary } from "../settings";
import type { NoteWorkspace } from "../notes";
import type { FrameAccount } from "./frame-classes";
import type { GlossaryTermRef, GlossaryTermValues } from "./glossary";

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
  // Absent where a test composes the frame alone; the note page offers no suggestions then.
  onCreateGlossaryTerm?: (values: GlossaryTermValues) => Promise<boolean>;
  // The dictionary page's changes; absent where a test composes the frame alone.
  onUpdateGlossaryTerm?: (term: GlossaryTermRef, values: GlossaryTermValues) => Promise<boolean>;
  onDeleteGlossaryTerm?: (term: GlossaryTermRef) => Promise<boolean>;
  onRenameWorkspace: (name: string) => Promise<boolean>;
  loadMeetingList: (showErrors?: boolean, options?: { signal?: AbortSignal; deadline?: number }) => Promise<unknown>;
  loadWorkspaceDirectory: () => Promise<boolean>;
  openNoteAfterRecording: (meetingId: string, notice: string | null) => void;
  // The recording road: absent in views built without a workspace (tests of the frame alone).
  recording?: RecordingWorkspace;
  recordingDraft?: RecordingDraft;
  onRecordingDraft?: (draft: RecordingDraft) => void;
  // The label of the first meeting tool the desktop found running, for a new recording's default title.
  meetingToolLabel?: () => string | null;
  // Starts a FINAL run from the meeting's saved audio; true only when the new result was proven.
  reprocessMeeting?: (meetingId: string) => Promise<boolean>;
  // The managed cloud account as the workspace last learnt it; a card's report replaces it at once.
  accountSummary?: AccountSummary;
  onAccountSummary?: (summary: AccountSummary) => void;
  qualityProfiles?: ManagedSpeechQualityProfiles | null;
  // The shown note with its transcript editor; absent where a test composes the frame alone.
  notes?: NoteWorkspace;
  // The unfinished recordings and their recovery.
  recovery?: RecordingRecovery;
  // Calendar sources and the recording candidates they give.
  calendar?: CalendarWorkspace;
  // The import of meeting files brought from another computer.
  importer?: MeetingImport;
};
