// The shell's glossary operations: one change at a time in the shell's mutation slot, the list read again after.
import { describeError, localApiRequest } from "../foundation";
import type { WorkspaceMutationContext } from "./workspace-mutation";

export type GlossaryTermValues = {
  canonical: string;
  reading: string;
  aliases?: string[];
  misrecognitions?: string[];
  category: string;
  approved: boolean;
  priority: number;
};

// The shell's mutation slot and notice, with the glossary's reload and the general error in place of the directory's.
export type GlossaryContext = Omit<WorkspaceMutationContext, "reloadDirectory" | "setWorkspaceError"> & {
  reloadGlossary: () => Promise<boolean>;
  setGeneralError: (text: string) => void;
};

const RELOAD_FAILED = " ただし最新状態の再読込に失敗しました。再試行して保存済みの結果を確認してください。";

export function glossaryTerms(answer: unknown): unknown[] | null {
  const terms = typeof answer === "object" && answer !== null ? (answer as { terms?: unknown }).terms : undefined;
  return Array.isArray(terms) ? terms : null;
}

export async function createGlossaryTerm(context: GlossaryContext, values: GlossaryTermValues): Promise<boolean> {
  const canonical = values.canonical.trim();
  if (context.slot.current !== null || !context.mounted() || canonical === "") return false;
  context.slot.current = "glossary:create";
  context.onSlotChange?.();
  context.setGeneralError("");
  context.setNotice("");
  try {
    try {
      await localApiRequest("/api/v1/glossary", {
        method: "POST",
        body: JSON.stringify({
          canonical,
          reading: values.reading.trim(),
          aliases: values.aliases ?? [],
          misrecognitions: values.misrecognitions ?? [],
          category: values.category,
          approved: values.approved,
          priority: values.priority,
        }),
      });
    } catch (failure) {
      if (context.mounted()) context.setGeneralError(describeError(failure));
      return false;
    }
    const notice = `用語「${canonical}」を保存しました。`;
    const reloaded = await context.reloadGlossary().catch(() => false);
    if (context.mounted()) {
      if (reloaded) context.setNotice(notice);
      else context.setGeneralError(notice + RELOAD_FAILED);
    }
    return true;
  } finally {
    context.slot.current = null;
    context.onSlotChange?.();
  }
}
