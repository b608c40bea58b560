// The recognition context typed on the record page: three texts, terms and translation terms sharing one budget,
// and what of it goes to the local core with the start.
import { characterCount, cutToCharacters } from "../foundation";

export type TranslationTerm = { source: string; target: string };
export type AsrContext = {
  meetingBackground: string;
  domainKnowledge: string;
  referenceText: string;
  terms: string[];
  translationTerms: TranslationTerm[];
};
export type AsrContextField = keyof AsrContext;

export const ASR_CONTEXT_BUDGET = 10_000;

export function emptyAsrContext(): AsrContext {
  return { meetingBackground: "", domainKnowledge: "", referenceText: "", terms: [], translationTerms: [] };
}

export function translationTermLine({ source, target }: TranslationTerm): string {
  if (source === "" && target === "") return "";
  if (target === "") return source;
  if (source === "") return "=> " + target;
  return `${source} => ${target}`;
}

export function fieldText(context: AsrContext, field: AsrContextField): string {
  switch (field) {
    case "terms":
      return context.terms.join("\n");
    case "translationTerms":
      return context.translationTerms.map(translationTermLine).join("\n");
    default:
      return context[field];
  }
}

const FIELDS: readonly AsrContextField[] = ["meetingBackground", "domainKnowledge", "referenceText", "terms", "translationTerms"];

export function asrContextUsed(context: AsrContext): number {
  return FIELDS.reduce((sum, field) => sum + characterCount(fieldText(context, field)), 0);
}

function lines(text: string): string[] {
  return text === "" ? [] : text.split(/\r\n|\n/);
}

export function parseTranslationTerms(text: string): TranslationTerm[] {
  return lines(text).map((line) => {
    const at = line.indexOf("=>");
    return at === -1 ? { source: line.trim(), target: "" } : { source: line.slice(0, at).trim(), target: line.slice(at + 2).trim() };
  });
}

// The raw text is cut to what the other fields leave before it is parsed, so the budget holds however the text came.
export function editAsrContext(context: AsrContext, field: AsrContextField, raw: string): AsrContext {
  const others = asrContextUsed(context) - characterCount(fieldText(context, field));
  const text = cutToCharacters(raw, Math.max(0, ASR_CONTEXT_BUDGET - others));
  switch (field) {
    case "terms":
      return { ...context, terms: lines(text) };
    case "translationTerms":
      return { ...context, translationTerms: parseTranslationTerms(text) };
    default:
      return { ...context, [field]: text };
  }
}

export type StructuredContext = {
  general: Array<{ key: string; value: string }>;
  text: string;
  terms: string[];
  translation_terms: Array<{ source: string; target: string }>;
};

const TOPIC_LIMIT = 500;

export function structuredContext(title: string, context: AsrContext | undefined): StructuredContext | null {
  const given = context ?? emptyAsrContext();
  const general: StructuredContext["general"] = [];
  const topic = cutToCharacters(title.trim(), TOPIC_LIMIT);
  if (topic !== "") general.push({ key: "topic", value: topic });
  if (given.meetingBackground.trim() !== "") general.push({ key: "meeting_background", value: given.meetingBackground.trim() });
  if (given.domainKnowledge.trim() !== "") general.push({ key: "domain_knowledge", value: given.domainKnowledge.trim() });
  const terms: string[] = [];
  for (const term of given.terms) {
    const trimmed = term.trim();
    if (trimmed !== "" && !terms.includes(trimmed)) terms.push(trimmed);
  }
  const translationTerms = given.translationTerms
    .map(({ source, target }) => ({ source: source.trim(), target: target.trim() }))
    .filter(({ source, target }) => source !== "" && target !== "");
  const text = given.referenceText.trim();
  if (general.length === 0 && text === "" && terms.length === 0 && translationTerms.length === 0) return null;
  return { general, text, terms, translation_terms: translationTerms };
}
