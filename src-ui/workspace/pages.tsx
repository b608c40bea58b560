// The pages the router shows; a route without an entry shows the frame with an empty page area.
import { StorageCapacityStatus, StorageLocationSettings } from "../settings";
import type { WorkspacePages } from "./router";

export const WORKSPACE_PAGES: WorkspacePages = {
  // Until the settings page arrives, its privacy section holds the storage block and the capacity box.
  settings: (_shell, navigation) =>
    navigation.section === "privacy" ? (
      <div className="pv-settings-section" data-section="privacy">
        <StorageCapacityStatus placement="settings" />
        <StorageLocationSettings />
      </div>
    ) : null,
};
