// Control endpoints for tests: the request log, and the fixture store to read and to replace entries of. Only a
// knob file that sets "control" adds them; without it these paths are unknown like any other.
import { json, jsonBody, RouteTable } from "../http.js";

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
};
