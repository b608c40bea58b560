// The insights page: figures over a chosen period, computed in the page from the meeting list and the open note,
// shown as cards in the user's stored layout; the export writes the period's meetings as CSV.
import { useState, type ReactNode } from "react";
import { EmptyState, PageHeader } from "../foundation";
import { InsightCardLayout, InsightLayoutErrorLine, mergeHidden, mergeOrder, type InsightCard } from "./insight-card-layout";
import {
  dayTrend,
  decisionsOf,
  durationOf,
  durationText,
  insightsCsv,
  insightsCsvName,
  meetingsInPeriod,
  PERIODS,
  processingTiles,
  rangeLine,
  reviewCount,
  speakerShares,
  statusLabel,
  titleWords,
  topByDuration,
  totalsOf,
  type InsightMeeting,
  type InsightNote,
  type InsightPeriod,
} from "./insight-figures";
import { useInsightLayoutPreferences } from "./insight-layout";
import { downloadTextFile } from "./settings-file";
import type { TopicEvidence } from "./topic-trackers";
import { TopicTrackersCard, type TopicProject } from "./topic-trackers-card";

export type InsightsPageProps = {
  meetings: readonly InsightMeeting[];
  projects: readonly TopicProject[];
  note: InsightNote | null;
  onOpenMeeting: (meetingId: string) => void;
  onOpenEvidence: (item: TopicEvidence, target: "transcript" | "audio") => void;
  now?: () => Date;
};

const CARD_TEXTS: Array<[string, string, string, boolean]> = [
  ["processing-status", "選択中ノートの処理状態", "録音・LIVE・FINAL・要約を分けて確認します。", true],
  ["topic-trackers", "指定トピックの追跡", "キーワードと別名に一致した根拠区間へ移動します。", true],
  ["meeting-trend", "会議時間の推移", "保存日の直近12日分を比較します。", true],
  ["duration-top8", "会議時間 TOP 8", "選択期間で長かった会議を比較します。", true],
  ["speaker-distribution", "発言者分布", "選択中ノートの実際の発言時間を表示します。", false],
  ["title-keywords", "ノート名の頻出語 TOP 10", "保存済みノートの実際のタイトルだけから集計します。", false],
  ["decisions", "選択中ノートの決定事項", "根拠付きで保存された決定事項を表示します。", true],
  ["review-summary", "確認状況", "理由のある要確認項目から該当ノートを開きます。", false],
  ["data-boundary", "集計データの範囲", "表示していない推測指標と処理範囲を説明します。", false],
];

function Empty({ title, body }: { title: string; body: string }) {
  return (
    <div className="pv-insight-empty">
      <strong>{title}</strong>
      <p>{body}</p>
    </div>
  );
}

function Titled({ title, children }: { title: string; children: ReactNode }) {
  return (
    <>
      <h3>{title}</h3>
      {children}
    </>
  );
}

function SpeakerRing({ note }: { note: InsightNote | null }) {
  const { speakers, totalUs } = speakerShares(note);
  if (speakers.length === 0) return <Empty title="話者データがありません" body="話者付き文字起こしのあるノートを開くと、実際の発言時間を表示します。" />;
  let offset = 0;
  const arcs = speakers.slice(0, 6).map((speaker, position) => {
    const arc = { speaker, position, offset };
    offset += speaker.percent;
    return arc;
  });
  return (
    <div className="pv-speaker-ring">
      <svg viewBox="0 0 120 120" width="120" height="120" aria-hidden="true">
        {arcs.map(({ speaker, position, offset: start }) => (
          <circle
            key={speaker.name}
            className={`pv-ring-arc tone-${position % 4}`}
            cx="60"
            cy="60"
            r="42"
            fill="none"
            pathLength={100}
            strokeDasharray={`${speaker.percent} ${100 - speaker.percent}`}
            strokeDashoffset={-start}
          />
        ))}
      </svg>
      <p className="pv-speaker-ring-centre">
        <span>総発言時間</span> <strong>{durationText(totalUs)}</strong>
      </p>
      <ul>
        {speakers.map((speaker, position) => (
          <li key={speaker.name} className={`tone-${position % 4}`}>
            <span>{speaker.name}</span> <span>{Math.round(speaker.percent)}%</span> <span>{durationText(speaker.totalUs)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function InsightsPage({ meetings, projects, note, onOpenMeeting, onOpenEvidence, now = () => new Date() }: InsightsPageProps) {
  const [period, setPeriod] = useState<InsightPeriod>("all");
  const [customizing, setCustomizing] = useState(false);
  const layout = useInsightLayoutPreferences();
  const counted = meetingsInPeriod(meetings, period, now().getTime());
  const totals = totalsOf(counted);
  const { preferences } = layout;

  const exportCsv = () => downloadTextFile(insightsCsvName(now()), insightsCsv(counted), "text/csv;charset=utf-8");

  const content: Record<string, ReactNode> = {
    "processing-status": (
      <Titled title="選択中ノートの処理状態">
        <ul className="pv-processing-tiles">
          {processingTiles(note).map((tile) => (
            <li key={tile.name} className={`pv-processing-tile is-${tile.state}`} data-state={tile.state}>
              <span>{tile.name}</span>
              <strong>{tile.value}</strong>
              <small>{tile.detail}</small>
            </li>
          ))}
        </ul>
      </Titled>
    ),
    "topic-trackers": <TopicTrackersCard projects={projects} onOpenEvidence={onOpenEvidence} />,
    "meeting-trend": (
      <Titled title="会議時間の推移">
        {(() => {
          const days = dayTrend(counted);
          return days.length === 0 ? (
            <Empty title="保存日時がありません" body="日時を持つノートだけが推移に反映されます。" />
          ) : (
            <ol className="pv-insight-trend">
              {days.map((day) => (
                <li key={day.key}>
                  <span className="pv-insight-trend-bar" style={{ height: `${day.height}%` }} />
                  <span>{day.label}</span>
                  <span>{durationText(day.totalUs)}</span>
                  <span>{day.count}件</span>
                </li>
              ))}
            </ol>
          );
        })()}
      </Titled>
    ),
    "duration-top8": (
      <Titled title="会議時間 TOP 8">
        <ol className="pv-insight-top">
          {topByDuration(counted).map(({ meeting, width }) => (
            <li key={meeting.meeting_id}>
              <span>{meeting.title}</span> <span>{statusLabel(meeting.status)}</span> <span>{durationText(durationOf(meeting))}</span>
              <span className="pv-insight-top-bar" style={{ width: `${width}%` }} />
            </li>
          ))}
        </ol>
      </Titled>
    ),
    "speaker-distribution": (
      <Titled title="発言者分布">
        <SpeakerRing note={note} />
      </Titled>
    ),
    "title-keywords": (
      <Titled title="ノート名の頻出語 TOP 10">
        {(() => {
          const words = titleWords(counted);
          return words.length === 0 ? (
            <Empty title="集計できる語がありません" body="2文字以上の語を含むノート名があると表示します。" />
          ) : (
            <ol className="pv-insight-words">
              {words.map(({ word, count }) => (
                <li key={word}>
                  <span>{word}</span> <span>{count}</span>
                </li>
              ))}
            </ol>
          );
        })()}
      </Titled>
    ),
    decisions: (
      <Titled title="選択中ノートの決定事項">
        {(() => {
          const items = decisionsOf(note);
          return items.length === 0 ? (
            <Empty title="決定事項はありません" body="選択中のノートに保存された決定事項だけを表示します。" />
          ) : (
            <ul className="pv-insight-decisions">
              {items.map((item, index) => (
                <li key={index}>
                  <span>{item.text}</span> <small>{item.verified ? "検証済み" : "人による確認が必要"}</small>
                </li>
              ))}
            </ul>
          );
        })()}
      </Titled>
    ),
    "review-summary": (
      <Titled title="確認状況">
        {totals.reviewMeetings.length === 0 ? (
          <Empty title="要確認項目はありません" body="現在取得できたノート情報の範囲です。" />
        ) : (
          <>
            <p>
              <strong>{totals.reviewTotal}件の確認が必要です</strong>
            </p>
            <p>{totals.reviewMeetings.length}件のノートにあります。下の名前から開けます。</p>
            <ul>
              {totals.reviewMeetings.slice(0, 5).map((meeting) => (
                <li key={meeting.meeting_id}>
                  <button type="button" onClick={() => onOpenMeeting(meeting.meeting_id)}>
                    <span>{meeting.title}</span> <span>{statusLabel(meeting.status)}</span> <span>{reviewCount(meeting)}件</span>
                  </button>
                </li>
              ))}
            </ul>
            {totals.reviewMeetings.length > 5 && <p>{`ほか ${totals.reviewMeetings.length - 5}件`}</p>}
          </>
        )}
      </Titled>
    ),
    "data-boundary": (
      <Titled title="集計データの範囲">
        <p>この端末に保存された会議一覧と、開いているノートだけを集計しています。</p>
        <p>感情・営業評価・発言の質などの推測指標は表示していません。</p>
      </Titled>
    ),
  };

  const cards: InsightCard[] = CARD_TEXTS.filter(([id]) => id !== "topic-trackers" || preferences.topicTrackerEnabled).map(([id, label, description, wide]) => ({
    id,
    label,
    description,
    wide,
    content: content[id],
  }));
  const currentIds = new Set(cards.map((card) => card.id));

  const header = (
    <PageHeader
      title="会議インサイト"
      description="この端末に保存された会議データだけを集計します。"
      actions={
        <>
          <label className="pv-insight-period">
            集計期間
            <select value={period} onChange={(event) => setPeriod(event.target.value as InsightPeriod)}>
              {PERIODS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <button type="button" disabled={counted.length === 0} onClick={exportCsv}>
            CSVエクスポート
          </button>
          {layout.ready && (
            <button type="button" aria-pressed={customizing} onClick={() => setCustomizing((on) => !on)}>
              {customizing ? "並べ替えを完了" : "カードを並べ替え"}
            </button>
          )}
        </>
      }
    />
  );

  if (meetings.length === 0)
    return (
      <section className="pv-insights-page" aria-label="会議インサイト">
        {header}
        <EmptyState icon="chart" title="集計できる会議がありません" body="録音または音声取り込みが完了すると、実データに基づくインサイトを表示します。" />
      </section>
    );
  if (counted.length === 0)
    return (
      <section className="pv-insights-page" aria-label="会議インサイト">
        {header}
        <EmptyState
          icon="chart"
          title="この期間の会議はありません"
          body="別の集計期間を選ぶと、保存済みデータを確認できます。"
          action={
            <button type="button" onClick={() => setPeriod("all")}>
              保存済み全期間を表示
            </button>
          }
        />
      </section>
    );

  const audioPercent = Math.round((totals.withAudio / counted.length) * 100);
  return (
    <section className="pv-insights-page" aria-label="会議インサイト">
      {header}
      <p className="pv-insight-range">{rangeLine(counted)}</p>
      <InsightLayoutErrorLine error={layout.error} recoverable={layout.recoverable} onReset={layout.reset} />
      <dl className="pv-insight-metrics">
        <div>
          <dt>総会議時間</dt>
          <dd>{durationText(totals.totalUs)}</dd>
          <dd>選択期間の合計</dd>
        </div>
        <div>
          <dt>保存済みノート</dt>
          <dd>{counted.length}件</dd>
          <dd>選択期間の件数</dd>
        </div>
        <div>
          <dt>原音保存率</dt>
          <dd>{audioPercent}%</dd>
          <dd>{`${totals.withAudio} / ${counted.length}件で再生可能`}</dd>
        </div>
        <div>
          <dt>平均会議時間</dt>
          <dd>{durationText(totals.averageUs)}</dd>
          <dd>選択期間の平均</dd>
        </div>
      </dl>
      <InsightCardLayout
        cards={cards}
        order={preferences.order}
        hiddenIds={preferences.hiddenIds}
        customizing={customizing && layout.ready}
        onSaveOrder={(order) => layout.saveOrder(mergeOrder(preferences.order, order, currentIds))}
        onSaveHidden={(hidden) => layout.saveHiddenIds(mergeHidden(preferences.hiddenIds, hidden, currentIds))}
        onReset={layout.reset}
      />
    </section>
  );
}
