// The share package file: a zip of stored (uncompressed) entries whose "manifest.json" lists every other entry
// with its size and digest. Reading checks the whole file against that list, so a cut or altered file is refused
// rather than partly read.
import { createHash } from "node:crypto";

export const PACKAGE_FORMAT = "vornai-review-package";
const MANIFEST = "manifest.json";
const MAX_ENTRIES = 64;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = (CRC_TABLE[(c ^ byte) & 0xff] ?? 0) ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

export type Manifest = {
  package_format: string;
  schema_version: number;
  meeting_id: string;
  share_id: string;
  share_role: string;
  share_expires_at: string;
  bound_revision_id: string;
  scope: unknown;
  audio_included: boolean;
  included_information: string[];
  entries: Array<{ name: string; size_bytes: number; sha256: string }>;
};

export function writePackage(fields: Omit<Manifest, "package_format" | "schema_version" | "entries">, files: Record<string, Buffer>): Buffer {
  const entries = Object.entries(files).map(([name, bytes]) => ({ name, size_bytes: bytes.length, sha256: sha256(bytes) }));
  const manifest: Manifest = { package_format: PACKAGE_FORMAT, schema_version: 1, ...fields, entries };
  const all: Array<[string, Buffer]> = [[MANIFEST, Buffer.from(JSON.stringify(manifest))], ...Object.entries(files)];
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const [name, bytes] of all) {
    const nameBytes = Buffer.from(name, "utf8");
    const crc = crc32(bytes);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names in UTF-8
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(bytes.length, 18);
    local.writeUInt32LE(bytes.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(bytes.length, 20);
    central.writeUInt32LE(bytes.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, bytes);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + bytes.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(all.length, 8);
  end.writeUInt16LE(all.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The entries of a zip written as above; null for anything else (compressed, cut, overlapping, repeated names).
function readEntries(file: Buffer): Map<string, Buffer> | null {
  if (file.length < 22) return null;
  const endAt = file.length - 22;
  if (file.readUInt32LE(endAt) !== 0x06054b50) return null;
  const count = file.readUInt16LE(endAt + 10);
  const size = file.readUInt32LE(endAt + 12);
  let at = file.readUInt32LE(endAt + 16);
  if (count === 0 || count > MAX_ENTRIES || at + size !== endAt) return null;
  const entries = new Map<string, Buffer>();
  let dataEnd = 0;
  for (let index = 0; index < count; index++) {
    if (at + 46 > endAt || file.readUInt32LE(at) !== 0x02014b50) return null;
    const method = file.readUInt16LE(at + 10);
    const crc = file.readUInt32LE(at + 16);
    const length = file.readUInt32LE(at + 20);
    const stored = file.readUInt32LE(at + 24);
    const nameLength = file.readUInt16LE(at + 28);
    const extra = file.readUInt16LE(at + 30) + file.readUInt16LE(at + 32);
    const localAt = file.readUInt32LE(at + 42);
    const name = file.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    at += 46 + nameLength + extra;
    if (method !== 0 || stored !== length || entries.has(name)) return null;
    if (localAt !== dataEnd || localAt + 30 > endAt || file.readUInt32LE(localAt) !== 0x04034b50) return null;
    const start = localAt + 30 + file.readUInt16LE(localAt + 26) + file.readUInt16LE(localAt + 28);
    if (start + length > endAt - size) return null;
    const bytes = file.subarray(start, start + length);
    if (crc32(bytes) !== crc) return null;
    entries.set(name, bytes);
    dataEnd = start + length;
  }
  return dataEnd === endAt - size ? entries : null;
}

// The manifest of a whole, untouched package file; null when any entry is missing, extra or altered.
export function readPackage(file: Buffer): { manifest: Manifest; totalSize: number; manifestSha256: string } | null {
  const entries = readEntries(file);
  const manifestBytes = entries?.get(MANIFEST);
  if (!entries || !manifestBytes) return null;
  let manifest: Manifest;
  try {
    manifest = JSON.parse(manifestBytes.toString("utf8")) as Manifest;
  } catch {
    return null;
  }
  if (typeof manifest !== "object" || manifest === null || manifest.package_format !== PACKAGE_FORMAT || manifest.schema_version !== 1 || !Array.isArray(manifest.entries)) return null;
  if (manifest.entries.length !== entries.size - 1) return null;
  for (const entry of manifest.entries) {
    const bytes = entry && typeof entry.name === "string" && entry.name !== MANIFEST ? entries.get(entry.name) : undefined;
    if (!bytes || bytes.length !== entry.size_bytes || sha256(bytes) !== entry.sha256) return null;
  }
  return { manifest, totalSize: [...entries.values()].reduce((sum, bytes) => sum + bytes.length, 0), manifestSha256: sha256(manifestBytes) };
}
