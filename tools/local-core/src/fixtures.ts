// The fixture store that the API's handlers answer from: named JSON entries in memory, optionally seeded from a state
// file that a test writes, and replaced through the control endpoints while the stand-in runs.
import { readFileSync } from "node:fs";

export class Fixtures {
  private readonly entries = new Map<string, unknown>();

  constructor(initial: Record<string, unknown> = {}) {
    for (const [name, value] of Object.entries(initial)) this.entries.set(name, value);
  }
  get(name: string): unknown {
    return this.entries.get(name);
  }
  replace(name: string, value: unknown): void {
    this.entries.set(name, value);
  }
  snapshot(): Record<string, unknown> {
    return Object.fromEntries(this.entries);
  }
}

// A state file that cannot be read or is not one JSON object stops the start: a test's broken fixture never
// turns into an empty store that answers something else.
export function loadFixtures(path: string): Fixtures {
  const parsed: unknown = JSON.parse(readFileSync(path, "utf8"));
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed))
    throw new Error("the state file must hold a JSON object of named entries");
  return new Fixtures(parsed as Record<string, unknown>);
}
