// The page probe: {variant, bits, href}, the variant in the probe's numbering (0 for a page not recognised).
import { ASK, BROWSER_JOIN, CAMERA_OFF, CONTINUE, JOIN, LEAVE, MICROPHONE_OFF, SIGN_IN } from "./controls";
import {
  BASE_EXCLUDED, botIdentity, buildModel, candidates, declaredVariantNumber, firstMatches, isExcluded,
  isSafeActionTarget, isStatusVisible, isVisible, label, type Model, nameField, normalise, type Provider,
} from "./page_model";

const MAX_HREF = 2048;
const MAX_STATUS_SURFACES = 128;
const MAX_TEXT_NODES = 8192;
const MAX_STATUS_TEXT = 120_000;
const MAX_DIALOGS = 32;
const MAX_DIALOG_TEXT = 4000;
const MAX_PROMPT_TEXT = 32_000;
const MAX_SELF_TILES = 128;
const MAX_MEDIA = 64;
const PERMISSION_WAIT_MS = 1000;

const STATUS_BASE =
  '[role="alert"],[role="status"],[role="dialog"],[aria-modal="true"],[aria-live="assertive"],[aria-live="polite"]';
const STATUS_EXTRA: Record<Provider, string> = {
  "google-meet": "[data-call-state],[data-meeting-status],[data-lobby-status]",
  zoom: '[data-vornai-status],[class*="waiting-room" i]',
  teams: '[data-vornai-status],[data-tid*="lobby" i],[data-tid*="error" i],[data-tid*="call-ended" i]',
};
const SELF_TILES: Record<Provider, string> = {
  "google-meet": '[data-is-self="true"],[data-participant-id][aria-label]',
  zoom: '[data-is-self="true"],[data-user-id][aria-label]',
  teams: '[data-is-self="true"],[data-tid="self-video-tile"]',
};

// Status-text bits and their words.
const STATUS_WORDS: ReadonlyArray<readonly [number, readonly string[]]> = [
  [9, ["waiting for the host", "waiting room", "someone will let you in", "主催者がまもなく参加を許可", "ロビーで待機", "待機室"]],
  [10, ["request to join was denied", "cannot join this meeting", "参加が拒否", "参加できません"]],
  [11, ["waiting for the host to start", "host has not started", "ホストが開始するまでお待ち"]],
  [12, ["meeting not found", "invalid meeting", "会議が見つかりません", "無効な会議"]],
  [13, ["meeting has ended", "meeting ended", "you left the meeting", "you have left the meeting", "you left the call",
        "会議は終了", "会議が終了", "会議から退出しました", "通話から退出しました"]],
  [14, ["external bots are not allowed", "bot is not allowed", "外部 bot", "外部ボット"]],
  [15, ["choose an account", "アカウントを選択"]],
  [17, ["two-step verification", "multi-factor authentication", "確認コード", "多要素認証"]],
  [18, ["captcha", "not a robot", "ロボットではありません"]],
  [25, ["reconnecting", "connection lost", "再接続", "接続が失われ"]],
  [28, ["allow microphone", "allow camera", "マイクの使用を許可", "カメラの使用を許可"]],
  [29, ["registration required", "register to join", "登録が必要"]],
  [30, ["enter passcode", "meeting passcode", "パスコード"]],
  [31, ["sign in with your work or school account", "職場または学校アカウント"]],
  [32, ["browser client is not allowed", "browser join is disabled", "join from browser is disabled",
        "joining from the browser is disabled", "disabled joining from the browser", "disabled joining on this browser",
        "joining from a browser is blocked", "use the desktop app", "ブラウザからの参加は許可されていません"]],
  [33, ["meeting is full", "meeting is at capacity", "maximum number of participants", "maximum capacity",
        "capacity reached", "reached maximum capacity", "会議の定員", "参加者数の上限"]],
  [34, ["blocked by your organization", "blocked by organization policy", "your organization does not allow",
        "your organization doesn't allow", "organization policy does not allow", "organization policy prevents",
        "組織によってブロック"]],
];
const PROMPT_WORDS: ReadonlyArray<readonly [number, readonly string[]]> = [
  [19, ["terms of service", "利用規約"]],
  [20, ["recording consent", "consent to recording", "録音への同意"]],
];

const has = (text: string, words: readonly string[]) => words.some((word) => text.includes(word));

function statusText(model: Model): string {
  const selector = `${STATUS_BASE},${STATUS_EXTRA[model.provider]}`;
  const surfaces = model.root.matches(selector) ? [model.root] : [];
  for (const surface of firstMatches(model.root, selector, MAX_STATUS_SURFACES - surfaces.length)) surfaces.push(surface);
  const pieces: string[] = [];
  let visited = 0;
  let collected = 0;
  for (const surface of surfaces) {
    const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      if (visited >= MAX_TEXT_NODES || collected >= MAX_STATUS_TEXT) break;
      ++visited;
      const parent = node.parentElement;
      if (parent === null || !isStatusVisible(model, parent)) continue;
      const text = node.nodeValue ?? "";
      pieces.push(text.slice(0, MAX_STATUS_TEXT - collected));
      collected += Math.min(text.length, MAX_STATUS_TEXT - collected);
    }
    if (visited >= MAX_TEXT_NODES || collected >= MAX_STATUS_TEXT) break;
  }
  return normalise(pieces.join(" ")).slice(0, MAX_STATUS_TEXT);
}

// At most `limit` characters of the element's text, read node by node.
function boundedText(element: Element, limit: number): string {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  let text = "";
  let visited = 0;
  for (let node = walker.nextNode(); node !== null && text.length < limit && visited < MAX_TEXT_NODES;
       node = walker.nextNode(), ++visited)
    text += node.nodeValue ?? "";
  return text.slice(0, limit);
}

function promptText(model: Model): string {
  const dialogs = firstMatches(model.root, '[role="dialog"],[aria-modal="true"]', MAX_DIALOGS).filter((dialog) =>
    isVisible(model, dialog, BASE_EXCLUDED),
  );
  return normalise(dialogs.map((dialog) => boundedText(dialog, MAX_DIALOG_TEXT)).join(" ")).slice(0, MAX_PROMPT_TEXT);
}

function selfTile(model: Model): boolean {
  return firstMatches(model.root, SELF_TILES[model.provider], MAX_SELF_TILES).some(
    (tile) =>
      isVisible(model, tile, BASE_EXCLUDED) &&
      (tile.matches('[data-is-self="true"],[data-tid="self-video-tile"]') ||
        /^(you|you \(me\)|自分|あなた)(\s|$)/.test(label(tile))),
  );
}

function mediaActive(model: Model): boolean {
  return firstMatches(model.root, '[data-vornai-media-session="active"],audio,video', MAX_MEDIA).some((element) => {
    if (isExcluded(model, element, BASE_EXCLUDED)) return false;
    if (element.getAttribute("data-vornai-media-session") === "active") return true;
    if (!(element instanceof HTMLMediaElement)) return false;
    const source = element.srcObject;
    if (source instanceof MediaStream && source.active) return true;
    return element.readyState >= 2 && !element.paused;
  });
}

// Every query leaves a PermissionStatus that the browser keeps listening, and alive, until the document goes: a
// probe every 800 ms grew the renderer through the whole meeting. The named world is the same one for the whole
// document, so one status per permission is kept on its own global, which the page cannot reach, and read live.
const HELD_STATUSES = "__vornaiPermissionStatuses";

async function denied(name: string): Promise<boolean> {
  try {
    const world = globalThis as typeof globalThis & { [HELD_STATUSES]?: Record<string, PermissionStatus> };
    const held = (world[HELD_STATUSES] ??= {});
    let status: PermissionStatus | null = held[name] ?? null;
    if (!status) {
      const query = navigator.permissions.query({ name: name as PermissionName });
      const timeout = new Promise<null>((resolve) => setTimeout(() => resolve(null), PERMISSION_WAIT_MS));
      status = await Promise.race([query, timeout]);
      if (status) held[name] = status;
    }
    return status !== null && status.state === "denied";
  } catch {
    return false;
  }
}

function unrecognised(href: string) {
  return { variant: 0, bits: 0, href };
}

export async function probe(): Promise<{ variant: number; bits: number; href: string }> {
  const href = location.href.slice(0, MAX_HREF);
  const model = buildModel(true);
  if (!model) return unrecognised(href);
  const declared = declaredVariantNumber(model);
  if (declared === -1) return unrecognised(href);

  const found = candidates(model, 'button,[role="button"],input,a');
  const control = (names: readonly string[]) =>
    found.some((element) => isSafeActionTarget(model, element) && names.includes(label(element)));
  const provider = model.provider;
  const field = nameField(found);
  const join = control(JOIN[provider]);
  const ask = control(ASK[provider]);
  const browserJoin = control(BROWSER_JOIN[provider]);
  const continueHere = control(CONTINUE[provider]);
  const leave = control(LEAVE[provider]);
  const preJoin = field !== null || join || ask || browserJoin || continueHere;
  const status = statusText(model);
  const prompt = promptText(model);
  const tile = selfTile(model);

  const recognised =
    model.signIn !== null || declared !== null || preJoin || leave || tile ||
    STATUS_WORDS.some(([, words]) => has(status, words)) || has(status, SIGN_IN) ||
    PROMPT_WORDS.some(([, words]) => has(prompt, words));
  if (!recognised) return unrecognised(href);

  const variant =
    model.signIn?.variant ?? declared ?? (provider === "google-meet" ? (field ? 1 : 2) : provider === "zoom" ? 3 : 4);
  const [microphoneDenied, cameraDenied] = await Promise.all([denied("microphone"), denied("camera")]);

  const set = new Set<number>();
  const mark = (bit: number, on: boolean) => on && set.add(bit);
  mark(0, document.readyState === "interactive" || document.readyState === "complete");
  mark(1, preJoin);
  mark(2, cameraDenied || control(CAMERA_OFF[provider]));
  mark(3, microphoneDenied || control(MICROPHONE_OFF[provider]));
  mark(4, botIdentity(model, field));
  mark(5, join);
  mark(6, ask);
  mark(7, browserJoin);
  mark(8, continueHere);
  for (const [bit, words] of STATUS_WORDS) mark(bit, has(status, words));
  mark(16, model.signIn !== null || control(SIGN_IN));
  for (const [bit, words] of PROMPT_WORDS) mark(bit, has(prompt, words));
  mark(21, !preJoin);
  mark(22, leave);
  mark(23, mediaActive(model));
  mark(24, tile);
  mark(25, !navigator.onLine || has(status, STATUS_WORDS.find(([bit]) => bit === 25)![1]));
  mark(26, leave);
  mark(27, (document.visibilityState as string) === "unloaded");
  mark(35, field !== null);
  let bits = 0;
  for (const bit of set) bits += 2 ** bit;
  return { variant, bits, href };
}

export default probe();
