// The pages the router shows; a route without an entry shows the frame with an empty page area.
import { emptyRecordingDraft, RecordRoute } from "../recording";
import { NotePage, NotesListPage } from "../notes";
import { StorageCapacityStatus, StorageLocationSettings } from "../settings";
import type { WorkspacePages } from "./router";

const taggable = (projects: ReadonlyArray<Record<string, unknown>>) =>
  projects.flatMap((project) =>
    typeof project.project_id === "string" && typeof project.name === "string"
      ? [{ project_id: project.project_id, name: project.name, archived_at: typeof project.archived_at === "string" ? project.archived_at : null }]
      : [],
  );

export const WORKSPACE_PAGES: WorkspacePages = {
  record: (shell, navigation) =>
    shell.recording ? (
      <RecordRoute
        sessionReady={shell.sessionReady}
        workspaceBusy={shell.busy}
        recording={shell.recording}
        preferences={navigation.preferences}
        savePreferences={navigation.saveRecordingPreferences}
        customization={navigation.customization}
        saveCustomization={navigation.saveCustomization}
        draft={shell.recordingDraft ?? emptyRecordingDraft()}
        onDraft={(draft) => shell.onRecordingDraft?.(draft)}
        gate={null}
        preflightRequired={false}
        dropGate={() => {}}
        meetingToolLabel={shell.meetingToolLabel ?? null}
        onOpenRecovery={() => navigation.navigate("recovery")}
      />
    ) : null,
  // Until the settings page arrives, its privacy section holds the storage block and the capacity box.
  settings: (_shell, navigation) =>
    navigation.section === "privacy" ? (
      <div className="pv-settings-section" data-section="privacy">
        <StorageCapacityStatus placement="settings" />
        <StorageLocationSettings />
      </div>
    ) : null,
  notes: (shell, navigation) => (
    <NotesListPage
      meetings={shell.meetings}
      projects={shell.projects}
      query={navigation.search}
      onQuery={navigation.setSearch}
      onOpen={navigation.openMeeting}
      onUpload={() => navigation.navigate("upload")}
      onCreateProject={(name) => shell.onCreateProject(name)}
    />
  ),
  note: (shell, navigation) =>
    shell.notes ? (
      <NotePage
        key={shell.selectedMeetingId ?? ""}
        projects={taggable(shell.projects)}
        detail={shell.notes.detail}
        loading={shell.notes.detailState === "loading"}
        processing={shell.busy}
        displaySettings={navigation.customization}
        transcriptEditor={shell.notes.detail ? shell.notes.editor : null}
        activeTab={navigation.noteTab}
        onTabChange={navigation.changeNoteTab}
        onBack={() => navigation.navigate("notes")}
        onRetry={shell.onRetryMeetingDetail}
        onReprocess={shell.reprocessMeeting ? (meetingId) => void shell.reprocessMeeting?.(meetingId) : null}
        onUpdateMeetingProjects={shell.notes.updateMeetingProjects}
        onNotice={shell.notes.showNotice}
        loadPageAfter={shell.notes.loadPageAfter}
      />
    ) : null,
};
