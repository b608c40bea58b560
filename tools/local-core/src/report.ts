// What the stand-in saw, written beside its executable for tests to read: never the token, only its SHA-256.
import { renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const REPORT_FILE = "local-core-report.json";

export interface RequestRecord {
  method: string;
  path: string;
  status: number;
  session_header: boolean;
  cookie: boolean;
  body_keys: string[] | null; // the keys of a JSON object body, in the order sent
  at_ms: number;
}

export interface Report {
  pid: number;
  arguments: string[];
  environment: Record<string, string>;
  working_directory: string;
  // Wall-clock milliseconds of the start's milestones, for timing the host from outside.
  started_at_ms: number;
  token_written_at_ms: number | null;
  listening_at_ms: number | null;
  token_sha256: string[];
  listening: boolean;
  recording_lock: string | null; // the lock file held for the recording knob
  requests: RequestRecord[];
}

export class ReportWriter {
  readonly report: Report;
  constructor(
    private readonly folder: string,
    base: Omit<Report, "token_sha256" | "listening" | "recording_lock" | "requests" | "started_at_ms" | "token_written_at_ms" | "listening_at_ms">,
  ) {
    this.report = {
      ...base,
      started_at_ms: Date.now(),
      token_written_at_ms: null,
      listening_at_ms: null,
      token_sha256: [],
      listening: false,
      recording_lock: null,
      requests: [],
    };
  }
  save(): void {
    const path = join(this.folder, REPORT_FILE);
    const temporary = `${path}.${process.pid}.tmp`;
    writeFileSync(temporary, JSON.stringify(this.report, null, 2) + "\n");
    renameSync(temporary, path);
  }
}
