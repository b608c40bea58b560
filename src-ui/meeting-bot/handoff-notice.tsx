// The frame's notice that the web application handed over a meeting; it opens the bot section to look at it.
import { watchHandoffStatus } from "./handoff";

export function MeetingHandoffNotice({ recordingActive, busy, onOpen }: { recordingActive: boolean; busy: boolean; onOpen: () => void }) {
  const status = watchHandoffStatus();
  if (!status?.pending) return null;
  return (
    <div className="pv-message notice pv-handoff-notice" role="status">
      <span>Webから会議URLを受け取りました。</span>
      <button type="button" disabled={recordingActive || busy} onClick={onOpen}>
        会議Botの設定を開く
      </button>
      {recordingActive && <span>録音を終えてから確認できます。</span>}
    </div>
  );
}
