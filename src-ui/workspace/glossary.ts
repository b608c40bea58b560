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

// What update and delete need of a listed term: its identity and the version every change sends back.
export type GlossaryTermRef = { glossary_term_id: string; canonical: string; version: number };

// The shell's mutation slot and notice, with the glossary's reload and the general error in place of the directory's.
export type GlossaryContext = Omit<WorkspaceMutationContext, "reloadDirectory" | "setWorkspaceError"> & {
  reloadGlossary: () => Promise<boolean>;
  setGeneralError: (text: string) => void;
};

const RELOAD_FAILED = " ただし最新状態の再読込に失敗しました。再試行して保存済みの結果を確認してください。";
const GLOSSARY_PATH = "/api/v1/glossary";

export function glossaryTerms(answer: unknown): unknown[] | null {
  const terms = typeof answer === "object" && answer !== null ? (answer as { terms?: unknown }).terms : undefined;
  return Array.isArray(terms) ? terms : null;
}

// Refused (false) while another change holds the slot; true once the request succeeded, whether or not the reload
// after it did.
async function runGlossaryChange(context: GlossaryContext, slotName: string, request: () => Promise<unknown>, notice: string): Promise<boolean> {
  if (context.slot.current !== null || !context.mounted()) return false;
  context.slot.current = slotName;
  context.onSlotChange?.();
  context.setGeneralError("");
  context.setNotice("");
  try {
    try {
      await request();
    } catch (failure) {
      if (context.mounted()) context.setGeneralError(describeError(failure));
      return false;
    }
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

function termBody(canonical: string, values: GlossaryTermValues) {
  return {
    canonical,
    reading: values.reading.trim(),
    aliases: values.aliases ?? [],
    misrecognitions: values.misrecognitions ?? [],
    category: values.category,
    approved: values.approved,
    priority: values.priority,
  };
}

const termPath = (term: GlossaryTermRef) => `${GLOSSARY_PATH}/${encodeURIComponent(term.glossary_term_id)}`;

export async function createGlossaryTerm(context: GlossaryContext, values: GlossaryTermValues): Promise<boolean> {
  const canonical = values.canonical.trim();
  if (canonical === "") return false;
  return runGlossaryChange(
    context,
    "glossary:create",
    () => localApiRequest(GLOSSARY_PATH, { method: "POST", body: JSON.stringify(termBody(canonical, values)) }),
    `用語「${canonical}」を保存しました。`,
  );
}

export async function updateGlossaryTerm(context: GlossaryContext, term: GlossaryTermRef, values: GlossaryTermValues): Promise<boolean> {
  const canonical = values.canonical.trim();
  if (canonical === "") return false;
  return runGlossaryChange(
    context,
    "glossary:update",
    () => localApiRequest(termPath(term), { method: "PATCH", body: JSON.stringify({ expected_version: term.version, ...termBody(canonical, values) }) }),
    `用語「${canonical}」を更新しました。`,
  );
}

export async function deleteGlossaryTerm(context: GlossaryContext, term: GlossaryTermRef): Promise<boolean> {
  return runGlossaryChange(
    context,
    "glossary:delete",
    () => localApiRequest(`${termPath(term)}?expected_version=${encodeURIComponent(String(term.version))}`, { method: "DELETE" }),
    `用語「${term.canonical}」を削除しました。`,
  );
}
