// Requests and replies as the route handlers see them: the handler's shape over the store, with the replies they
// share from below.
import type { Reply, Request } from "./reply.js";
import type { Store } from "./store.js";

export { badRequest, json, jsonBody, unauthorized, type Reply, type Request } from "./reply.js";

export type Handler = (store: Store, request: Request) => Reply | undefined;
export type RouteTable = Record<string, Handler>; // "METHOD /path/:name" -> handler
