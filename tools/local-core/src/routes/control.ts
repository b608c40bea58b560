// Control endpoints for tests: the request log with the shape violations, the fixture store to read and to replace
// entries of, the workspace data to reset to a named set, and the fault rules. Only a
// knob file that sets "control" adds them; without it these paths are unknown like any other.
import { FIXTURE_SETS } from "../../fixtures/sets.js";
import { parseFaultRules } from "../faults.js";
import { badRequest, json, jsonBody, RouteTable } from "../http.js";

export const CONTROL_PATH_PREFIX = "/__control/";

export const CONTROL_ROUTES: RouteTable = {
  "GET /__control/requests": (store) => json(200, store.report.report.requests),
  "GET /__control/store": (store) => json(200, store.fixtures.snapshot()),
  "PUT /__control/store/:name": (store, request) => {
    const body = jsonBody(request);
    if (!body.ok) return body.reply;
    const name = request.params.name ?? "";
    store.fixtures.replace(name, body.value);
    return json(200, { replaced: name });
  },
  "GET /__control/violations": (store) => json(200, store.violations),
  "GET /__control/state": (store) => json(200, store.state),
  "POST /__control/reset": (store, request) => {
    const body = jsonBody(request);
    if (!body.ok) return body.reply;
    const name = (body.value as { fixture?: unknown } | null)?.fixture;
    const build = typeof name === "string" ? FIXTURE_SETS[name] : undefined;
    if (!build) return badRequest("fixture must name a data set");
    store.state = build();
    store.recordings.clear();
    store.faults = [];
    store.violations.length = 0;
    store.report.report.requests.length = 0;
    store.changed();
    return json(200, { reset: name });
  },
  "PUT /__control/faults": (store, request) => {
    const body = jsonBody(request);
    if (!body.ok) return body.reply;
    const rules = parseFaultRules(body.value);
    if (typeof rules === "string") return badRequest(rules);
    store.faults = rules;
    return json(200, { rules: rules.length });
  },
};
