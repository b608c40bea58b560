// Small pure checks shared by the answer and record validators.

export type JsonRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isOneOf<T extends string>(value: unknown, allowed: readonly T[]): value is T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value);
}

// True when a member named "path" occurs anywhere inside the value; a value nested deeper than 64 levels counts as
// one, so a hostile answer cannot exhaust the stack.
export function hasPathMember(value: unknown, depth = 0): boolean {
  if (depth > 64) return true;
  if (Array.isArray(value)) return value.some((entry) => hasPathMember(entry, depth + 1));
  if (!isRecord(value)) return false;
  return Object.entries(value).some(([name, entry]) => name === "path" || hasPathMember(entry, depth + 1));
}

export function hasKey(record: JsonRecord, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

// Limits count characters as the user sees them, so a surrogate pair is one character and is never cut in half.
export function characterCount(text: string): number {
  return Array.from(text).length;
}

export function cutToCharacters(text: string, limit: number): string {
  const characters = Array.from(text);
  return characters.length <= limit ? text : characters.slice(0, limit).join("");
}

export function isBlank(text: string): boolean {
  return text.trim() === "";
}
