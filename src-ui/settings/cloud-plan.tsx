// The managed cloud service's plans, or the account's current one. "ZQ" is an administrator's plan and counts
// only for that role.
import type { AccountSummary } from "./managed-cloud-status";
import { PLAN_LABELS } from "./managed-cloud-status";
import { PlanStorageStatus } from "./storage-summaries";

const PLANS = [
  { code: "PLUS", hours: 10, allowance: "月10時間" },
  { code: "PRO", hours: 30, allowance: "月30時間" },
  { code: "ZQ", hours: null, allowance: "無制限" },
] as const;

export function currentPlanOf(account: AccountSummary): AccountSummary["plan"] {
  if (!account.authenticated || !account.plan) return null;
  return account.plan === "ZQ" && account.role !== "admin" ? null : account.plan;
}

export function CloudPlanCard({ account, onOpenStorageSettings }: { account: AccountSummary; onOpenStorageSettings?: () => void }) {
  const plan = currentPlanOf(account);
  const admin = account.role === "admin";
  return (
    <section className="pv-settings-card pv-cloud-plan" aria-labelledby="pv-cloud-plan-title">
      <h2 id="pv-cloud-plan-title">VornAI Daruv AI 利用枠</h2>
      <span className="pv-settings-badge">{plan ? "現在の契約" : "プラン別"}</span>
      <p>{plan ? "ログイン中の実アカウントに適用されている利用枠です。" : "契約プランごとにサーバーで適用する月間上限です。"}</p>
      {plan ? (
        <div className="pv-cloud-plan-current">
          <span>現在のプラン</span>
          <strong>{PLAN_LABELS[plan] + "プラン"}</strong>
          {plan === "ZQ" ? (
            <>
              <span aria-hidden="true">∞</span>
              <span>無制限</span>
            </>
          ) : (
            <>
              <span>月間利用枠</span>
              <span>{plan === "PLUS" ? "10時間" : "30時間"}</span>
            </>
          )}
        </div>
      ) : (
        <ul>
          {PLANS.filter((entry) => entry.code !== "ZQ" || admin).map((entry) => (
            <li key={entry.code}>
              <strong>{PLAN_LABELS[entry.code]}</strong>
              <span>{entry.allowance}</span>
              <span>{entry.hours === null ? "管理者向け利用枠" : "VornAI Daruv AI " + entry.hours + "時間"}</span>
            </li>
          ))}
        </ul>
      )}
      <PlanStorageStatus onOpenSettings={onOpenStorageSettings} />
      <p>現在の契約、残り時間、超過停止はアカウント接続後にサーバー側の利用記録と照合します。未確認の利用枠は推測表示しません。</p>
    </section>
  );
}
