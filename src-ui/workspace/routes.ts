// The main window's place lives in its URL fragment, a form-encoded query after "#". It changes by history
// replacement only: the workspace never adds history entries, so Back leaves the program's page instead of
// stepping through pages.
import type { ProductPreferences } from "../foundation";

export const WORKSPACE_ROUTES = [
  "home",
  "record",
  "recovery",
  "notes",
  "note",
  "schedule",
  "upload",
  "dictionary",
  "insights",
  "search",
  "questions",
  "actions",
  "settings",
  "customization",
  "help",
  "profile",
] as const;
export type WorkspaceRoute = (typeof WORKSPACE_ROUTES)[number];
// The routes that show a page of their own once aliases are resolved.
export type ShownRoute = Exclude<WorkspaceRoute, "questions" | "actions">;

export const NOTE_TABS = ["overview", "transcript", "translation", "todo", "review"] as const;
export type NoteTab = (typeof NOTE_TABS)[number];

const ALIASES: Partial<Record<WorkspaceRoute, ShownRoute>> = { questions: "search", actions: "notes" };

export function isWorkspaceRoute(value: unknown): value is WorkspaceRoute {
  return typeof value === "string" && (WORKSPACE_ROUTES as readonly string[]).includes(value);
}

export function resolveRoute(route: WorkspaceRoute): ShownRoute {
  return ALIASES[route] ?? (route as ShownRoute);
}

export function fragmentParams(hash: string): URLSearchParams {
  return new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
}

export type NoteFocus = { tab: NoteTab; comment: string | null };

export function noteFocusOf(params: URLSearchParams): NoteFocus {
  const given = params.get("tab");
  const tab: NoteTab = (NOTE_TABS as readonly string[]).includes(given ?? "")
    ? (given as NoteTab)
    : params.get("target") === "transcript"
      ? "transcript"
      : "overview";
  return { tab, comment: tab === "review" ? params.get("comment") : null };
}

// At the first display, before the session has started: the fragment's page, else the stored start page.
export function initialRoute(hash: string, startupRoute: ProductPreferences["startupRoute"]): ShownRoute {
  const page = fragmentParams(hash).get("page") ?? startupRoute;
  return isWorkspaceRoute(page) ? resolveRoute(page) : "home";
}

// After a "hashchange": no page means home; a page that is no route is ignored (null).
export function routeAfterHashChange(hash: string): ShownRoute | null {
  const page = fragmentParams(hash).get("page") ?? "home";
  return isWorkspaceRoute(page) ? resolveRoute(page) : null;
}

// The fragment to write when the router meets an alias: "#page=search" or "#page=notes"; null for any other page.
export function aliasRewrite(hash: string): string | null {
  const page = fragmentParams(hash).get("page");
  return isWorkspaceRoute(page) && ALIASES[page] ? `#page=${ALIASES[page]}` : null;
}

export function fragmentOf(entries: ReadonlyArray<readonly [string, string]>): string {
  return "#" + new URLSearchParams(entries.map(([key, value]) => [key, value])).toString();
}

// Replaces the current history entry's fragment, keeping its path and query.
export function replaceFragment(fragment: string, target: Window = window): void {
  const { pathname, search } = target.location;
  target.history.replaceState(target.history.state, "", pathname + search + fragment);
}

// A change made outside the router is announced so that the router follows it.
export function announceFragmentChange(target: Window = window): void {
  target.dispatchEvent(new HashChangeEvent("hashchange"));
}

export function moveFragment(fragment: string, target: Window = window): void {
  replaceFragment(fragment, target);
  announceFragmentChange(target);
}

export function noteFragment(meetingId: string, tab?: NoteTab): string {
  return "#page=note&meeting=" + encodeURIComponent(meetingId) + (tab ? "&tab=" + tab : "");
}
