// The card that issues read-only grants to outside AI tools and shows the connection snippets for their
// configuration files. One operation at a time; answers that arrive after the card is gone are dropped.
import { useEffect, useState } from "react";
import { LocalResponseParseError, localErrorMessage, MessageBanner } from "../foundation";
import { useCardOperation } from "./card-operation";
import { cardRequest } from "./card-request";
import { claudeCodeSnippet, codexSnippet, MCP_SCOPES, readMcpGrant, readMcpGrantList, scopeLabels, type McpGrant, type McpScope } from "./mcp-grants";

const GRANTS_PATH = "/api/v1/mcp/grants";
const PARSE_FAILURE = "mcp_grant_request_failed";
const NAME_LIMIT = 120;

export const MCP_TEXTS = {
  listFailed: "連携の一覧を取得できませんでした。",
  loading: "連携を確認しています…",
  empty: "発行済みの連携はまだありません。上のフォームから作成できます。",
  created: "連携を作成しました。下の接続設定をお使いのAIツールへ貼り付けてください。",
  createFailed: "連携を作成できませんでした。",
  stopped: "連携を停止しました。この接続設定は使えなくなります。",
  stopFailed: "連携を停止できませんでした。",
  copied: "接続設定をコピーしました。",
  copyFailed: "コピーできませんでした。表示内容を選択して手動でコピーしてください。",
  afterPaste: "貼り付けて保存した後、AIツールを再起動（または設定を再読込）すると「vornai-voice」のツールが使えます。VornAI Daruv本体を起動したままにしてください。",
} as const;

function Snippet({ title, text, onCopy }: { title: string; text: string; onCopy: (text: string) => void }) {
  return (
    <figure className="pv-mcp-snippet">
      <figcaption>
        <span>{title}</span>
        <button type="button" aria-label={`${title}をコピー`} onClick={() => onCopy(text)}>
          コピー
        </button>
      </figcaption>
      <pre tabIndex={0} aria-label={title}>
        {text}
      </pre>
    </figure>
  );
}

export function McpGrantsCard() {
  const [grants, setGrants] = useState<McpGrant[] | null>(null);
  const [name, setName] = useState("");
  const [scopes, setScopes] = useState<McpScope[]>(MCP_SCOPES.map((scope) => scope.id));
  const [openId, setOpenId] = useState<string | null>(null);
  const { running, notice, error, setNotice, setError, mounted, operate: runStep } = useCardOperation();

  useEffect(() => {
    cardRequest(GRANTS_PATH, PARSE_FAILURE)
      .then((answer) => {
        const list = readMcpGrantList(answer);
        if (!list) throw new LocalResponseParseError("invalid_mcp_grant_list");
        if (mounted.current) setGrants(list);
      })
      .catch((failure: unknown) => {
        if (!mounted.current) return;
        setGrants([]);
        setError(localErrorMessage(failure, MCP_TEXTS.listFailed));
      });
  }, [mounted, setError]);

  // An operation's failure shows the local core's text or the step's own.
  const operate = (step: () => Promise<(() => void) | null>, fallback: string) =>
    runStep(async () => {
      try {
        const apply = await step();
        if (mounted.current) apply?.();
      } catch (failure) {
        if (mounted.current) setError(localErrorMessage(failure, fallback));
      }
    });

  const create = () => {
    const clientName = name.trim();
    if (clientName === "" || scopes.length === 0) return;
    return operate(async () => {
      const grant = readMcpGrant(await cardRequest(GRANTS_PATH, PARSE_FAILURE, { method: "POST", body: { client_name: clientName, scopes } }));
      if (!grant) throw new LocalResponseParseError("invalid_mcp_grant");
      return () => {
        setGrants((list) => [grant, ...(list ?? []).filter((entry) => entry.grant_id !== grant.grant_id)]);
        setOpenId(grant.grant_id);
        setName("");
        setNotice(MCP_TEXTS.created);
      };
    }, MCP_TEXTS.createFailed);
  };

  const stop = (grant: McpGrant) =>
    operate(async () => {
      await cardRequest(`${GRANTS_PATH}/${encodeURIComponent(grant.grant_id)}/revoke`, PARSE_FAILURE, { method: "POST", readAnswer: false });
      return () => {
        setGrants((list) => (list ?? []).map((entry) => (entry.grant_id === grant.grant_id ? { ...entry, revoked: true, connection: null } : entry)));
        setOpenId((open) => (open === grant.grant_id ? null : open));
        setNotice(MCP_TEXTS.stopped);
      };
    }, MCP_TEXTS.stopFailed);

  const copy = async (text: string) => {
    setNotice("");
    setError("");
    try {
      if (!navigator.clipboard) throw new Error("no clipboard");
      await navigator.clipboard.writeText(text);
      if (mounted.current) setNotice(MCP_TEXTS.copied);
    } catch {
      if (mounted.current) setError(MCP_TEXTS.copyFailed);
    }
  };

  const toggleScope = (scope: McpScope, on: boolean) =>
    // Kept in the order they were ticked, which is the order the local core receives them in.
    setScopes((list) => (on ? [...list.filter((entry) => entry !== scope), scope] : list.filter((entry) => entry !== scope)));

  return (
    <section className="pv-settings-card pv-mcp-card" aria-labelledby="pv-mcp-title">
      <h2 id="pv-mcp-title">外部AI連携（MCP）</h2>
      <p className="pv-settings-note">CodexやClaude Codeから、保存済みの会議データへ読み取り専用で質問できるようにします。</p>
      <p className="pv-settings-note">
        接続は読み取り専用・この端末内だけで完結します。音声ファイルやローカルパスは渡さず、
        連携の鍵がこの画面やAIツール側に表示されることはありません（接続設定に含まれるのは、この端末のWindowsユーザーだけが使える保護ファイルの場所です）。
      </p>
      <MessageBanner error={error} notice={notice} />
      <form
        className="pv-mcp-form"
        onSubmit={(event) => {
          event.preventDefault();
          void create();
        }}
      >
        <label>
          <span>連携の名前（どのAIツールか分かる名前）</span>
          <input type="text" value={name} maxLength={NAME_LIMIT} placeholder="例：Codex / Claude Code" onChange={(event) => setName(event.target.value)} />
        </label>
        <fieldset>
          <legend>読み取りを許可する範囲</legend>
          {MCP_SCOPES.map((scope) => (
            <label key={scope.id}>
              <input type="checkbox" checked={scopes.includes(scope.id)} onChange={(event) => toggleScope(scope.id, event.target.checked)} />
              <span>{scope.label}</span>
              <small>{scope.description}</small>
            </label>
          ))}
        </fieldset>
        <button type="submit" disabled={running || name.trim() === "" || scopes.length === 0}>
          連携を作成
        </button>
      </form>
      {grants === null ? (
        <p role="status">{MCP_TEXTS.loading}</p>
      ) : grants.length === 0 ? (
        <p>{MCP_TEXTS.empty}</p>
      ) : (
        <ul className="pv-mcp-grants" aria-label="発行済みの連携">
          {grants.map((grant) => {
            const connection = grant.revoked ? null : grant.connection;
            const open = connection !== null && openId === grant.grant_id;
            return (
              <li key={grant.grant_id} data-grant-id={grant.grant_id}>
                <div className="pv-mcp-grant-head">
                  <strong>{grant.client_name}</strong>
                  <span>{scopeLabels(grant.scopes)}</span>
                  <span className="pv-settings-badge">{grant.revoked ? "停止済み" : "有効"}</span>
                </div>
                {connection && (
                  <div className="pv-mcp-grant-actions">
                    <button type="button" aria-expanded={open} onClick={() => setOpenId(open ? null : grant.grant_id)}>
                      {"接続設定を" + (open ? "隠す" : "表示")}
                    </button>
                    <button type="button" disabled={running} onClick={() => void stop(grant)}>
                      連携を停止
                    </button>
                  </div>
                )}
                {connection && open && (
                  <div className="pv-mcp-snippets">
                    <Snippet title="Claude Code（.mcp.json）" text={claudeCodeSnippet(connection)} onCopy={(text) => void copy(text)} />
                    <Snippet title="Codex（config.toml）" text={codexSnippet(connection)} onCopy={(text) => void copy(text)} />
                    <p className="pv-settings-note">{MCP_TEXTS.afterPaste}</p>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
