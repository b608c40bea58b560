// The pages the router shows; a route without an entry shows the frame with an empty page area.
import { emptyRecordingDraft, MeetingDataTransferPage, probeInputLevel, RecordRoute, RecoveryNotice, RecoveryPage, SchedulePage } from "../recording";
import { NotePage, NotesListPage, ReviewPackageInspector } from "../notes";
import { readTranscriptionProcessingSettings } from "../foundation";
import { CustomizationPage, DictionaryPage, GlobalSearchPage, HelpPage, HomePage, InsightsPage, inputProbeOf, LOADING_ACCOUNT_SUMMARY, ProfilePage, SettingsPage } from "../settings";
import type { WorkspaceNavigation, WorkspacePages } from "./router";

const taggable = (projects: ReadonlyArray<Record<string, unknown>>) =>
  projects.flatMap((project) =>
    typeof project.project_id === "string" && typeof project.name === "string"
      ? [{ project_id: project.project_id, name: project.name, archived_at: typeof project.archived_at === "string" ? project.archived_at : null }]
      : [],
  );

const participantsOf = (participants: ReadonlyArray<Record<string, unknown>>) =>
  participants.flatMap((participant) =>
    typeof participant.participant_id === "string" && typeof participant.display_name === "string" ? [{ participant_id: participant.participant_id, display_name: participant.display_name }] : [],
  );

// Evidence of a note's to-do or of a topic tracker opens the note at its transcript position.
const evidenceOpener =
  (navigation: WorkspaceNavigation) =>
  (evidence: { meeting_id: string; revision_id: string; segment_id: string; sequence: number; start_us: number }, target: "transcript" | "audio") =>
    navigation.openEvidence({ meetingId: evidence.meeting_id, revision: evidence.revision_id, segment: evidence.segment_id, sequence: evidence.sequence, startUs: evidence.start_us }, target);

export const WORKSPACE_PAGES: WorkspacePages = {
  home: (shell, navigation) => {
    const recording = shell.recording;
    // A probe of another device says nothing about the selected one.
    const probe = recording?.probe && recording.probe.device_id === recording.selectedDeviceId ? recording.probe : null;
    return (
      <HomePage
        meetings={shell.meetings}
        devices={recording?.devices.devices ?? []}
        applications={recording?.applications.sources ?? []}
        selectedDeviceId={recording?.selectedDeviceId ?? null}
        lastInputLevel={probeInputLevel(probe)}
        defaultOutput={recording?.devices.defaultOutput ?? null}
        outputStatus={recording?.devices.outputStatus ?? "not_run"}
        probe={inputProbeOf(probe)}
        sessionReady={shell.sessionReady}
        busy={shell.busy || recording?.busy === true}
        preferences={navigation.preferences}
        processing={readTranscriptionProcessingSettings()}
        display={navigation.customization}
        account={shell.accountSummary ?? LOADING_ACCOUNT_SUMMARY}
        candidates={shell.calendar?.candidates ?? []}
        calendarBusy={shell.calendar?.busy}
        calendarError={shell.calendar?.error}
        onNavigate={navigation.navigate}
        onOpenMeeting={navigation.openMeeting}
        onStartRecording={() => navigation.navigate("record")}
        onPrepare={(candidate) => void shell.calendar?.prepareCandidate(candidate)}
        onMeasure={() => void recording?.probeInputDevice()}
      />
    );
  },
  help: (_shell, navigation) => <HelpPage onNavigate={navigation.navigate} section={navigation.section} />,
  // Every block of the page asks the local core for its part: nothing before the session can carry the requests.
  profile: (shell, navigation) =>
    shell.sessionReady ? (
      <ProfilePage
        onNavigate={navigation.navigate}
        onOpenStorageSettings={navigation.openStorageSettings}
        workspaceName={typeof shell.workspace?.name === "string" ? shell.workspace.name : ""}
        workspaceError={shell.workspaceError}
        busy={shell.busy}
        account={shell.accountSummary ?? LOADING_ACCOUNT_SUMMARY}
        onAccountSummary={(summary) => shell.onAccountSummary?.(summary)}
        onRename={shell.onRenameWorkspace}
      />
    ) : null,
  record: (shell, navigation) =>
    shell.recording ? (
      <>
      {shell.recovery && <RecoveryNotice candidates={shell.recovery.candidates} onOpen={() => navigation.navigate("recovery")} />}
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
        gate={navigation.preflightGate.gate}
        preflightRequired={navigation.preflightGate.requiredSourceId !== null}
        dropGate={navigation.preflightGate.drop}
        meetingToolLabel={shell.meetingToolLabel ?? (() => null)}
        onOpenRecovery={() => navigation.navigate("recovery")}
        onOpenSchedule={() => navigation.navigate("schedule")}
        unfinishedRecordings={shell.recovery?.candidates.length ?? 0}
      />
      </>
    ) : null,
  upload: (shell) =>
    shell.importer ? (
      <MeetingDataTransferPage
        importer={shell.importer}
        projects={taggable(shell.projects)}
        meetings={shell.meetings}
        workspaceBusy={shell.busy}
        shareInspector={<ReviewPackageInspector />}
      />
    ) : (
      <ReviewPackageInspector />
    ),
  schedule: (shell) => (shell.calendar ? <SchedulePage calendar={shell.calendar} /> : null),
  recovery: (shell, navigation) =>
    shell.recovery ? <RecoveryPage recovery={shell.recovery} sessionReady={shell.sessionReady} onBackToRecord={() => navigation.navigate("record")} /> : null,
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
      onPreflightGate={navigation.preflightGate.handOver}
      onOpenRecording={() => void navigation.openRecordingWithGate()}
      recordingActive={shell.recording?.recording?.active === true || shell.busy}
    />
  ),
  customization: (_shell, navigation) => (
    <CustomizationPage settings={navigation.customization} save={navigation.saveCustomization} openSettings={() => navigation.navigate("settings")} />
  ),
  search: (_shell, navigation) => (
    <GlobalSearchPage
      query={navigation.search}
      onQuery={navigation.setSearch}
      onOpenNoteHit={(hit) =>
        navigation.openSearchHit({ kind: hit.kind, meetingId: hit.meeting_id, revision: hit.revision_id, segment: hit.segment_id, sequence: hit.sequence, startUs: hit.start_us })
      }
      onOpenInsights={() => navigation.navigate("insights")}
    />
  ),
  dictionary: (shell) => (
    <DictionaryPage
      terms={shell.glossary}
      busy={shell.busy}
      create={(values) => shell.onCreateGlossaryTerm?.(values) ?? Promise.resolve(false)}
      update={(term, values) => shell.onUpdateGlossaryTerm?.(term, values) ?? Promise.resolve(false)}
      remove={(term) => shell.onDeleteGlossaryTerm?.(term) ?? Promise.resolve(false)}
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
  insights: (shell, navigation) => (
    <InsightsPage
      meetings={shell.meetings}
      projects={taggable(shell.projects)}
      note={shell.notes?.detail ?? null}
      onOpenMeeting={navigation.openMeeting}
      onOpenEvidence={evidenceOpener(navigation)}
    />
  ),
  note: (shell, navigation) =>
    shell.notes ? (
      <NotePage
        key={shell.selectedMeetingId ?? ""}
        projects={taggable(shell.projects)}
        detail={shell.notes.detail}
        loading={shell.notes.detailState === "loading"}
        // A reprocess, and the meeting's own stop or FINAL job in the background, keep the reprocess button busy.
        processing={shell.busy || shell.recording?.reprocessBusy === true || shell.backgroundProcessing !== null}
        displaySettings={navigation.customization}
        transcriptEditor={shell.notes.detail ? shell.notes.editor : null}
        activeTab={navigation.noteTab}
        onTabChange={navigation.changeNoteTab}
        onBack={() => navigation.navigate("notes")}
        onRetry={shell.onRetryMeetingDetail}
        onReprocess={shell.reprocessMeeting ? (meetingId) => void shell.reprocessMeeting?.(meetingId) : null}
        onUpdateMeetingProjects={shell.notes.updateMeetingProjects}
        glossary={shell.glossary}
        participants={participantsOf(shell.participants)}
        onOpenEvidence={evidenceOpener(navigation)}
        onCreateGlossaryTerm={shell.onCreateGlossaryTerm ?? null}
        onDeleteMeetingAudio={shell.notes.quarantineMeetingAudio}
        onNotice={shell.notes.showNotice}
        loadPageAfter={shell.notes.loadPageAfter}
        focusedComment={navigation.focusedComment}
        onRevisionMade={shell.notes.reloadDetail}
      />
    ) : null,
};
