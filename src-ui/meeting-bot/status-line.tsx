// The line on every page while the bot takes part in a meeting. It follows the remembered session on its own
// poll; an unreadable record is left for the card to clean up.
import { useRef, useState } from "react";
import { desktopBridge } from "../foundation";
import { useSingleFlightPoll } from "./single-flight-poll";
import { BOT_STATUS_EVENT, SESSION_CHANGED_EVENT, SESSION_POLL_MS } from "./meeting-bot-card";
import { readRememberedSession } from "./remembered-session";
import { STATUS_LINE_LABELS } from "./session-texts";
import { readSessionSnapshot, type SessionSnapshot } from "./session-views";

export function MeetingBotStatusLine({ onDropGate }: { onDropGate?: () => void }) {
  const [shown, setShown] = useState<SessionSnapshot | null>(null);
  const dropGate = useRef(onDropGate);
  dropGate.current = onDropGate;

  // An unreadable record is left in place: the card removes it when it starts.
  useSingleFlightPoll(
    async () => {
      const remembered = readRememberedSession(false);
      if (!remembered) return null;
      const answer = await desktopBridge.invoke("get_local_meeting_bot_session", { request: { schemaVersion: 2, sessionId: remembered.sessionId } });
      const view = readSessionSnapshot(answer, remembered.sessionId);
      return view && STATUS_LINE_LABELS[view.state] ? view : null;
    },
    (found) => setShown(found),
    { periodMs: SESSION_POLL_MS, windowEvents: [BOT_STATUS_EVENT], hostEvent: SESSION_CHANGED_EVENT },
  );

  if (!shown) return null;
  const leave = async () => {
    try {
      await desktopBridge.invoke("leave_local_meeting_bot_session", { request: { schemaVersion: 2, sessionId: shown.sessionId } });
    } catch {
      // the card shows the session's state; a failed leave here has nothing to add
    }
    dropGate.current?.();
  };
  return (
    <div className="pv-meeting-bot-status-line" role="status">
      <strong>{STATUS_LINE_LABELS[shown.state]}</strong>
      <span>録音・文字起こし・外部送信・AI発話とは独立しています</span>
      <button type="button" onClick={() => void leave()}>
        Botを退出
      </button>
    </div>
  );
}
