// The session: the page's health call with the token opens it, and every later /api/ call shows its cookie.
import { json, Reply, Request, RouteTable, unauthorized } from "../http.js";
import { SESSION_COOKIE, SESSION_HEADER } from "../session.js";
import type { Store } from "../store.js";

export const HEALTH_PATH = "/api/v1/health";

function health(store: Store, request: Request): Reply {
  const { knobs, sessions } = store;
  if (Date.now() - store.listeningSince < knobs.starting_ms)
    return json(503, { status: "starting" }, knobs.starting_content_type);
  const header = request.headers[SESSION_HEADER];
  const headers: Record<string, string> = {};
  if (typeof header === "string" && sessions.acceptsToken(header)) {
    headers["Set-Cookie"] = `${SESSION_COOKIE}=${sessions.open()}; Path=/; HttpOnly; SameSite=Strict`;
    if (store.afterHealthy !== undefined) setImmediate(store.afterHealthy);
  } else if (header !== undefined || !sessions.acceptsCookie(request.headers.cookie)) {
    return unauthorized();
  }
  const reply = json(
    200,
    {
      status: "ok",
      scope: "loopback_only",
      session_auth: "required",
      workspace_id: knobs.workspace_id ?? store.state.workspace.workspace_id,
      runtime_instance_id: store.runtimeInstanceId,
    },
    knobs.health_content_type,
  );
  return { ...reply, headers };
}

export const SESSION_ROUTES: RouteTable = {
  [`GET ${HEALTH_PATH}`]: health,
};
