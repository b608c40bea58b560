// Test knobs: argv and environment are fixed by the host, so tests steer the stand-in with a JSON file beside its
// executable. No file means a well-behaved local core; every knob is off unless the file sets it.
import { readFileSync } from "node:fs";
import { FIXTURE_SETS } from "../fixtures/sets.js";
import { parseFaultRules, type FaultRule } from "./faults.js";

export const KNOBS_FILE = "local-core-knobs.json";

export interface Knobs {
  lenient: boolean; // accept any arguments and environment
  start_delay_ms: number;
  order: "token_first" | "listener_first";
  token_delay_ms: number;
  listener_delay_ms: number;
  starting_ms: number; // how long health answers 503 "starting" once listening
  starting_content_type: string;
  health_content_type: string;
  token: string | null; // a fixed (possibly invalid) token instead of a random one
  token_trailer: string; // written after the token: "", "\n" or "\r\n"
  rewrite_token_after_ms: number | null; // a new token replaces the file after this long
  rewrite_token_on_health: boolean; // a new token replaces the file once a healthy answer has gone out
  workspace_id: string | null; // health's workspace id; null gives the workspace data's own
  exit_after_ms: number | null;
  exit_code: number;
  exit_leaving_child: boolean; // exit 0 at once, leaving a second process that serves
  never_listen: boolean;
  control: boolean; // serve the test control endpoints under /__control/
  state_file: string | null; // JSON object of fixture entries, relative to the launcher's folder
  recording_lock: string | null; // a recording session folder under cache/capture whose lock file is held
  cache_control: string; // the Cache-Control header of every reply; "" sends none, so caches may keep the reply
  fixture: string; // the data set the workspace starts from: a name of fixtures/sets.ts ("demo", "empty", ...)
  persist_state: boolean; // keep the workspace data beside the launcher across restarts
  page_driver: string | null; // a script beside the launcher that "/" adds to the page as one more module
  audio_platform: string; // the capture platform the device list reports: "linux" or "windows"
  recording_stop_reads: number; // status reads after a stop before the recording turns inactive
  final_reads: number; // receipt reads until a FINAL job completes
  import_limit_bytes: number; // an imported file above this size is refused with 413
  // Fault rules in force from the start, as the control endpoint sets them: a test of the real program holds an
  // answer without a race against the page that sends the request.
  faults: FaultRule[];
  // Another port than the contract's, so that a test can run a second local core beside the first (another PC's,
  // in the history transfer); only with lenient, since the host always passes 8765.
  listen_port: number;
}

export const DEFAULT_KNOBS: Knobs = {
  lenient: false,
  start_delay_ms: 0,
  order: "token_first",
  token_delay_ms: 0,
  listener_delay_ms: 0,
  starting_ms: 0,
  starting_content_type: "application/json",
  health_content_type: "application/json",
  token: null,
  token_trailer: "",
  rewrite_token_after_ms: null,
  rewrite_token_on_health: false,
  workspace_id: null,
  exit_after_ms: null,
  exit_code: 1,
  exit_leaving_child: false,
  never_listen: false,
  control: false,
  state_file: null,
  recording_lock: null,
  cache_control: "no-store",
  fixture: "empty",
  persist_state: false,
  page_driver: null,
  audio_platform: "linux",
  recording_stop_reads: 0,
  final_reads: 3,
  import_limit_bytes: 2_147_483_648,
  faults: [],
  listen_port: 8765,
};

function sameType(value: unknown, model: unknown): boolean {
  if (model === null) return value === null || typeof value === "number" || typeof value === "string";
  return typeof value === typeof model;
}

// A knob file that cannot be read or names an unknown knob is an error, so a test's typo never passes unseen.
export function parseKnobs(text: string): Knobs {
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("knobs must be an object");
  const knobs: Record<string, unknown> = { ...DEFAULT_KNOBS };
  for (const [name, value] of Object.entries(parsed)) {
    if (!(name in DEFAULT_KNOBS)) throw new Error(`unknown knob ${name}`);
    if (!sameType(value, (DEFAULT_KNOBS as unknown as Record<string, unknown>)[name]))
      throw new Error(`knob ${name} has the wrong type`);
    knobs[name] = value;
  }
  if (knobs.order !== "token_first" && knobs.order !== "listener_first") throw new Error("knob order is invalid");
  for (const name of ["state_file", "recording_lock", "workspace_id", "page_driver"])
    if (knobs[name] !== null && typeof knobs[name] !== "string") throw new Error(`knob ${name} has the wrong type`);
  if (!Object.hasOwn(FIXTURE_SETS, knobs.fixture as string)) throw new Error(`knob fixture must be one of ${Object.keys(FIXTURE_SETS).join(", ")}`);
  if (!["linux", "windows"].includes(knobs.audio_platform as string)) throw new Error("knob audio_platform must be \"linux\" or \"windows\"");
  for (const name of ["recording_stop_reads", "final_reads", "import_limit_bytes"])
    if (!Number.isSafeInteger(knobs[name]) || (knobs[name] as number) < 0) throw new Error(`knob ${name} must be a count`);
  const faults = parseFaultRules(knobs.faults);
  if (typeof faults === "string") throw new Error(`knob faults: ${faults}`);
  const port = knobs.listen_port as number;
  if (!Number.isSafeInteger(port) || port < 1 || port > 65_535) throw new Error("knob listen_port must be a port number");
  if (port !== 8765 && !knobs.lenient) throw new Error("knob listen_port needs lenient");
  const driver = knobs.page_driver;
  if (typeof driver === "string" && !/^[A-Za-z0-9_-][A-Za-z0-9._-]*\.m?js$/.test(driver))
    throw new Error("knob page_driver must name one script file beside the launcher");
  // One folder name, so the lock file cannot land outside cache/capture.
  const session = knobs.recording_lock;
  if (typeof session === "string" && (!/^[A-Za-z0-9._-]+$/.test(session) || session === "." || session === ".."))
    throw new Error("knob recording_lock must name one session folder");
  return knobs as unknown as Knobs;
}

export function loadKnobs(path: string): Knobs {
  let text: string;
  try {
    text = readFileSync(path, "utf8");
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return { ...DEFAULT_KNOBS };
    throw error;
  }
  return parseKnobs(text);
}
