// The workspace directory, the glossary and the meeting list: what the workspace shell loads and changes.
import { json, Reply, Request, RouteTable } from "../http.js";
import { exactBody, noBody } from "../request-shape.js";
import { termFieldsRefused } from "./glossary.js";
import type { Store } from "../store.js";
import { newRecordId, type Term } from "../workspace-state.js";
import { workspaceAnswer } from "./insights.js";

const NAME_LIMIT = 500;

function read(build: (store: Store) => unknown) {
  return (store: Store, request: Request): Reply => noBody(store, request) ?? json(200, build(store));
}

function versionConflict(current: number): Reply {
  return json(409, { detail: { code: "version_conflict", current_version: current } });
}

function renameWorkspace(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { expected_version: "integer", name: "nonempty" });
  if (!body.ok) return body.reply;
  const { workspace } = store.state;
  if (body.value.expected_version !== workspace.record_version) return versionConflict(workspace.record_version);
  const name = String(body.value.name).trim();
  if (name.length > NAME_LIMIT) return json(422, { detail: { code: "invalid_request", message: "name is too long" } });
  workspace.name = name;
  workspace.record_version += 1;
  store.changed();
  return json(200, workspace);
}

function createProject(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { name: "nonempty", description: "string" });
  if (!body.ok) return body.reply;
  const name = String(body.value.name).trim();
  if (name.length > NAME_LIMIT) return json(422, { detail: { code: "invalid_request", message: "name is too long" } });
  const project = {
    project_id: newRecordId(),
    workspace_id: store.state.workspace.workspace_id,
    name,
    description: String(body.value.description).trim(),
    archived_at: null,
    record_version: 1,
  };
  store.state.projects.push(project);
  store.changed();
  return json(201, project);
}

function createTerm(store: Store, request: Request): Reply {
  const body = exactBody(store, request, { canonical: "nonempty", reading: "string", aliases: "array", misrecognitions: "array", category: "string", approved: "boolean", priority: "number" });
  if (!body.ok) return body.reply;
  const { canonical, reading, aliases, misrecognitions, category, approved, priority } = body.value;
  const text = String(canonical).trim();
  const refused = termFieldsRefused(store, request, body.value);
  if (refused) return refused;
  if (store.state.terms.some((term) => term.canonical === text)) return json(409, { detail: { code: "glossary_term_exists" } });
  const term = {
    glossary_term_id: newRecordId(),
    canonical: text,
    reading: String(reading),
    category: category as Term["category"],
    priority: priority as number,
    approved: approved as boolean,
    aliases: aliases as string[],
    misrecognitions: misrecognitions as string[],
    updated_at: new Date().toISOString(),
    version: 1,
  };
  store.state.terms.push(term);
  store.changed();
  return json(201, term);
}

export const WORKSPACE_ROUTES: RouteTable = {
  "GET /api/v1/workspace": read(workspaceAnswer),
  "PATCH /api/v1/workspace": renameWorkspace,
  "GET /api/v1/projects": read((store) => ({ projects: store.state.projects })),
  "POST /api/v1/projects": createProject,
  "GET /api/v1/participants": read((store) => ({ participants: store.state.participants })),
  "GET /api/v1/glossary": read((store) => ({ terms: store.state.terms })),
  "POST /api/v1/glossary": createTerm,
  "GET /api/v1/meetings": read((store) => ({ meetings: store.state.meetings })),
};
