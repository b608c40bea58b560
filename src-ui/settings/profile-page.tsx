// The profile page: who uses this computer's workspace, the account's compact card, where the data lives, the
// local workspace's name and single member, what sharing is not available, and the managed cloud plans.
import { useEffect, useState, type FormEvent } from "react";
import { CloudPlanCard } from "./cloud-plan";
import { CloudStorageDestinationSettings } from "./cloud-storage-destination";
import { accountName } from "./home-model";
import { ManagedCloudAccountCard } from "./managed-cloud-account-card";
import { accountSummaryOf, PLAN_LABELS, type AccountSummary } from "./managed-cloud-status";
import { StorageLocationSummary } from "./storage-summaries";
import "./workspace-pages.css";

export type ProfileTarget = "settings" | "customization" | "help";

export type ProfilePageProps = {
  onNavigate: (target: ProfileTarget) => void;
  onOpenStorageSettings?: () => void;
  workspaceName: string;
  workspaceError: string;
  busy: boolean;
  account: AccountSummary;
  onAccountSummary: (summary: AccountSummary) => void;
  onRename: (name: string) => Promise<boolean>;
};

export type ProfileIdentity = { name: string; detail: string; role: string; status: string };

export function roleLabel(account: AccountSummary): string {
  if (account.role === "admin") return "管理者";
  if (account.role === "member") return "メンバー";
  return "権限確認中";
}

export function profileIdentity(account: AccountSummary): ProfileIdentity {
  const role = roleLabel(account);
  if (account.authenticated) {
    const email = account.email?.trim() ?? "";
    return {
      name: accountName(account) ?? "",
      detail: email !== "" ? email : "VornAI Daruvアカウント",
      role,
      status: `${account.plan ? PLAN_LABELS[account.plan] + "プラン" : "プラン確認中"} · ${role}`,
    };
  }
  const status =
    account.status === "pairing"
      ? "ログイン承認待ち"
      : account.status === "loading"
        ? "接続状態を確認中"
        : account.status === "unavailable"
          ? "接続状態を確認できません"
          : "アカウント未接続";
  return { name: "ローカルプロフィール", detail: "この端末のローカル利用者", role, status };
}

function Unavailable({ title, text }: { title: string; text: string }) {
  return (
    <div className="pv-profile-unavailable">
      <strong>{title}</strong>
      <span className="pv-badge">利用不可</span>
      <p>{text}</p>
    </div>
  );
}

function RenameForm({ name, busy, onRename }: { name: string; busy: boolean; onRename: (name: string) => Promise<boolean> }) {
  const [draft, setDraft] = useState(name);
  // A name that changed outside the form (a rename landed, the directory reloaded) replaces what is typed.
  useEffect(() => setDraft(name), [name]);
  const trimmed = draft.trim();
  const disabled = busy || trimmed === "" || trimmed === name;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!disabled) void onRename(trimmed);
  };
  return (
    <form className="pv-profile-rename" onSubmit={submit}>
      <label>
        表示名を編集
        <input type="text" required value={draft} onChange={(event) => setDraft(event.target.value)} />
      </label>
      <button type="submit" disabled={disabled}>
        保存
      </button>
    </form>
  );
}

export function ProfilePage(props: ProfilePageProps) {
  const { account } = props;
  const identity = profileIdentity(account);
  const signedIn = account.authenticated;
  const openStorage = props.onOpenStorageSettings ?? (() => props.onNavigate("settings"));

  return (
    <section className="pv-page pv-profile-page" aria-labelledby="pv-profile-title">
      <header className="pv-page-header">
        <h1 id="pv-profile-title">プロフィール</h1>
      </header>
      <div className="pv-card pv-profile-identity" data-account-status={account.status}>
        <strong className="pv-profile-name">{identity.name}</strong>
        <span>{identity.detail}</span>
        <span className="pv-badge">{identity.role}</span>
        <span className="pv-profile-status">{identity.status}</span>
        <div className="pv-profile-actions">
          <ManagedCloudAccountCard variant="profile" onStatus={(status) => props.onAccountSummary(accountSummaryOf(status))} />
          <button type="button" onClick={() => props.onNavigate("settings")}>
            設定を開く
          </button>
          <button type="button" onClick={() => props.onNavigate("customization")}>
            表示をカスタマイズ
          </button>
          <button type="button" onClick={() => props.onNavigate("help")}>
            ヘルプを見る
          </button>
        </div>
      </div>
      <aside className="pv-card pv-profile-boundary" aria-labelledby="pv-profile-boundary-title">
        <h2 id="pv-profile-boundary-title">{signedIn ? "アカウントとローカルデータ" : "ローカルプロフィール"}</h2>
        <p>
          {signedIn
            ? "ログイン情報とAI利用プランだけをアカウントから確認します。録音、ノート、辞書、設定は現在のローカルワークスペースに保存されます。"
            : "録音、ノート、辞書、設定は現在のローカルワークスペースに保存されます。ログインするとVornAI Daruv AIの利用プランを確認できます。"}
        </p>
      </aside>
      <StorageLocationSummary onOpenSettings={openStorage} />
      <section className="pv-profile-section" aria-labelledby="pv-profile-main-settings">
        <h2 id="pv-profile-main-settings">主要設定</h2>
        <p>会議データの既定の保存先と、Google Driveへの自動保存をこの画面で変更できます。</p>
        <CloudStorageDestinationSettings />
      </section>
      <section className="pv-profile-section" aria-labelledby="pv-profile-workspace">
        <h2 id="pv-profile-workspace">ワークスペース・共有</h2>
        <div className="pv-card">
          <h3>ワークスペース情報</h3>
          <strong data-workspace-name>{props.workspaceName}</strong>
          <RenameForm name={props.workspaceName} busy={props.busy} onRename={props.onRename} />
          {props.workspaceError !== "" && (
            <p className="pv-message error" role="alert">
              {props.workspaceError}
            </p>
          )}
        </div>
        <div className="pv-card">
          <h3>メンバー一覧</h3>
          <span>1人・この端末のみ</span>
          <ul className="pv-profile-members">
            <li>
              <strong>{identity.name}</strong>
              <span>{identity.detail}</span>
              <span>{signedIn ? "ログイン済み" : "アカウント未接続"}</span>
              <span>{signedIn ? identity.role : "ローカル利用者"}</span>
              <span>この端末</span>
            </li>
          </ul>
          <Unavailable
            title="メンバーを招待"
            text={signedIn ? "デスクトップ版ではメール招待・メンバー追加をまだ利用できません。" : "アカウント未接続のため、メール招待・メンバー追加は利用できません。"}
          />
        </div>
        <div className="pv-card">
          <h3>利用できる役割</h3>
          <strong>{signedIn ? identity.role : "ローカル利用者"}</strong>
          <p>この端末の録音、ノート、辞書、設定を操作できます。</p>
          <Unavailable
            title="共有ロール"
            text={signedIn ? "デスクトップ版の共有ロール管理はまだ利用できません。" : "管理者、編集者、閲覧者はアカウント接続後に確認できます。"}
          />
        </div>
        <div className="pv-card">
          <h3>共有ポリシー</h3>
          <dl className="pv-profile-policy">
            <dt>外部ユーザーの招待</dt>
            <dd>{signedIn ? "利用不可・デスクトップ版では未対応" : "利用不可・アカウント未接続"}</dd>
            <dt>公開リンクの共有</dt>
            <dd>{signedIn ? "利用不可・共有機能は未対応" : "利用不可・クラウド未接続"}</dd>
            <dt>ゲストアクセス</dt>
            <dd>利用不可・共有リンクを発行しません</dd>
          </dl>
        </div>
      </section>
      <section className="pv-profile-section" aria-labelledby="pv-profile-plan">
        <h2 id="pv-profile-plan">AI利用枠</h2>
        <CloudPlanCard account={account} onOpenStorageSettings={openStorage} />
      </section>
    </section>
  );
}
