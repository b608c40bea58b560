import "./insights.css";
export { StorageCapacityStatus, checkStorageCapacity } from "./storage-capacity";
export {
  announceCloudStorageStatus,
  checkCloudStorageStatus,
  CLOUD_STORAGE_CHANGED_EVENT,
  CLOUD_WEB_ORIGIN,
  destinationStateOf,
  externalStatusLine,
  storageDestinationText,
  useCloudStorageStatus,
} from "./cloud-storage";
export type { CloudStorageState, CloudStorageStatus } from "./cloud-storage";
export { CloudStorageDestinationSettings } from "./cloud-storage-destination";
export { StorageLocationSettings } from "./storage-location-settings";
export { MeetingCloudSaveCard, PlanStorageStatus, StorageLocationSummary } from "./storage-summaries";
export { useStorageLocation } from "./storage-location";
export type { StorageChangeMode, StorageLocationState } from "./storage-location";
export { displayStoragePath, formatStorageBytes, storageErrorMessage } from "./storage-text";
export { SettingsPage } from "./settings-page";
export type { SettingsPageProps } from "./settings-page";
export { ManagedCloudAccountCard } from "./managed-cloud-account-card";
export { CloudPlanCard } from "./cloud-plan";
export { accountSummaryOf, LOADING_ACCOUNT_SUMMARY, PLAN_LABELS, remainingTimeText, UNAVAILABLE_ACCOUNT_SUMMARY } from "./managed-cloud-status";
export type { AccountSummary, ManagedCloudAccountStatus } from "./managed-cloud-status";
export { loadWorkspaceAccount } from "./workspace-account";
export { CustomizationPage } from "./customization-page";
export type { CustomizationPageProps } from "./customization-page";
export { GlobalSearchPage } from "./global-search-page";
export type { GlobalSearchItem } from "./global-search";
export { DictionaryPage } from "./dictionary-page";
export type { DictionaryPageProps } from "./dictionary-page";
export { InsightsPage } from "./insights-page";
export type { InsightsPageProps } from "./insights-page";
export type { TopicEvidence, TopicTracker } from "./topic-trackers";
export { HomePage } from "./home-page";
export type { HomePageProps } from "./home-page";
export { HOME_PANEL_TITLES, inputProbeOf } from "./home-model";
export { HelpPage } from "./help-page";
export { ProfilePage } from "./profile-page";
