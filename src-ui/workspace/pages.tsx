// The pages the router shows; a route without an entry shows the frame with an empty page area.
import { emptyRecordingDraft, RecordRoute } from "../recording";
import { NotePage, NotesListPage } from "../notes";
import { SettingsPage } from "../settings";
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
        gate={shell.preflightGate ?? null}
        preflightRequired={false}
        dropGate={() => shell.onPreflightGate?.(null)}
        meetingToolLabel={null}
        onOpenRecovery={() => navigation.navigate("recovery")}
      />
    ) : null,
  settings: (shell, navigation) => (
    <SettingsPage
      preferences={navigation.preferences}
      customization={navigation.customization}
      devices={shell.recording?.devices.devices ?? []}
      selectedDeviceId={shell.recording?.selectedDeviceId ?? null}
      workspaceName={typeof shell.workspace?.name === "string" ? shell.workspace.name : ""}
      busy={shell.busy || shell.recording?.busy === true}
      qualityProfiles={shell.qualityProfiles ?? null}
      savePreferences={navigation.saveRecordingPreferences}
      selectMicrophone={(deviceId) => {
        if (navigation.saveRecordingPreferences({ ...navigation.preferences, selectedDeviceId: deviceId })) shell.recording?.selectDevice(deviceId);
      }}
      rescanDevices={() => void shell.recording?.loadAudioDevices().catch(() => {})}
      openCustomization={() => navigation.navigate("customization")}
      openLocalProcessingHelp={navigation.openPrivacyHelp}
      onAccountSummary={(summary) => shell.onAccountSummary?.(summary)}
      onPreflightGate={(gate) => shell.onPreflightGate?.(gate)}
      onOpenRecording={() => {
        const gate = shell.preflightGate;
        if (gate) {
          navigation.saveRecordingPreferences({
            ...navigation.preferences,
            captureSystemAudio: true,
            systemAudioScope: "application",
            selectedApplicationAudioSourceId: gate.sourceId,
            allowDeviceWideFallback: false,
          });
        }
        navigation.navigate("record");
      }}
      recordingActive={shell.recording?.recording?.active === true || shell.busy}
    />
  ),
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
