// The workspace, its projects and its participants, accepted only together and only when they agree.
import { isRecord } from "../foundation";
import type { DirectoryEntry, WorkspaceRecord } from "./shell-view";

export const WORKSPACE_DIRECTORY_INVALID = "ワークスペース管理APIの応答を安全に確認できませんでした。";

export type WorkspaceDirectory = { workspace: WorkspaceRecord; projects: DirectoryEntry[]; participants: DirectoryEntry[] };

export function checkWorkspaceDirectory(workspace: unknown, projects: unknown, participants: unknown): WorkspaceDirectory | null {
  if (!isRecord(workspace) || typeof workspace.workspace_id !== "string" || workspace.workspace_id === "") return null;
  if (!Number.isSafeInteger(workspace.record_version) || (workspace.record_version as number) < 1) return null;
  if (!isRecord(projects) || !Array.isArray(projects.projects)) return null;
  if (!isRecord(participants) || !Array.isArray(participants.participants)) return null;
  const id = workspace.workspace_id;
  const belongs = (entry: unknown) => isRecord(entry) && (entry.workspace_id === undefined || entry.workspace_id === id);
  if (!projects.projects.every(belongs) || !participants.participants.every(belongs)) return null;
  return {
    workspace: workspace as WorkspaceRecord,
    projects: projects.projects as DirectoryEntry[],
    participants: participants.participants as DirectoryEntry[],
  };
}
