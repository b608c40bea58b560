// One change of the workspace directory at a time, with the directory read again afterwards.
import { describeWorkspaceError, errorDetailCode } from "../foundation";

export type WorkspaceErrorSurface = "all" | "workspace" | "projects";
export type WorkspaceError = { surface: WorkspaceErrorSurface; message: string } | null;

export type WorkspaceMutationContext = {
  slot: { current: string | null };
  mounted: () => boolean;
  reloadDirectory: () => Promise<boolean>;
  setWorkspaceError: (error: WorkspaceError) => void;
  setNotice: (notice: string) => void;
  onSlotChange?: () => void;
};

const RELOAD_FAILED_AFTER_SUCCESS = " ただし最新状態の再読込に失敗しました。再読込して結果を確認してください。";
const RELOADED_AFTER_CONFLICT = " 最新状態を読み込みました。表示内容を確認してください。";
const RELOAD_FAILED_AFTER_CONFLICT = " 最新状態の再読込にも失敗しました。通信状態を確認して再読込してください。";
const RELOADING_CODES = ["version_conflict", "project_has_meetings"];

async function reloadSucceeded(context: WorkspaceMutationContext): Promise<boolean> {
  try {
    return await context.reloadDirectory();
  } catch {
    return false;
  }
}

export async function runWorkspaceMutation(
  context: WorkspaceMutationContext,
  surface: WorkspaceErrorSurface,
  tag: string,
  change: () => Promise<unknown>,
  successText: string,
): Promise<boolean> {
  const { slot } = context;
  if (slot.current !== null || !context.mounted()) return false;
  slot.current = tag;
  context.onSlotChange?.();
  context.setWorkspaceError(null);
  context.setNotice("");
  const ours = () => context.mounted() && slot.current === tag;
  try {
    try {
      await change();
    } catch (failure) {
      if (!ours()) return false;
      const text = describeWorkspaceError(failure);
      const code = errorDetailCode(failure);
      if (code !== null && RELOADING_CODES.includes(code)) {
        const reloaded = await reloadSucceeded(context);
        if (context.mounted())
          context.setWorkspaceError({ surface, message: text + (reloaded ? RELOADED_AFTER_CONFLICT : RELOAD_FAILED_AFTER_CONFLICT) });
      } else {
        context.setWorkspaceError({ surface, message: text });
      }
      return false;
    }
    if (!ours()) return false;
    if (await reloadSucceeded(context)) {
      if (context.mounted()) context.setNotice(successText);
    } else if (context.mounted()) {
      context.setWorkspaceError({ surface, message: successText + RELOAD_FAILED_AFTER_SUCCESS });
    }
    return true;
  } finally {
    if (slot.current === tag) {
      slot.current = null;
      context.onSlotChange?.();
    }
  }
}
