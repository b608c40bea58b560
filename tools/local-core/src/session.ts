// The session token file and the session that the page's first health call opens.
import { createHash, randomBytes, randomUUID, timingSafeEqual } from "node:crypto";
import { closeSync, fsyncSync, openSync, renameSync, writeSync } from "node:fs";
import { join } from "node:path";

export const TOKEN_FILE = "api-session.token";
export const SESSION_HEADER = "x-vornai-session";
export const SESSION_COOKIE = "vornai_local_session";

export function newToken(): string {
  return randomBytes(32).toString("base64url"); // 43 characters of A-Z a-z 0-9 _ -
}

export function sha256(text: string): string {
  return createHash("sha256").update(text).digest("hex");
}

// Complete from the moment it exists: written to a temporary name in the same folder, then renamed.
export function writeTokenFile(cacheFolder: string, content: string): void {
  const path = join(cacheFolder, TOKEN_FILE);
  const temporary = `${path}.${process.pid}.tmp`;
  const fd = openSync(temporary, "wx", 0o600);
  try {
    writeSync(fd, content);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temporary, path);
}

export function sameSecret(given: string, expected: string): boolean {
  const a = Buffer.from(given);
  const b = Buffer.from(expected);
  // Equal lengths for timingSafeEqual; the length check itself leaks only the length.
  return a.length === b.length && timingSafeEqual(a, b);
}

// Lower-case UUID version 7: 48 bits of Unix milliseconds, version, 74 random bits with the variant.
export function uuidV7(now: number = Date.now()): string {
  const bytes = randomBytes(16);
  const ms = BigInt(now);
  for (let i = 0; i < 6; i++) bytes[i] = Number((ms >> BigInt(8 * (5 - i))) & 0xffn);
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x70;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = bytes.toString("hex");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export class Sessions {
  private readonly cookies = new Set<string>();
  constructor(private token: string) {}

  replaceToken(token: string): void {
    this.token = token;
  }
  get currentToken(): string {
    return this.token;
  }
  acceptsToken(given: string | undefined): boolean {
    return given !== undefined && sameSecret(given, this.token);
  }
  open(): string {
    const cookie = randomUUID();
    this.cookies.add(cookie);
    return cookie;
  }
  acceptsCookie(header: string | undefined): boolean {
    if (header === undefined) return false;
    for (const part of header.split(";")) {
      const [name, value] = part.trim().split("=", 2);
      if (name !== SESSION_COOKIE || value === undefined) continue;
      for (const cookie of this.cookies) if (sameSecret(value, cookie)) return true;
    }
    return false;
  }
}
