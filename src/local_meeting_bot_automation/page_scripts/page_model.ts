// The page model the four page scripts share. Every walk is bounded, so a huge page cannot make a script slow, and
// words participants can write (chat, captions, names, titles) never drive anything.
import { hosts, type Hosts } from "./hosts";

declare const __vornaiCdpInputMode: boolean | undefined;

export type Provider = "google-meet" | "zoom" | "teams";

export const BOT_NAME = "VornAI Daruv Bot";
// The label form of the bot's name; pages written to the attribute contract may still say the older name.
const BOT_IDENTITY_LABEL = BOT_NAME.toLowerCase();
const CONTRACT_IDENTITY_LABEL = "vornai voice bot";

export const MAX_CANDIDATES = 384;
export const MAX_LABEL = 180;
const MAX_IDENTITY_ELEMENTS = 32;
const MAX_RAW_LABEL = 8192;

const EXCLUDED =
  '[hidden],[aria-hidden="true"],[inert],[data-vornai-user-content],[data-chat-message],[data-caption],' +
  '[role="log"],[aria-label*="chat" i],[aria-label*="caption" i],[data-tid*="chat" i],[data-tid*="caption" i],' +
  '[class*="chat-message" i],[class*="caption" i]';
// Participant tiles: never a control, however they are labelled.
const PARTICIPANTS = '[data-participant-id],[data-user-id],[data-tid*="participant" i],[aria-label*="participant" i]';
export const CONTROL_EXCLUDED = `${EXCLUDED},${PARTICIPANTS}`;
export const STATUS_EXCLUDED =
  `${EXCLUDED},[data-participant-id],[data-user-id],[data-vornai-meeting-title],[data-tid*="participant" i],` +
  '[data-tid*="meeting-title" i],[aria-label*="participant" i],[aria-label*="meeting title" i]';
export const BASE_EXCLUDED = EXCLUDED;

const PROVIDER_ATTRIBUTE = "data-vornai-provider";
const FALLBACK_ROOTS: Record<Provider, string> = {
  "google-meet": 'main,[role="main"],[data-call-view]',
  zoom: '#zmmtg-root,#root,main,[role="main"]',
  teams: '#app-mount,#teams-app,main,[role="main"]',
};
// Declared variants with the probe's numbering.
export const DECLARED_VARIANTS: Record<Provider, Record<string, number>> = {
  "google-meet": { consumer: 1, workspace: 2 },
  zoom: { "web-client": 3 },
  teams: { "web-v2": 4 },
};

export function inputMode(): boolean {
  return typeof __vornaiCdpInputMode !== "undefined" && __vornaiCdpInputMode === true;
}

export function normalise(text: string): string {
  return text.replace(/\s+/g, " ").trim().toLowerCase();
}

const same = (host: string, wanted: string | null) => wanted !== null && host === wanted;

export function isZoomHost(host: string, h: Hosts): boolean {
  const zoom = h.zoom;
  return zoom !== null && (host === zoom || (host.length > zoom.length + 1 && host.endsWith(`.${zoom}`)));
}

export function meetingProvider(host: string, h: Hosts): Provider | null {
  if (same(host, h.googleMeet)) return "google-meet";
  if (isZoomHost(host, h)) return "zoom";
  if (same(host, h.teamsWork) || same(host, h.teamsPersonal)) return "teams";
  return null;
}

// The navigation policy's prefix rule: the path is a prefix or continues one with "/".
export function matchesPathPrefix(prefixes: readonly string[], path: string): boolean {
  return prefixes.some((prefix) => path === prefix || path.startsWith(`${prefix}/`));
}

export interface SignIn {
  provider: Provider;
  variant: 5 | 6 | 7;
}

export function signInPage(host: string, path: string, h: Hosts): SignIn | null {
  if (same(host, h.googleSignIn)) return { provider: "google-meet", variant: 5 };
  if (same(host, h.zoomSignIn)) return { provider: "zoom", variant: 6 };
  if (same(host, h.zoom) && matchesPathPrefix(["/signin", "/sso", "/oauth"], path.toLowerCase()))
    return { provider: "zoom", variant: 6 };
  if (same(host, h.microsoftWorkSignIn) || same(host, h.microsoftPersonalSignIn))
    return { provider: "teams", variant: 7 };
  return null;
}

export interface Model {
  hosts: Hosts;
  provider: Provider;
  root: Element;
  declaredRoot: Element | null;
  declaredVariant: string;
  signIn: SignIn | null;
  // Answers of one run, per element and per kind of visibility.
  styleCache: Map<Element, boolean>;
  statusStyleCache: Map<Element, boolean>;
  visibleCache: Map<string, Map<Element, boolean>>;
}

// The provider, its root and the declared variant; null when nothing on the page is the provider's. Sign-in pages
// are known only when `allowSignIn` (the probe).
export function buildModel(allowSignIn: boolean): Model | null {
  const h = hosts();
  const host = location.hostname.toLowerCase();
  const signIn = allowSignIn ? signInPage(location.host.toLowerCase(), location.pathname, h) : null;
  const base = {
    hosts: h,
    styleCache: new Map<Element, boolean>(),
    statusStyleCache: new Map<Element, boolean>(),
    visibleCache: new Map<string, Map<Element, boolean>>(),
  };
  if (signIn) {
    const body = document.body;
    if (!body) return null;
    return { ...base, provider: signIn.provider, root: body, declaredRoot: null, signIn,
             declaredVariant: body.getAttribute("data-vornai-provider-variant") ?? "" };
  }
  // A port makes the address another host than the provider's.
  if (location.protocol !== "https:" || location.host.toLowerCase() !== host) return null;
  const provider = meetingProvider(host, h);
  if (!provider) return null;
  const declaredRoot = document.querySelector(`[${PROVIDER_ATTRIBUTE}="${provider}"]`);
  if (!declaredRoot && document.querySelector(`[${PROVIDER_ATTRIBUTE}]`)) return null;
  const root = declaredRoot ?? document.querySelector(FALLBACK_ROOTS[provider]);
  if (!root) return null;
  return { ...base, provider, root, declaredRoot, signIn: null,
           declaredVariant: root.getAttribute("data-vornai-provider-variant") ?? "" };
}

export function declaredVariantNumber(model: Model): number | null {
  if (model.declaredVariant === "") return null;
  const known = DECLARED_VARIANTS[model.provider];
  return Object.prototype.hasOwnProperty.call(known, model.declaredVariant) ? known[model.declaredVariant]! : -1;
}

function closestMatches(element: Element, selector: string): boolean {
  try {
    return element.closest(selector) !== null;
  } catch {
    return true;
  }
}

export function isExcluded(model: Model, element: Element, selector: string): boolean {
  if (closestMatches(element, selector)) return true;
  return model.declaredRoot !== null && element.closest(`[${PROVIDER_ATTRIBUTE}]`) !== model.declaredRoot;
}

function remembered(cache: Map<Element, boolean>, element: Element, compute: () => boolean): boolean {
  const known = cache.get(element);
  if (known !== undefined) return known;
  const value = compute();
  cache.set(element, value);
  return value;
}

function cacheFor(model: Model, kind: string): Map<Element, boolean> {
  let cache = model.visibleCache.get(kind);
  if (!cache) model.visibleCache.set(kind, (cache = new Map()));
  return cache;
}

// No display "none", visibility "hidden" or "collapse" or opacity 0 on the element or an ancestor up to the root;
// for controls no pointer-events "none" either, for status text no hidden property, aria-hidden or inert.
function shownUpToRoot(model: Model, element: Element, forStatus: boolean): boolean {
  const cache = forStatus ? model.statusStyleCache : model.styleCache;
  return remembered(cache, element, () => {
    const style = getComputedStyle(element);
    if (style.display === "none" || style.visibility === "hidden" || style.visibility === "collapse" ||
        style.opacity === "0")
      return false;
    if (forStatus) {
      if ((element as HTMLElement).hidden === true || element.getAttribute("aria-hidden") === "true" ||
          element.hasAttribute("inert"))
        return false;
    } else if (style.pointerEvents === "none") {
      return false;
    }
    if (element === model.root) return true;
    const parent = element.parentElement;
    return parent !== null && shownUpToRoot(model, parent, forStatus);
  });
}

// Connected, not excluded by `selector`, not disabled, and shown up to the root.
export function isVisible(model: Model, element: Element, selector: string): boolean {
  return remembered(cacheFor(model, selector), element, () =>
    element.isConnected &&
    !isExcluded(model, element, selector) &&
    !element.matches(":disabled") &&
    element.getAttribute("aria-disabled") !== "true" &&
    shownUpToRoot(model, element, false));
}

// For status text: connected, not status-excluded, and shown up to the root.
export function isStatusVisible(model: Model, element: Element): boolean {
  return remembered(cacheFor(model, "\u0000status"), element, () =>
    element.isConnected && !isExcluded(model, element, STATUS_EXCLUDED) && shownUpToRoot(model, element, true));
}

export function firstMatches(scope: ParentNode, selector: string, limit: number): Element[] {
  const found = scope.querySelectorAll(selector);
  const taken: Element[] = [];
  for (let i = 0; i < found.length && i < limit; ++i) taken.push(found[i]!);
  return taken;
}

// The first 384 matches under the root, then only the visible ones.
export function candidates(model: Model, selector: string): Element[] {
  return firstMatches(model.root, selector, MAX_CANDIDATES).filter((element) =>
    isVisible(model, element, CONTROL_EXCLUDED),
  );
}

export function label(element: Element, withPlaceholder = true): string {
  const sources = [element.getAttribute("aria-label"), element.getAttribute("title")];
  if (withPlaceholder) sources.push(element.getAttribute("placeholder"));
  sources.push(element.textContent);
  for (const source of sources) {
    if (source === null) continue;
    const text = normalise(source.slice(0, MAX_RAW_LABEL));
    if (text !== "") return text.slice(0, MAX_LABEL);
  }
  return "";
}

export function isLink(element: Element): element is HTMLAnchorElement {
  return element.tagName === "A";
}

// Anything but a link; a link only when it stays in this tab on one of the provider's meeting hosts.
export function isSafeActionTarget(model: Model, element: Element): boolean {
  if (!isLink(element)) return true;
  if (element.hasAttribute("download")) return false;
  const target = element.getAttribute("target") ?? "";
  if (target !== "" && target !== "_self") return false;
  const href = element.getAttribute("href");
  if (href === null) return true;
  let url: URL;
  try {
    url = new URL(href, document.baseURI);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.href.includes("#")) return false;
  return meetingProvider(url.host, model.hosts) === model.provider;
}

const NAME_FIELD_LABELS = ["name", "your name", "type your name", "enter your name", "display name", "表示名", "名前",
  "名前を入力"];

export function nameField(found: Element[]): HTMLInputElement | null {
  for (const element of found) {
    if (element.tagName === "INPUT" && NAME_FIELD_LABELS.includes(label(element))) return element as HTMLInputElement;
  }
  return null;
}

export function identityConfirmed(model: Model): boolean {
  const selector = '[data-vornai-bot-identity="confirmed"],[data-self-name],[data-tid="prejoin-display-name"]';
  for (const element of firstMatches(model.root, selector, MAX_IDENTITY_ELEMENTS)) {
    if (!isVisible(model, element, BASE_EXCLUDED)) continue;
    const text = label(element);
    if (text === BOT_IDENTITY_LABEL) return true;
    if (text === CONTRACT_IDENTITY_LABEL && element.getAttribute("data-vornai-bot-identity") === "confirmed")
      return true;
  }
  return false;
}

export function botIdentity(model: Model, field: HTMLInputElement | null): boolean {
  return (field !== null && field.value === BOT_NAME) || identityConfirmed(model);
}

export function labelIn(element: Element, names: readonly string[], withPlaceholder = true): boolean {
  return names.includes(label(element, withPlaceholder));
}

export interface Target {
  x: number;
  y: number;
}

// The centre of a control a native click would reach: a finite rectangle of at least one pixel each way whose
// centre hits the element or something inside it (not an overlay, not off-screen).
export function clickTarget(element: Element): Target | null {
  const rect = element.getBoundingClientRect();
  if (![rect.left, rect.top, rect.width, rect.height].every(Number.isFinite)) return null;
  if (rect.width < 1 || rect.height < 1) return null;
  const x = rect.left + rect.width / 2;
  const y = rect.top + rect.height / 2;
  const hit = document.elementFromPoint(x, y);
  if (hit === null || (hit !== element && !element.contains(hit))) return null;
  return { x, y };
}

// Chromium drops native input sent to a document that has not painted yet: on a busy machine a page that the probe
// already saw loaded paints some hundred milliseconds later, and a press sent meanwhile never reaches it. The
// acting scripts therefore act once the page has painted; a page that cannot paint (hidden) or never does (blank)
// is acted on at once or after PAINT_WAIT_MS, well inside the worker's limit for one DevTools call.
export const PAINT_WAIT_MS = 3000;

export function oncePainted<T>(act: () => T): T | Promise<T> {
  if (!inputMode() || document.visibilityState === "hidden" || performance.getEntriesByType("paint").length > 0)
    return act();
  return new Promise((resolve, reject) => {
    const observer = new PerformanceObserver(() => done());
    const timer = setTimeout(done, PAINT_WAIT_MS);
    // A throw from a callback would reach no caller and leave the promise unsettled until the DevTools call's
    // limit: it settles the promise as the same throw from a script that acted at once would.
    function done(): void {
      observer.disconnect();
      clearTimeout(timer);
      try {
        resolve(act());
      } catch (error) {
        reject(error);
      }
    }
    observer.observe({ type: "paint", buffered: true });
  });
}

export function click(element: Element): void {
  (element as HTMLElement).click();
}
