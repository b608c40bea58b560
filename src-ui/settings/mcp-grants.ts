// The read-only grants that outside AI tools use, as the page may hold them: never a secret. A grant or a
// connection that carries a key "secret" refuses the whole answer, so a local core fault cannot put a key on the
// screen or into a configuration file.
import { hasKey, isRecord } from "../foundation";

export const MCP_SCOPES = [
  { id: "notes", label: "ノート・議事録", description: "会議タイトルと生成済み議事録の検索" },
  { id: "transcripts", label: "文字起こし", description: "確定文字起こしの読み取り" },
  { id: "evidence", label: "根拠区間", description: "発言の根拠区間の横断検索" },
] as const;
export type McpScope = (typeof MCP_SCOPES)[number]["id"];

export type McpConnection = { command: string; args: string[] };
export type McpGrant = {
  grant_id: string;
  client_name: string;
  scopes: McpScope[];
  rate_limit_per_minute: number;
  page_size_limit: number;
  created_at: string;
  expires_at: string | null;
  revoked: boolean;
  connection: McpConnection | null;
};

export const MCP_SERVER_NAME = "vornai-voice";

const isScope = (value: unknown): value is McpScope => MCP_SCOPES.some((scope) => scope.id === value);

export function readMcpConnection(value: unknown): McpConnection | null {
  if (!isRecord(value) || hasKey(value, "secret")) return null;
  const { command, args } = value;
  if (typeof command !== "string" || command.trim() === "") return null;
  if (!Array.isArray(args) || !args.every((arg) => typeof arg === "string")) return null;
  return { command, args: [...args] };
}

// A malformed connection reads as none, but a secret anywhere in it refuses the grant.
export function readMcpGrant(value: unknown): McpGrant | null {
  if (!isRecord(value) || hasKey(value, "secret") || value.secret_exposed !== false) return null;
  if (isRecord(value.connection) && hasKey(value.connection, "secret")) return null;
  const { grant_id, client_name, scopes, rate_limit_per_minute, page_size_limit, created_at, expires_at, revoked } = value;
  if (typeof grant_id !== "string" || typeof client_name !== "string" || typeof created_at !== "string") return null;
  if (!Array.isArray(scopes) || !scopes.every(isScope)) return null;
  if (typeof rate_limit_per_minute !== "number" || !Number.isFinite(rate_limit_per_minute)) return null;
  if (typeof page_size_limit !== "number" || !Number.isFinite(page_size_limit)) return null;
  if (expires_at !== null && typeof expires_at !== "string") return null;
  if (typeof revoked !== "boolean") return null;
  return {
    grant_id,
    client_name,
    scopes: [...scopes],
    rate_limit_per_minute,
    page_size_limit,
    created_at,
    expires_at,
    revoked,
    connection: hasKey(value, "connection") ? readMcpConnection(value.connection) : null,
  };
}

export function readMcpGrantList(value: unknown): McpGrant[] | null {
  if (!isRecord(value) || !Array.isArray(value.grants)) return null;
  const grants: McpGrant[] = [];
  for (const entry of value.grants) {
    const grant = readMcpGrant(entry);
    if (!grant) return null;
    grants.push(grant);
  }
  return grants;
}

export function scopeLabels(scopes: readonly McpScope[]): string {
  return MCP_SCOPES.filter((scope) => scopes.includes(scope.id))
    .map((scope) => scope.label)
    .join("・");
}

export function claudeCodeSnippet(connection: McpConnection): string {
  return JSON.stringify({ mcpServers: { [MCP_SERVER_NAME]: { command: connection.command, args: connection.args } } }, null, 2);
}

// TOML basic strings take the same escapes as JSON strings, so a Windows path's backslashes come out doubled.
export function codexSnippet(connection: McpConnection): string {
  return [
    `[mcp_servers.${MCP_SERVER_NAME}]`,
    "command = " + JSON.stringify(connection.command),
    "args = [",
    ...connection.args.map((arg) => "  " + JSON.stringify(arg) + ","),
    "]",
  ].join("\n");
}
