// The one route table, assembled from the routes of each feature.
import type { Knobs } from "../knobs.js";
import type { RouteTable } from "../http.js";
import { ACTION_ROUTES } from "./actions.js";
import { ASSISTANT_CONTROL_ROUTES, ASSISTANT_ROUTES } from "./assistant.js";
import { AUDIO_ROUTES } from "./audio.js";
import { REVIEW_ROUTES } from "./review.js";
import { REVIEW_SHARE_CONTROL_ROUTES, REVIEW_SHARE_ROUTES } from "./review-shares.js";
import { EXTERNAL_ACTION_ROUTES } from "./external-actions.js";
import { CONTROL_ROUTES } from "./control.js";
import { GLOSSARY_ROUTES } from "./glossary.js";
import { FINAL_PROCESSING_CONTROL_ROUTES, FINAL_PROCESSING_ROUTES } from "./final-processing.js";
import { RECORDING_CONTROL_ROUTES, RECORDING_ROUTES } from "./recording.js";
import { CALENDAR_ROUTES } from "./calendar.js";
import { IMPORT_CONTROL_ROUTES, IMPORT_ROUTES } from "./import.js";
import { INSIGHTS_CONTROL_ROUTES, INSIGHTS_ROUTES } from "./insights.js";
import { MEDIA_ROUTES } from "./media.js";
import { NOTES_ROUTES } from "./notes.js";
import { RECOVERY_CONTROL_ROUTES, RECOVERY_ROUTES } from "./recovery.js";
import { SEARCH_ROUTES } from "./search.js";
import { HEALTH_PATH, SESSION_ROUTES } from "./session.js";
import { SETTINGS_CONTROL_ROUTES, SETTINGS_ROUTES } from "./settings.js";
import { STORAGE_ROUTES } from "./storage.js";
import { SYNC_ROUTES } from "./sync.js";
import { WEB_UI_ROUTES } from "./web-ui.js";
import { WORKSPACE_ROUTES } from "./workspace.js";

// Paths that answer for themselves; every other /api/ path needs the session first.
export const OPEN_API_PATHS: ReadonlySet<string> = new Set([HEALTH_PATH]);

// The control routes are the tests' own: served only when the knob adds them.
export function routeTable(knobs: Knobs): RouteTable {
  return {
    ...WEB_UI_ROUTES,
    ...SESSION_ROUTES,
    ...WORKSPACE_ROUTES,
    ...NOTES_ROUTES,
    ...MEDIA_ROUTES,
    ...ACTION_ROUTES,
    ...EXTERNAL_ACTION_ROUTES,
    ...REVIEW_ROUTES,
    ...REVIEW_SHARE_ROUTES,
    ...STORAGE_ROUTES,
    ...AUDIO_ROUTES,
    ...SETTINGS_ROUTES,
    ...RECORDING_ROUTES,
    ...FINAL_PROCESSING_ROUTES,
    ...RECOVERY_ROUTES,
    ...CALENDAR_ROUTES,
    ...IMPORT_ROUTES,
    ...ASSISTANT_ROUTES,
    ...SEARCH_ROUTES,
    ...SYNC_ROUTES,
    ...GLOSSARY_ROUTES,
    ...INSIGHTS_ROUTES,
    ...(knobs.control ? { ...CONTROL_ROUTES, ...RECORDING_CONTROL_ROUTES, ...FINAL_PROCESSING_CONTROL_ROUTES, ...RECOVERY_CONTROL_ROUTES, ...IMPORT_CONTROL_ROUTES, ...SETTINGS_CONTROL_ROUTES, ...ASSISTANT_CONTROL_ROUTES, ...REVIEW_SHARE_CONTROL_ROUTES, ...INSIGHTS_CONTROL_ROUTES } : {}),
  };
}
