// The inbox of external action drafts at the top of the to-do tab: look at a draft, edit its destination, discard
// it, approve exactly the shown version once, or revoke that approval. Nothing here sends anything out.
import { useEffect, useRef, useState } from "react";
import { readLocalJson } from "../foundation";
import { checkApproval, checkDraft, checkDraftList, connectedProvider, DRAFT_STATUSES, isSafeObject, type ExternalActionDraft } from "./external-actions-model";

export async function externalActionRequest(path: string, body?: unknown, method = body === undefined ? "GET" : "POST"): Promise<unknown> {
  const response = await fetch(path, {
    method,
    credentials: "same-origin",
    cache: "no-store",
    ...(body === undefined ? {} : { headers: { "content-type": "application/json" }, body: JSON.stringify(body) }),
  });
  return readLocalJson(response, "external_action_draft_request_failed");
}

const DRAFTS = "/api/v1/external-actions/drafts";
const draftPath = (id: string) => `${DRAFTS}/${encodeURIComponent(id)}`;
const FAILED = "外部送信の下書きを安全に処理できませんでした。録音・原音・文字起こし・外部サービスは変更していません。";
const NOT_JSON = "宛先はJSONオブジェクトで入力してください。";
const pretty = (value: unknown) => JSON.stringify(value, null, 2);

class EditorError extends Error {}

export function ExternalActionDraftInbox() {
  const [open, setOpen] = useState(false);
  const [drafts, setDrafts] = useState<ExternalActionDraft[]>([]);
  const [selected, setSelected] = useState<ExternalActionDraft | null>(null);
  const [editor, setEditor] = useState("");
  const [confirmed, setConfirmed] = useState(false);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const generation = useRef(0);
  const selectedId = useRef<string | null>(null);
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  const show = (draft: ExternalActionDraft) => {
    setSelected(draft);
    selectedId.current = draft.draft_id;
    setEditor(pretty(draft.destination));
    setConfirmed(false);
  };
  const loadDetail = async (id: string, mine: number) => {
    const draft = checkDraft(await externalActionRequest(draftPath(id)));
    if (mine === generation.current) show(draft);
  };
  const loadList = async () => {
    const mine = ++generation.current;
    setLoading(true);
    setError("");
    try {
      const items = checkDraftList(await externalActionRequest(`${DRAFTS}?limit=100&offset=0`));
      if (mine !== generation.current) return;
      setDrafts(items);
      if (items.length === 0) {
        setSelected(null);
        selectedId.current = null;
        return;
      }
      const keep = items.find((draft) => draft.draft_id === selectedId.current) ?? items[0]!;
      await loadDetail(keep.draft_id, mine);
    } catch {
      if (mine === generation.current) setError(FAILED);
    } finally {
      if (mine === generation.current) setLoading(false);
    }
  };
  const pick = async (id: string) => {
    if (busy) return;
    const mine = ++generation.current;
    setBusy(true);
    setError("");
    try {
      await loadDetail(id, mine);
    } catch {
      if (mine === generation.current) setError(FAILED);
    } finally {
      if (mine === generation.current) setBusy(false);
    }
  };
  const act = async (run: (draft: ExternalActionDraft, mine: number) => Promise<void>) => {
    if (busy || !selected) return;
    const mine = ++generation.current;
    setBusy(true);
    setError("");
    try {
      await run(selected, mine);
      if (mine !== generation.current) return;
      setBusy(false);
      await loadList();
    } catch (failure) {
      if (mine === generation.current) setError(failure instanceof EditorError ? NOT_JSON : FAILED);
    } finally {
      if (mine === generation.current) setBusy(false);
    }
  };
  const versions = (draft: ExternalActionDraft) => ({ expected_draft_version: draft.draft_version, expected_state_version: draft.state_version });
  const saveDestination = () =>
    act(async (draft, mine) => {
      let destination: unknown;
      try {
        destination = JSON.parse(editor);
      } catch {
        throw new EditorError();
      }
      if (!isSafeObject(destination)) throw new EditorError();
      const saved = checkDraft(await externalActionRequest(draftPath(draft.draft_id), { ...versions(draft), destination }, "PATCH"));
      if (mine === generation.current) show(saved);
    });
  const discard = () =>
    act(async (draft, mine) => {
      await externalActionRequest(`${draftPath(draft.draft_id)}/discard`, versions(draft));
      await loadDetail(draft.draft_id, mine);
    });
  const connected = selected !== null && connectedProvider(selected);
  const approve = () =>
    act(async (draft, mine) => {
      if (!confirmed || !draft.provider_status.enabled || draft.provider_revision === null || !connectedProvider(draft)) return;
      const approved = checkApproval(
        await externalActionRequest(`${draftPath(draft.draft_id)}/approve`, {
          ...versions(draft),
          expected_payload_sha256: draft.payload_sha256,
          expected_binding_sha256: draft.binding_sha256,
          provider: draft.provider,
          expected_provider_revision: draft.provider_revision,
          scopes: draft.scopes,
          confirmation: "APPROVE_EXTERNAL_ACTION",
        }),
      );
      if (mine === generation.current) show(approved);
    });
  const revoke = () =>
    act(async (draft, mine) => {
      const receipt = draft.approval_receipt;
      if (!receipt) return;
      await externalActionRequest(`/api/v1/external-actions/approvals/${encodeURIComponent(receipt.approval_id)}/revoke`, { expected_state_version: receipt.state_version });
      await loadDetail(draft.draft_id, mine);
    });

  const toggle = () => {
    if (open) {
      generation.current += 1;
      setOpen(false);
      setLoading(false);
      setBusy(false);
      return;
    }
    setOpen(true);
    void loadList();
  };
  const status = selected?.status ?? "";
  return (
    <section className="pv-card pv-external-inbox" aria-labelledby="external-inbox-title">
      <p className="pv-kicker">個別承認</p>
      <h3 id="external-inbox-title">外部送信の下書き</h3>
      <p>送信先・本文・根拠・送られない情報を確認し、完全に一致する版だけを一回承認します。</p>
      <button type="button" aria-expanded={open} onClick={toggle}>
        {open ? "閉じる" : "下書きを確認"}
      </button>
      {!open && <p>開くだけでは外部送信しません。connectorは既定で無効です。</p>}
      {open && (
        <>
          <section aria-label="外部送信の下書き一覧">
            <p>{loading ? "確認中" : `${drafts.length}件`}</p>
            <button type="button" aria-label="外部送信の下書きを再読込" disabled={loading || busy} onClick={() => void loadList()}>
              再読込
            </button>
            {!loading && drafts.length === 0 ? (
              <p>下書きはありません。接続を有効にしても、確認済みの下書き以外は送信されません。</p>
            ) : (
              <ul>
                {drafts.map((draft) => (
                  <li key={draft.draft_id}>
                    <button type="button" aria-pressed={selected?.draft_id === draft.draft_id} disabled={busy} onClick={() => void pick(draft.draft_id)}>
                      {`${draft.provider} ${DRAFT_STATUSES[draft.status]} v${draft.draft_version} · ${draft.payload_sha256.slice(0, 12)}…`}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
          {error && <p role="alert">{error}</p>}
          {selected && (
            <section aria-label="外部送信の下書き" className="pv-external-detail">
              <p>
                <span className={`pv-badge status-${status.toLowerCase()}`}>{DRAFT_STATUSES[status]}</span> <span>{selected.provider}</span>{" "}
                <span>{connected ? `接続済み revision ${selected.provider_revision}` : "connector未接続・承認不可"}</span>
              </p>
              <h4>送信する内容</h4>
              <p>送信先</p>
              <pre>{pretty(selected.preview.will_send.destination)}</pre>
              <p>本文</p>
              <pre>{pretty(selected.preview.will_send.payload)}</pre>
              <p>{`添付 ${selected.preview.will_send.attachments.length}件`}</p>
              <p>{`根拠 ${selected.preview.selected_evidence.length}件`}</p>
              <h4>送信しない情報</h4>
              <ul>
                {selected.preview.will_not_send.map((item) => (
                  <li key={item}>{item}</li>
                ))}
              </ul>
              <h4>完全一致hash</h4>
              <p>
                <code>{selected.preview.exact_payload_sha256}</code>
              </p>
              <p>
                <code>{selected.preview.exact_binding_sha256}</code>
              </p>
              {status === "DRAFT" && (
                <>
                  <h4>送信先を編集</h4>
                  <textarea aria-label="外部送信の宛先JSON" value={editor} disabled={busy} onChange={(event) => setEditor(event.target.value)} />
                  <button type="button" disabled={busy} onClick={() => void saveDestination()}>
                    宛先を保存してhashを更新
                  </button>
                </>
              )}
              {selected.approval_receipt && <p>{`承認状態: ${selected.approval_receipt.status} · 有効期限 ${new Date(selected.approval_receipt.expires_at).toLocaleString("ja-JP")}`}</p>}
              {selected.execution_receipt && <p>{`実行receipt: ${selected.execution_receipt.status} · ${selected.execution_receipt.attempt_count}回`}</p>}
              {status === "DRAFT" &&
                (connected ? (
                  <label>
                    <input type="checkbox" checked={confirmed} disabled={busy} onChange={(event) => setConfirmed(event.target.checked)} />
                    表示中の送信先・本文・根拠・hashに一致する版を一回だけ承認する
                  </label>
                ) : (
                  <p>このconnectorは未接続です。PC内のAPIキー等を探したり転用したりせず、接続が明示承認されるまで承認できません。</p>
                ))}
              <footer>
                <button type="button" disabled={busy || (status !== "DRAFT" && status !== "APPROVED")} onClick={() => void discard()}>
                  下書きを破棄
                </button>
                {selected.approval_receipt?.status === "ACTIVE" && (
                  <button type="button" disabled={busy} onClick={() => void revoke()}>
                    承認を取り消す
                  </button>
                )}
                <button type="button" disabled={busy || status !== "DRAFT" || !connected || !confirmed} onClick={() => void approve()}>
                  この版を一回承認
                </button>
                <p>この画面は承認receiptまでを扱います。production connectorが個別に受入済みになるまで実送信は有効になりません。</p>
              </footer>
            </section>
          )}
        </>
      )}
    </section>
  );
}
