// The input level of the last probe: 24 bars over -60..0 dBFS, a button while a measurement is still possible.
import { inputLevelReading } from "./audio-devices";

export function inputLevelText(rms: number | null, signal: string | null, probeStatus: string | null): string {
  const { db } = inputLevelReading(rms);
  if (signal === "silence" || (rms === 0 && probeStatus === "silence")) return "無音";
  if (signal === "very_low" && db !== null) return `${Math.round(db)} dBFS（非常に小さい）`;
  if (probeStatus === "permission") return "マイク許可が必要";
  if (probeStatus === "unavailable") return "計測できません";
  if (db !== null) return `${Math.round(db)} dBFS`;
  return "未測定";
}

export function InputLevelMeter(props: { rms: number | null; signal: string | null; probeStatus: string | null; canMeasure: boolean; onMeasure: () => void }) {
  const { bars } = inputLevelReading(props.rms);
  const text = inputLevelText(props.rms, props.signal, props.probeStatus);
  const meter = (
    <span className="pv-level-meter" aria-hidden="true">
      {Array.from({ length: 24 }, (_, index) => (
        <span key={index} className={index < bars ? "pv-level-bar on" : "pv-level-bar"} />
      ))}
    </span>
  );
  const measured = props.rms !== null || props.probeStatus !== null;
  if (!measured && props.canMeasure)
    return (
      <button type="button" className="pv-input-level" onClick={props.onMeasure} aria-label="クリックして入力レベルを計測">
        {meter}
        <span>{text}</span>
      </button>
    );
  return (
    <div className="pv-input-level" data-bars={bars}>
      {meter}
      <span>{text}</span>
    </div>
  );
}
