// The schedule page: recording candidates from a local ".ics", each of which can only prepare the record page.
import { useRef } from "react";
import { formatCandidateStart } from "./calendar-checks";
import type { CalendarWorkspace } from "./calendar-workspace";

const SHOWN_CANDIDATES = 50;

export function SchedulePage({ calendar }: { calendar: CalendarWorkspace }) {
  const input = useRef<HTMLInputElement>(null);
  const { busy } = calendar;
  return (
    <section className="pv-page pv-schedule-page" aria-labelledby="schedule-title">
      <header className="pv-page-header">
        <h1 id="schedule-title">スケジュール</h1>
        <p>予定は録音準備の候補表示にだけ使います。自動録音はしません。</p>
      </header>
      <div className="pv-card" data-card="calendar-candidates">
        <h2>録音候補</h2>
        <p>ローカルの .ics ファイルだけをこの端末で読み込みます。</p>
        <input
          ref={input}
          id="calendar-file"
          type="file"
          accept=".ics,text/calendar"
          hidden
          onChange={(event) => {
            const file = event.target.files?.[0];
            const field = event.target;
            if (!file) return;
            // Emptied at once, so the same file can be chosen again after a refusal or a change to it.
            void calendar.importCalendarFile(file).finally(() => (field.value = ""));
          }}
        />
        <button type="button" disabled={busy} onClick={() => input.current?.click()}>
          予定ファイルを読み込む
        </button>
        {calendar.error !== "" && (
          <p className="pv-message error" role="alert">
            {calendar.error}
          </p>
        )}
        {calendar.candidates.length === 0 ? (
          <p className="pv-empty">録音候補はありません。予定ファイルを読み込むと、ここに表示します。</p>
        ) : (
          <ul className="pv-calendar-candidates">
            {calendar.candidates.slice(0, SHOWN_CANDIDATES).map((candidate) => {
              const enabled = candidate.state === "pending" && !busy;
              return (
                <li key={candidate.candidate_id} data-candidate={candidate.candidate_id} data-state={candidate.state}>
                  <time dateTime={candidate.starts_at}>{formatCandidateStart(candidate.starts_at)}</time>
                  <strong>{candidate.title}</strong>
                  <span>{candidate.source_name}</span>
                  <span>{candidate.detection_reason === "meeting_link_detected" ? "会議リンクを検出" : "予定から検出"}</span>
                  <button type="button" className="primary" disabled={!enabled} onClick={() => void calendar.prepareCandidate(candidate)}>
                    録音準備
                  </button>
                  <button type="button" disabled={!enabled} onClick={() => void calendar.actOnCandidate(candidate, "snooze")}>
                    10分後
                  </button>
                  <button type="button" disabled={!enabled} onClick={() => void calendar.actOnCandidate(candidate, "ignore")}>
                    今回は表示しない
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        {calendar.sources.length > 0 && (
          <footer className="pv-calendar-sources">
            <h3>読込元</h3>
            <ul>
              {calendar.sources.map((source) => {
                const active = source.permission_state === "active";
                return (
                  <li key={source.source_id} data-source={source.source_id}>
                    <span>{source.display_name}</span>
                    <span>{active ? "候補表示中" : "停止中"}</span>
                    <button type="button" disabled={busy} onClick={() => void calendar.setSourcePermission(source, active ? "revoked" : "active")}>
                      {active ? "読込を停止" : "再開"}
                    </button>
                  </li>
                );
              })}
            </ul>
          </footer>
        )}
      </div>
    </section>
  );
}
