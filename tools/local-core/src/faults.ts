// Fault rules the tests set through the control endpoints: per method and path, an answer in place of the real
// one, a delay, a malformed answer, or the change made and the answer late or lost.
export type FaultKind = "answer" | "delay" | "html" | "empty" | "extra_member" | "commit_then_delay" | "commit_then_drop";

export interface FaultRule {
  method: string;
  path: string;
  kind: FaultKind;
  status?: number;
  body?: unknown;
  delay_ms?: number;
  times?: number; // how many requests it applies to; all while absent
}

const KINDS: readonly FaultKind[] = ["answer", "delay", "html", "empty", "extra_member", "commit_then_delay", "commit_then_drop"];

// A rule list that is not exactly what a test meant is refused whole.
export function parseFaultRules(value: unknown): FaultRule[] | string {
  if (!Array.isArray(value)) return "the fault rules must be a list";
  const rules: FaultRule[] = [];
  for (const [index, entry] of value.entries()) {
    if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return `rule ${index} is not an object`;
    const rule = entry as Record<string, unknown>;
    for (const key of Object.keys(rule))
      if (!["method", "path", "kind", "status", "body", "delay_ms", "times"].includes(key)) return `rule ${index} has the unknown key ${key}`;
    if (typeof rule.method !== "string" || typeof rule.path !== "string" || !rule.path.startsWith("/")) return `rule ${index} needs a method and a path`;
    if (!KINDS.includes(rule.kind as FaultKind)) return `rule ${index} has an unknown kind`;
    if (rule.kind === "answer" && !(Number.isInteger(rule.status) && (rule.status as number) >= 100 && (rule.status as number) < 600))
      return `rule ${index} answers without a status`;
    for (const key of ["delay_ms", "times"])
      if (rule[key] !== undefined && !(Number.isInteger(rule[key]) && (rule[key] as number) >= 0)) return `rule ${index} has a bad ${key}`;
    rules.push(rule as unknown as FaultRule);
  }
  return rules;
}

// The first rule for this request, counted down when it is limited.
export function takeFault(rules: FaultRule[], method: string, path: string): FaultRule | null {
  const index = rules.findIndex((rule) => rule.method === method && rule.path === path);
  if (index === -1) return null;
  const rule = rules[index] as FaultRule;
  if (rule.times !== undefined) {
    rule.times -= 1;
    if (rule.times <= 0) rules.splice(index, 1);
  }
  return rule;
}
