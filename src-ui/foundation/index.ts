export { applySurfaceRootClasses, parseSurfaceFragment, surfaceRootClasses } from "./surface";
export type { Surface } from "./surface";
export {
  LocalErrorAnswer,
  LocalResponseParseError,
  LocalSessionError,
  LOCAL_API_FALLBACK_TEXT,
  localApiRequest,
  localApiRequestWithin,
  localSessionErrorText,
  readLocalJson,
} from "./local-api";
export { isAbortError, isTransientRequestError, LOCAL_ERROR_MESSAGES, localErrorMessage } from "./local-errors";
export { bootstrapLocalSession, SESSION_HEADER } from "./local-session";
export type { LocalSession } from "./local-session";
export { readManagedSpeechStatus } from "./managed-speech";
export type { ManagedSpeechQualityProfiles, ManagedSpeechStatus } from "./managed-speech";
export { isUuidV7, newUuidV7 } from "./uuid";
export { readFileText } from "./file-text";
export {
  CLOSE_REQUESTED_EVENT,
  DesktopCommandError,
  desktopBridge,
  DRAG_REGION_ATTRIBUTE,
  followHostEvent,
} from "./desktop-bridge";
export type { CloseRequestedEvent, DesktopHost, DialogKind, ResizeDirection } from "./desktop-bridge";
export { localStorageKey, STORAGE_KEYS } from "./local-storage";
export {
  clampSidebarWidth,
  defaultDisplaySettings,
  DISPLAY_SETTINGS_SAVE_FAILED,
  readDisplaySettings,
  readSecondaryDisplaySettings,
  saveDisplaySettings,
  secondaryDisplaySettings,
} from "./display-settings";
export type { DisplaySettings, SecondaryDisplaySettings, SecondaryDisplaySettingsStore } from "./display-settings";
export {
  defaultProductPreferences,
  defaultTranscriptionProcessingSettings,
  PREFERENCES_SAVE_FAILED,
  PROCESSING_SAVE_FAILED,
  readDesiredTranscriptionMode,
  readProductPreferences,
  readTranscriptionProcessingSettings,
  writeDesiredTranscriptionMode,
  writeProductPreferences,
  writeTranscriptionProcessingSettings,
} from "./preferences";
export type { DesiredTranscriptionMode, ProductPreferences, TranscriptionProcessingSettings } from "./preferences";
export { describeSessionError, SessionStatus, useLocalSession } from "./use-local-session";
export type { SessionOpener, SessionState } from "./use-local-session";
export {
  cleanTagIds,
  EmptyState,
  Icon,
  ICON_NAMES,
  MessageBanner,
  MetaList,
  PageHeader,
  ProductMark,
  PROJECT_TAG_DESCRIPTION,
  PROJECT_TAG_LABEL,
  ProjectTagPicker,
  trapDialogFocus,
  Toolbar,
  useDialogFocusTrap,
  WordMark,
} from "./ui";
export type { DialogFocusOptions, IconName, TaggableProject } from "./ui";
export { isRecord, isOneOf, hasKey, hasPathMember, characterCount, cutToCharacters } from "./checks";
export type { JsonRecord } from "./checks";
export { describeError, describeWorkspaceError, errorDetailCode, RecordingRequestTimeoutError } from "./describe-error";
export { ROUTE_MONITOR_REASONS, validateRouteMonitor } from "./route-monitor";
export type { ApplicationAudioRouteMonitor } from "./route-monitor";
export { RecordingDeadlineError, withRecordingDeadline } from "./recording-deadline";
export type { RecordingOperation } from "./recording-deadline";
export {
  FINAL_ENGINE_FAILURE_REASONS,
  FINAL_ENGINE_FAILURES,
  FINAL_FAILURE_CODES,
  FINAL_STAGE_LABELS,
} from "./final-processing-texts";
export { meetingStatusLabel } from "./meeting-status";
