// The one store every handler answers from: the knobs, the sessions, the report and the fixture entries.
import type { Fixtures } from "./fixtures.js";
import type { Knobs } from "./knobs.js";
import type { ReportWriter } from "./report.js";
import type { Sessions } from "./session.js";

export interface Store {
  knobs: Knobs;
  sessions: Sessions;
  report: ReportWriter;
  fixtures: Fixtures;
  runtimeInstanceId: string;
  listeningSince: number;
  webFolder: string;
  // Called once a healthy answer to the token has gone out.
  afterHealthy?: () => void;
}
