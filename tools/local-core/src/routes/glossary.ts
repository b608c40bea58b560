// The glossary's changes by term: an update and a delete, each against the version the page last read.
import { json, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody, refuse } from "../request-shape.js";
import type { Store } from "../store.js";
import type { Term } from "../workspace-state.js";

const CATEGORIES = ["person", "organization", "product_service", "domain_term", "other"];
const alternatives = (value: unknown) => Array.isArray(value) && value.length <= 32 && value.every((entry) => typeof entry === "string" && Array.from(entry).length <= 256);

function found(store: Store, request: Request): Term | Reply {
  const term = store.state.terms.find((entry) => entry.glossary_term_id === request.params.id);
  return term ?? json(404, { detail: { code: "glossary_term_not_found" } });
}
// The checks a created or updated term's fields share; null when they pass.
export function termFieldsRefused(store: Store, request: Request, value: Record<string, unknown>): Reply | null {
  const { canonical, reading, aliases, misrecognitions, category, priority } = value;
  if (Array.from(String(canonical).trim()).length > 256 || Array.from(String(reading)).length > 256) return refuse(store, request, "canonical and reading take at most 256 characters");
  if (!CATEGORIES.includes(String(category))) return refuse(store, request, "category is not known");
  if (!alternatives(aliases) || !alternatives(misrecognitions)) return refuse(store, request, "aliases and misrecognitions are at most 32 texts of 256 characters");
  if ((priority as number) < 0 || (priority as number) > 1) return refuse(store, request, "priority is from 0 to 1");
  return null;
}

const isTerm = (value: Term | Reply): value is Term => "glossary_term_id" in value;
const versionConflict = (term: Term) => json(409, { detail: { code: "version_conflict", current_version: term.version } });

function updateTerm(store: Store, request: Request): Reply {
  const body = exactBody(store, request, {
    expected_version: "integer",
    canonical: "nonempty",
    reading: "string",
    aliases: "array",
    misrecognitions: "array",
    category: "string",
    approved: "boolean",
    priority: "number",
  });
  if (!body.ok) return body.reply;
  const { expected_version, canonical, reading, aliases, misrecognitions, category, approved, priority } = body.value;
  const text = String(canonical).trim();
  const refused = termFieldsRefused(store, request, body.value);
  if (refused) return refused;
  const term = found(store, request);
  if (!isTerm(term)) return term;
  if (expected_version !== term.version) return versionConflict(term);
  if (store.state.terms.some((entry) => entry !== term && entry.canonical === text)) return json(409, { detail: { code: "glossary_term_exists" } });
  Object.assign(term, {
    canonical: text,
    reading: String(reading),
    aliases: aliases as string[],
    misrecognitions: misrecognitions as string[],
    category: category as Term["category"],
    approved: approved as boolean,
    priority: priority as number,
    updated_at: new Date().toISOString(),
    version: term.version + 1,
  });
  store.changed();
  return json(200, term);
}

function deleteTerm(store: Store, request: Request): Reply {
  const refused = noBody(store, request);
  if (refused) return refused;
  const given = request.query.get("expected_version");
  if (given === null || !/^\d+$/.test(given)) return refuse(store, request, "expected_version is a whole number in the query");
  const term = found(store, request);
  if (!isTerm(term)) return term;
  if (Number(given) !== term.version) return versionConflict(term);
  store.state.terms = store.state.terms.filter((entry) => entry !== term);
  store.changed();
  return json(200, { glossary_term_id: term.glossary_term_id, deleted: true });
}

export const GLOSSARY_ROUTES: RouteTable = {
  "PATCH /api/v1/glossary/:id": updateTerm,
  "DELETE /api/v1/glossary/:id": deleteTerm,
};
