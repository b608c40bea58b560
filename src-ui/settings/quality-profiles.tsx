// The managed speech pack's quality profiles as the session bootstrap validated them; without a record the three
// profiles read as not installed.
import type { ManagedSpeechQualityProfiles } from "../foundation";

const PROFILES = [
  { id: "lite", name: "軽量", description: "録音中の負荷を抑えるための構成です。" },
  { id: "standard", name: "標準", description: "文字起こし品質と処理速度の比較後に導入する候補です。" },
  { id: "maximum", name: "最大品質", description: "高負荷PC向けの実験候補です。比較テスト完了までは選択できません。" },
] as const;

type Profile = ManagedSpeechQualityProfiles["profiles"][number];

export function profileStateText(profile: Profile | undefined): string {
  if (!profile) return "未導入";
  if (profile.selected) return "検証済み・選択中";
  if (profile.availability === "ready") return "検証済み・未選択";
  if (profile.availability === "unavailable") return "要修復";
  return "未導入";
}

export function profileSizeText(profile: Profile | undefined): string {
  if (!profile || profile.live_model_bytes === null || profile.final_model_bytes === null) return "必要容量は未確定";
  return "この構成のモデル容量 約" + Math.round((profile.live_model_bytes + profile.final_model_bytes) / 1_000_000) + " MB";
}

export function benchmarkText(record: ManagedSpeechQualityProfiles | null): string {
  const benchmark = record?.benchmark;
  if (benchmark?.status === "FAIL" || benchmark?.recommendation_status === "FAIL") return "比較を完了できませんでした・品質順位は未確定です";
  if (benchmark?.status === "PASS" && benchmark.recommendation_status === "PASS") return "完了";
  if (benchmark?.status === "PASS") return "測定済み・推奨は未確定です";
  return "未実行・品質順位はまだ確定していません";
}

export function LocalAiQualityProfilesCard({ profiles }: { profiles: ManagedSpeechQualityProfiles | null }) {
  const byId = (id: string) => profiles?.profiles.find((profile) => profile.profile_id === id);
  const selected = PROFILES.find((entry) => byId(entry.id)?.selected);
  return (
    <section className="pv-settings-card" aria-labelledby="pv-quality-card-title">
      <h2 id="pv-quality-card-title">ローカルAIの文字起こし品質</h2>
      <p className="pv-settings-badge">{selected ? selected.name + "を使用中" : "選択できる構成なし"}</p>
      <ul className="pv-settings-profiles">
        {PROFILES.map((entry) => (
          <li key={entry.id}>
            <strong>{entry.name}</strong>
            <span>{entry.description}</span>
            <span>{profileStateText(byId(entry.id))}</span>
            <span>{profileSizeText(byId(entry.id))}</span>
          </li>
        ))}
      </ul>
      <p className="pv-settings-row">
        <span>品質比較テスト</span>
        <span>{benchmarkText(profiles)}</span>
      </p>
    </section>
  );
}
