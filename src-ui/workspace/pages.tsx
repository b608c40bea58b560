// The pages the router shows; a route without an entry shows the frame with an empty page area.
import { emptyRecordingDraft, RecordRoute } from "../recording";
import { StorageCapacityStatus, StorageLocationSettings } from "../settings";
import type { WorkspacePages } from "./router";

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
        meetingToolLabel={null}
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
};
