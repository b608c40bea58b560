// The drawer that prepares a time-limited share in four steps: what to share, the local core's preview of it, the
// receiver's role and the expiry, and the creation bound to the previewed content.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { drawerScope, includedInformationText, scopeLabel, shareExpiry, SHARE_ROLES, type SharePreview, type ShareScope } from "./review-model";
import { ReviewConfirm } from "./review-confirm";

export type ShareRequest = { scope: ShareScope; include_audio: boolean; role: "viewer" | "reviewer"; expires_at: string; content_digest: string };

export type ShareDrawerProps = {
  meetingTitle: string;
  canIncludeAudio: boolean;
  onPreview: (scope: ShareScope, includeAudio: boolean) => Promise<SharePreview>;
  onCreate: (request: ShareRequest) => Promise<boolean>;
  onClose: () => void;
  // The moment the expiry counts from; the page's clock.
  now?: () => number;
};

const STEPS = ["対象選択", "内容確認", "役割と期限", "作成"] as const;
const EXPIRY_DAYS = [7, 14, 30, 90] as const;
const FOCUSABLE = "button, input, select, textarea, [tabindex]:not([tabindex='-1'])";

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((element) => !(element as HTMLButtonElement).disabled);
}

export function ShareDrawer({ meetingTitle, canIncludeAudio, onPreview, onCreate, onClose, now = Date.now }: ShareDrawerProps) {
  const [step, setStep] = useState(1);
  const [kind, setKind] = useState<"meeting" | "sections">("meeting");
  const [start, setStart] = useState("0");
  const [end, setEnd] = useState("0");
  const [audio, setAudio] = useState(false);
  const [askAudio, setAskAudio] = useState(false);
  const [preview, setPreview] = useState<SharePreview | null>(null);
  const [previewState, setPreviewState] = useState<"idle" | "loading" | "error">("idle");
  const [role, setRole] = useState<"viewer" | "reviewer">("viewer");
  const [days, setDays] = useState<(typeof EXPIRY_DAYS)[number]>(7);
  const [creating, setCreating] = useState(false);
  const [createFailed, setCreateFailed] = useState(false);
  const drawer = useRef<HTMLDivElement>(null);
  // A preview answer counts only for the fields it was asked for; every change of them moves this on.
  const choice = useRef(0);
  const previewing = useRef(false);
  const creatingNow = useRef(false);
  const mounted = useRef(true);
  const id = useId();
  const scope = drawerScope(kind, start, end);

  useEffect(() => {
    mounted.current = true;
    const trigger = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (drawer.current) focusables(drawer.current)[0]?.focus();
    return () => {
      mounted.current = false;
      if (trigger?.isConnected) trigger.focus();
    };
  }, []);

  const discardPreview = () => {
    choice.current += 1;
    setPreview(null);
    setPreviewState("idle");
  };

  const requestPreview = async () => {
    if (!scope || previewing.current) return;
    previewing.current = true;
    const mine = choice.current;
    setPreviewState("loading");
    try {
      const answer = await onPreview(scope, audio);
      if (!mounted.current || mine !== choice.current) return;
      setPreview(answer);
      setPreviewState("idle");
    } catch {
      if (mounted.current && mine === choice.current) setPreviewState("error");
    } finally {
      previewing.current = false;
    }
  };

  const create = async () => {
    if (!preview || creatingNow.current) return;
    creatingNow.current = true;
    setCreating(true);
    setCreateFailed(false);
    const done = await onCreate({
      scope: preview.scope,
      include_audio: preview.include_audio,
      role,
      expires_at: shareExpiry(now(), days),
      content_digest: preview.content_digest,
    }).catch(() => false);
    creatingNow.current = false;
    if (!mounted.current) return;
    setCreating(false);
    if (done) onClose();
    else setCreateFailed(true);
  };

  // The keyboard stays inside the drawer; the audio confirmation, while open, handles its own keys.
  const onKeyDown = (event: KeyboardEvent) => {
    if (askAudio || !drawer.current) return;
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key !== "Tab") return;
    const items = focusables(drawer.current);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const last = items.length - 1;
    if (event.shiftKey && at <= 0) {
      event.preventDefault();
      items[last]?.focus();
    } else if (!event.shiftKey && (at === last || at === -1)) {
      event.preventDefault();
      items[0]?.focus();
    }
  };

  const live = creating
    ? "会議データを送る準備を作成しています。"
    : previewState === "loading"
      ? "送る内容を確認しています。"
      : preview
        ? `手順${step}/4。送る内容を確認しました。準備を作成するまでファイルは保存されません。`
        : `会議データを送る準備の手順${step}/4です。`;

  return (
    <div ref={drawer} role="dialog" aria-modal="true" aria-labelledby={`${id}-title`} className="pv-share-drawer" onKeyDown={onKeyDown}>
      <header>
        <h3 id={`${id}-title`}>会議データを送る準備</h3>
        <p>{meetingTitle}</p>
        <button type="button" onClick={onClose}>
          閉じる
        </button>
      </header>
      <ol className="pv-share-steps">
        {STEPS.map((label, index) => (
          <li key={label} aria-current={index + 1 === step ? "step" : undefined}>
            {label}
          </li>
        ))}
      </ol>
      <p>公開リンクは利用できません（外部に接続しません）。</p>
      <p role="status" className="pv-visually-hidden">
        {live}
      </p>

      {step === 1 && (
        <div>
          <fieldset>
            <legend>共有する範囲</legend>
            <label>
              <input
                type="radio"
                name={`${id}-scope`}
                checked={kind === "meeting"}
                onChange={() => {
                  setKind("meeting");
                  discardPreview();
                }}
              />
              会議全体
            </label>
            <label>
              <input
                type="radio"
                name={`${id}-scope`}
                checked={kind === "sections"}
                onChange={() => {
                  setKind("sections");
                  discardPreview();
                }}
              />
              発言範囲を選択
            </label>
            {kind === "sections" &&
              (
                [
                  ["開始の発言番号", start, setStart],
                  ["終了の発言番号", end, setEnd],
                ] as const
              ).map(([label, value, set]) => (
                <label key={label}>
                  {label}
                  <input
                    type="number"
                    min={0}
                    value={value}
                    onChange={(event) => {
                      set(event.target.value);
                      discardPreview();
                    }}
                  />
                </label>
              ))}
          </fieldset>
          <label>
            <input
              type="checkbox"
              checked={audio}
              disabled={!canIncludeAudio}
              aria-describedby={`${id}-audio`}
              onChange={(event) => {
                if (event.target.checked) setAskAudio(true);
                else {
                  setAudio(false);
                  discardPreview();
                }
              }}
            />
            音声を含める
          </label>
          <p id={`${id}-audio`}>{canIncludeAudio ? "既定ではオフです。含めるには二重確認が必要です。" : "音声を含めるには再生権限が必要です。"}</p>
          {askAudio && (
            <ReviewConfirm
              title="音声を含めて共有しますか？"
              body="原音のコピーを送るファイルに含めます。期限後も相手の端末に残ります。"
              confirmLabel="音声を含める"
              onCancel={() => setAskAudio(false)}
              onConfirm={() => {
                setAskAudio(false);
                setAudio(true);
                discardPreview();
              }}
            />
          )}
          <button type="button" onClick={onClose}>
            キャンセル
          </button>
          <button
            type="button"
            disabled={scope === null}
            onClick={() => {
              setStep(2);
              if (!preview) void requestPreview();
            }}
          >
            内容を確認
          </button>
        </div>
      )}

      {step === 2 && (
        <div>
          {previewState === "loading" && <p>内容を確認しています…</p>}
          {previewState === "error" && (
            <p role="alert">
              共有内容を確認できませんでした。もう一度お試しください。{" "}
              <button type="button" onClick={() => void requestPreview()}>
                再確認
              </button>
            </p>
          )}
          {preview && (
            <dl>
              <dt>文字起こし</dt>
              <dd>共有ファイル作成時の内容</dd>
              <dt>範囲</dt>
              <dd>{scopeLabel(preview.scope)}</dd>
              <dt>内訳</dt>
              <dd>{`発言${preview.segment_count}件・コメント${preview.comment_count}件・修正案${preview.proposal_count}件`}</dd>
              <dt>音声</dt>
              <dd>{preview.include_audio ? "含まれます（明示指定）" : "含まれません（既定）"}</dd>
              <dt>含まれる情報</dt>
              <dd>{includedInformationText(preview.included_information)}</dd>
            </dl>
          )}
          <button type="button" onClick={() => setStep(1)}>
            戻る
          </button>
          <button type="button" disabled={!preview} onClick={() => setStep(3)}>
            次へ
          </button>
        </div>
      )}

      {step === 3 && (
        <div>
          <fieldset>
            <legend>相手の役割</legend>
            {(["viewer", "reviewer"] as const).map((value) => (
              <label key={value}>
                <input type="radio" name={`${id}-role`} checked={role === value} onChange={() => setRole(value)} />
                {SHARE_ROLES[value]}
              </label>
            ))}
          </fieldset>
          <fieldset>
            <legend>
              共有の期限 <span>必須</span>
            </legend>
            {EXPIRY_DAYS.map((value) => (
              <label key={value}>
                <input type="radio" name={`${id}-expiry`} checked={days === value} onChange={() => setDays(value)} />
                {`${value}日後`}
              </label>
            ))}
          </fieldset>
          <button type="button" onClick={() => setStep(2)}>
            戻る
          </button>
          <button type="button" onClick={() => setStep(4)}>
            次へ
          </button>
        </div>
      )}

      {step === 4 && preview && (
        <div>
          <dl>
            <dt>役割</dt>
            <dd>{SHARE_ROLES[role]}</dd>
            <dt>期限</dt>
            <dd>{`${days}日後`}</dd>
            <dt>範囲</dt>
            <dd>{scopeLabel(preview.scope)}</dd>
            <dt>音声</dt>
            <dd>{preview.include_audio ? "含まれます" : "含まれません"}</dd>
          </dl>
          {createFailed && <p role="alert">送る準備を作成できませんでした。内容確認からやり直してください。</p>}
          <button type="button" disabled={creating} onClick={() => setStep(3)}>
            戻る
          </button>
          <button type="button" disabled={creating} onClick={() => void create()}>
            {creating ? "作成中…" : "送る準備を作成"}
          </button>
        </div>
      )}
    </div>
  );
}
