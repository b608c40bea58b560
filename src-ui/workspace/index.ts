export { MainSurfaceRoot } from "./main-surface-root";
export { WorkspaceShell } from "./shell";
export { WorkspaceRouter } from "./router";
export type { WorkspaceNavigation, WorkspacePages } from "./router";
export { WorkspacePageFrame } from "./page-frame";
export type { WorkspaceShellView } from "./shell-view";
export { NOTE_TABS, WORKSPACE_ROUTES } from "./routes";
export type { NoteTab, ShownRoute, WorkspaceRoute } from "./routes";
