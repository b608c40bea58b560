// The one store every handler answers from: the knobs, the sessions, the report, the fixture entries and the
// workspace data.
import type { FaultRule } from "./faults.js";
import type { Fixtures } from "./fixtures.js";
import type { Knobs } from "./knobs.js";
import type { SimulatedRecording } from "./recording-sim.js";
import type { ReportWriter } from "./report.js";
import type { Sessions } from "./session.js";
import type { WorkspaceState } from "./workspace-state.js";

// A request that broke its shape, answered 400 and listed for the browser tests.
export interface Violation {
  method: string;
  path: string;
  problem: string;
}

export interface Store {
  knobs: Knobs;
  sessions: Sessions;
  report: ReportWriter;
  fixtures: Fixtures;
  // The workspace's typed collections, and what to do after a route changed them.
  state: WorkspaceState;
  changed: () => void;
  violations: Violation[];
  faults: FaultRule[];
  runtimeInstanceId: string;
  // Recordings live in memory only: a restart of the stand-in ends them, as a restart of the local core would.
  recordings: Map<string, SimulatedRecording>;
  listeningSince: number;
  webFolder: string;
  // Where imported meeting files are written, inside the data root.
  importFolder: string;
  // Called once a healthy answer to the token has gone out.
  afterHealthy?: () => void;
}
