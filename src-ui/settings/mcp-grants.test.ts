// @vitest-environment node
import { describe, expect, it } from "vitest";
import { claudeCodeSnippet, codexSnippet, readMcpGrant, readMcpGrantList, scopeLabels } from "./mcp-grants";

const GRANT = {
  grant_id: "g1",
  client_name: "Codex",
  scopes: ["notes", "evidence"],
  rate_limit_per_minute: 60,
  page_size_limit: 50,
  created_at: "2026-12-16T00:00:00Z",
  expires_at: null,
  revoked: false,
  secret_exposed: false,
  connection: { command: "C:\\Program Files\\VornAI\\vornai-local-core.exe", args: ["mcp-serve", "--capability-file"] },
};

describe("grant checks", () => {
  it.each([
    ["a complete grant", GRANT, true],
    ["a key secret on the grant", { ...GRANT, secret: "s" }, false],
    ["a key secret in the connection", { ...GRANT, connection: { ...GRANT.connection, secret: "s" } }, false],
    ["secret_exposed true", { ...GRANT, secret_exposed: true }, false],
    ["secret_exposed missing", { ...GRANT, secret_exposed: undefined }, false],
    ["an unknown scope", { ...GRANT, scopes: ["audio"] }, false],
    ["a text expiry", { ...GRANT, expires_at: "2027-01-01T00:00:00Z" }, true],
    ["a numeric expiry", { ...GRANT, expires_at: 5 }, false],
    ["revoked as text", { ...GRANT, revoked: "no" }, false],
    ["no connection", { ...GRANT, connection: undefined }, true],
  ])("%s", (_name, value, valid) => {
    expect(readMcpGrant(value) !== null).toBe(valid);
  });

  it.each([
    ["without args", { command: "core" }],
    ["with an empty command", { command: " ", args: [] }],
    ["with a number among the args", { command: "core", args: ["a", 1] }],
  ])("a connection %s is kept as none", (_name, connection) => {
    expect(readMcpGrant({ ...GRANT, connection })?.connection).toBeNull();
  });

  it("keeps only the command and the args of a connection", () => {
    expect(readMcpGrant({ ...GRANT, connection: { ...GRANT.connection, env: { A: "1" } } })?.connection).toEqual(GRANT.connection);
  });

  it("refuses a whole list for one grant with a secret", () => {
    expect(readMcpGrantList({ grants: [GRANT, GRANT] })).toHaveLength(2);
    expect(readMcpGrantList({ grants: [GRANT, { ...GRANT, grant_id: "g2", secret: "s" }] })).toBeNull();
    expect(readMcpGrantList({ grant: [] })).toBeNull();
  });

  it("labels the scopes in display order", () => {
    expect(scopeLabels(["evidence", "notes"])).toBe("ノート・議事録・根拠区間");
  });
});

describe("connection snippets", () => {
  const connection = { command: "C:\\VornAI\\core.exe", args: ["mcp-serve", "C:\\Users\\a\\grant \"1\".capability"] };

  it("writes the TOML lines with the values as JSON strings", () => {
    expect(codexSnippet(connection).split("\n")).toEqual([
      "[mcp_servers.vornai-voice]",
      'command = "C:\\\\VornAI\\\\core.exe"',
      "args = [",
      '  "mcp-serve",',
      '  "C:\\\\Users\\\\a\\\\grant \\"1\\".capability",',
      "]",
    ]);
  });

  it("has five lines for one argument fewer", () => {
    expect(codexSnippet({ command: "core", args: ["a"] }).split("\n")).toHaveLength(5);
  });

  it("writes the .mcp.json object with two-space indentation", () => {
    const text = claudeCodeSnippet(connection);
    expect(JSON.parse(text)).toEqual({ mcpServers: { "vornai-voice": connection } });
    expect(text.split("\n")[1]).toBe('  "mcpServers": {');
  });
});
