// The overview tab of a note: its cards in their fixed order, each shown only when the detail has what it needs.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { EmptyState, Icon, isRecord, readLocalJson, useDialogFocusTrap, type DisplaySettings } from "../foundation";
import { readLiveMarkers } from "../recording";
import { MeetingCloudSaveCard } from "../settings";
import { AudioSyncCard } from "./audio-cards";
import { ExportBox, openDownload } from "./export-box";
import { availableFormats, downloadLink } from "./exports";
import { clockDuration, revisionKindOf, sizeLabel, speakerTime, type MeetingDetail } from "./meeting-detail";
import { cardItems, dictionarySuggestions, minutesCards, minutesSections, remainderText, speakerShares, transcriptionQuality, type MinutesCard, type Suggestion } from "./overview-model";

export type GlossaryCreate = (values: { canonical: string; reading: string; category: string; priority: number; approved: boolean; aliases: string[]; misrecognitions: string[] }) => Promise<boolean>;

export type NoteOverviewProps = {
  detail: MeetingDetail;
  settings: DisplaySettings;
  player: ReactNode;
  projectTags: ReactNode;
  glossary: readonly unknown[];
  onCreateGlossaryTerm: GlossaryCreate | null;
  onDeleteMeetingAudio: ((meetingId: string, recordVersion: number) => Promise<boolean>) | null;
  onRetry: () => void;
  reviewAvailable: boolean;
  onOpenReview: () => void;
};

const FINISHED_KINDS = ["final", "verified", "human"];

type LocalizeState = "idle" | "checking" | "setup_started" | "retrying" | "localized" | "unavailable" | "error";

const plainPost = (body?: unknown): RequestInit => ({
  method: "POST",
  credentials: "same-origin",
  cache: "no-store",
  headers: { "content-type": "application/json" },
  ...(body === undefined ? {} : { body: JSON.stringify(body) }),
});

async function retryLocalization(meetingId: string, revisionId: string, onRetrying: () => void): Promise<LocalizeState> {
  const status = await readLocalJson(await fetch("/api/v1/meeting-assistant/status", { credentials: "same-origin", cache: "no-store" }), "meeting_assistant_status_unavailable");
  const ready = isRecord(status) && (status.state === "ready" || status.state === "running") && status.live_summary === true;
  if (!ready) {
    await readLocalJson(await fetch("/api/v1/meeting-assistant/setup", plainPost()), "meeting_assistant_setup_unavailable");
    return "setup_started";
  }
  onRetrying();
  const answer = await readLocalJson(
    await fetch(`/api/v1/meetings/${encodeURIComponent(meetingId)}/minutes/localize`, plainPost({ expected_revision_id: revisionId })),
    "minutes_localization_retry_failed",
  );
  const localization = isRecord(answer) ? answer.localization : null;
  return isRecord(localization) && localization.language === "ja" && (localization.status === "localized" || localization.status === "not_required") ? "localized" : "unavailable";
}

const LOCALIZE_TEXTS: Partial<Record<LocalizeState, string>> = {
  setup_started: "端末内AIの準備を開始しました。準備完了後に、もう一度このボタンを押してください。",
  localized: "日本語ノートを保存しました。表示を更新しています。",
  unavailable: "日本語版を生成できませんでした。原文ノートは変更せず保持しています。",
  error: "日本語化を再試行できませんでした。原文ノートと録音原本は変更していません。",
};

function LocalizationCard({ detail, onRetry }: { detail: MeetingDetail; onRetry: () => void }) {
  const [state, setState] = useState<LocalizeState>("idle");
  const busy = useRef(false);
  const revisionId = detail.revision_id ?? "";
  const status = isRecord(detail.minutes_localization) ? String(detail.minutes_localization.status ?? "") : "";
  useEffect(() => setState("idle"), [detail.meeting.meeting_id, revisionId, status]);
  const retry = async () => {
    if (!revisionId || busy.current) return;
    busy.current = true;
    setState("checking");
    try {
      const outcome = await retryLocalization(detail.meeting.meeting_id, revisionId, () => setState("retrying"));
      if (outcome === "localized") {
        setState("localized");
        onRetry();
      } else setState(outcome);
    } catch {
      setState("error");
    } finally {
      busy.current = false;
    }
  };
  const label = state === "checking" ? "端末内AIを確認中…" : state === "retrying" ? "日本語ノートを保存中…" : state === "setup_started" ? "準備状況を確認して再試行" : "日本語化を再試行";
  return (
    <section className="pv-card pv-localization" aria-labelledby="note-localization">
      <h3 id="note-localization">日本語の会議サマリー・決定事項・対応候補</h3>
      <p>現在は原文を保持しています。原文を日本語として表示せず、端末内AIが利用可能なときだけ確定稿から日本語版を生成します。</p>
      <p role="status">{LOCALIZE_TEXTS[state] ?? "端末内AIへは文字だけを渡し、元音声・文字起こし版・根拠区間を変更しません。"}</p>
      <button type="button" disabled={state === "checking" || state === "retrying" || state === "localized"} onClick={() => void retry()}>
        {label}
      </button>
    </section>
  );
}

function SuggestionsCard({ suggestions, onAdd, onDismiss }: { suggestions: Suggestion[]; onAdd: (entry: Suggestion) => Promise<boolean>; onDismiss: (entry: Suggestion) => void }) {
  const [adding, setAdding] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  if (suggestions.length === 0) return null;
  const add = async (entry: Suggestion) => {
    if (adding !== null) return;
    setAdding(entry.normal);
    setFailed(null);
    const done = await onAdd(entry).catch(() => false);
    setAdding(null);
    if (!done) setFailed(entry.normal);
  };
  return (
    <section className="pv-card pv-suggestions" aria-labelledby="note-suggestions">
      <h3 id="note-suggestions">辞書への追加候補</h3>
      <p>確認済みの文字起こしから、この端末内で候補を見つけました。</p>
      <p>登録済み用語と照合した高確度な候補だけを表示します。追加しても承認するまでは文字起こしへ自動適用しません。</p>
      <ul>
        {suggestions.map((entry) => (
          <li key={entry.normal}>
            <strong>{entry.term}</strong>
            <span>{entry.occurrences >= 2 ? `${entry.occurrences}回登場` : "固有名詞・専門用語の可能性"}</span>
            <button type="button" disabled={adding !== null} onClick={() => void add(entry)}>
              {adding === entry.normal ? "追加中…" : "辞書候補に追加"}
            </button>
            <button type="button" aria-label={`「${entry.term}」の辞書候補を表示しない`} onClick={() => onDismiss(entry)}>
              表示しない
            </button>
            {failed === entry.normal && <p role="alert">「{entry.term}」を辞書候補へ追加できませんでした。</p>}
          </li>
        ))}
      </ul>
    </section>
  );
}

function RecordedAudioCard({ detail, onDelete }: { detail: MeetingDetail; onDelete: NoteOverviewProps["onDeleteMeetingAudio"] }) {
  const available = detail.meeting.audio_available === true;
  const [open, setOpen] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [state, setState] = useState<"idle" | "deleting" | "error">("idle");
  const dialog = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useMemo(
    () => () => {
      setOpen(false);
      setConfirmed(false);
      setState("idle");
    },
    [],
  );
  useEffect(close, [detail.meeting.meeting_id, available, close]);
  useDialogFocusTrap({ active: open, dialog: dialog.current, trigger: trigger.current, onCancel: close });
  const remove = async () => {
    if (!onDelete || !confirmed) return;
    setState("deleting");
    const done = await onDelete(detail.meeting.meeting_id, detail.meeting.record_version).catch(() => false);
    if (done) close();
    else setState("error");
  };
  if (!available)
    return (
      <section className="pv-card pv-recorded-audio" aria-labelledby="note-recorded-audio">
        <h3 id="note-recorded-audio">録音原本</h3>
        <p>文字起こし・議事録は保持済み</p>
        <p>録音原本は削除済みです。文字起こし・要約・議事録・ToDoは引き続き利用できます。</p>
      </section>
    );
  return (
    <section className="pv-card pv-recorded-audio" aria-labelledby="note-recorded-audio">
      <h3 id="note-recorded-audio">録音原本</h3>
      <p>文字起こし・議事録とは別に管理</p>
      <p>不要になった録音原本だけを削除できます。保存済みの文字起こし、要約、議事録、ToDoは消えません。</p>
      <button type="button" ref={trigger} disabled={!onDelete} onClick={() => setOpen(true)}>
        録音原本だけを削除
      </button>
      {open && (
        <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby="note-audio-remove-title" aria-describedby="note-audio-remove-body" className="pv-dialog">
          <h4 id="note-audio-remove-title">録音原本を削除しますか？</h4>
          <p id="note-audio-remove-body">録音原本と再生用音声を、この端末の復旧可能な隔離領域へ移動します。文字起こしと議事録はそのまま残ります。</p>
          <label>
            <input type="checkbox" checked={confirmed} disabled={state === "deleting"} onChange={(event) => setConfirmed(event.target.checked)} />
            文字起こしと議事録を残し、録音原本だけを削除することを確認しました
          </label>
          {state === "error" && <p role="alert">録音原本を削除できませんでした。文字起こしと議事録は変更していません。</p>}
          <button type="button" disabled={state === "deleting"} onClick={close}>
            キャンセル
          </button>
          <button type="button" disabled={!confirmed || state === "deleting"} onClick={() => void remove()}>
            {state === "deleting" ? "削除中…" : "録音原本だけを削除"}
          </button>
        </div>
      )}
    </section>
  );
}

function UploadedSourceCard({ detail }: { detail: MeetingDetail }) {
  const source = detail.uploaded_source;
  if (!isRecord(source)) return null;
  const name = typeof source.source_name === "string" ? source.source_name : "";
  const container = typeof source.container === "string" ? source.container.toUpperCase() : "";
  const size = Number.isSafeInteger(source.size_bytes) ? sizeLabel(source.size_bytes as number) : "";
  const digest = typeof source.sha256 === "string" ? source.sha256.slice(0, 12) : "";
  return (
    <section className="pv-card pv-uploaded-source" aria-labelledby="note-uploaded-source">
      <h3 id="note-uploaded-source">アップロード元ファイル</h3>
      <p>{name}</p>
      <p>{`${container} · ${size} · 内容確認コード ${digest}…`}</p>
      <p>選択したファイルの内容を変えず、この端末に保存しています。</p>
      {typeof source.url === "string" && source.url !== "" && (
        <a href={downloadLink(source.url)} download={name}>
          元ファイルを保存
        </a>
      )}
    </section>
  );
}

const two = (value: number) => String(value).padStart(2, "0");

function MarkersCard({ meetingId }: { meetingId: string }) {
  const markers = useMemo(() => readLiveMarkers(meetingId), [meetingId]);
  if (markers.length === 0) return null;
  return (
    <section className="pv-card pv-markers" aria-labelledby="note-markers">
      <h3 id="note-markers">録音マーカー</h3>
      <p>{markers.length}件・この端末に保存</p>
      <ul>
        {markers.map((marker) => {
          const created = new Date(marker.createdAt);
          return (
            <li key={marker.id} className={`pv-marker-tone-${marker.tone}`}>
              <span>{marker.label}</span>
              <span>{`${two(created.getMonth() + 1)}/${two(created.getDate())} ${two(created.getHours())}:${two(created.getMinutes())}`}</span>
              <span>{clockDuration(marker.atUs)}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

const CARD_TITLES: Record<Exclude<MinutesCard["group"], "other">, string> = { summary: "会議のサマリー", decisions: "決定事項", actions: "次のアクション", speakers: "話者別の要約" };

function MinutesCardView({ card, title, length, actions }: { card: MinutesCard; title: string; length: DisplaySettings["summaryLength"]; actions: boolean }) {
  const { shown, total, rest } = cardItems(card, length);
  const several = card.sections.length > 1;
  return (
    <section className="pv-card pv-minutes-card" aria-label={title}>
      <h3>
        {title} <span>{total}</span>
      </h3>
      {shown.length === 0 ? (
        <p>保存された項目はありません。</p>
      ) : (
        <ul>
          {shown.map((item, index) => (
            <li key={index}>
              <Icon name={item.verified ? "check" : "alert"} size={16} />
              <span>{item.text}</span>
              {actions && (item.assignee || item.due) && <span>{[item.assignee && `担当 ${item.assignee}`, item.due && `期限 ${item.due}`].filter(Boolean).join(" · ")}</span>}
              {several && <span>{item.section}</span>}
            </li>
          ))}
        </ul>
      )}
      {rest > 0 && <p>{remainderText(rest)}</p>}
    </section>
  );
}

function MinutesDashboard({ detail, settings }: { detail: MeetingDetail; settings: DisplaySettings }) {
  if (!settings.showSummary) return <EmptyState icon="note" title="概要は非表示です" body="カスタマイズで概要を表示すると、選択したテンプレートの要約を確認できます。" />;
  const sections = minutesSections(detail);
  const cards = minutesCards(sections, settings.outputSections);
  const byGroup = (group: MinutesCard["group"]) => cards.filter((card) => card.group === group);
  const shares = speakerShares(detail.segments);
  const quality = transcriptionQuality(detail.segments);
  const summary = byGroup("summary")[0];
  const empty = { group: "summary" as const, sections: [] };
  return (
    <div className="pv-minutes-dashboard">
      {summary ? (
        <MinutesCardView card={summary} title="会議のサマリー" length={settings.summaryLength} actions={false} />
      ) : sections.length > 0 ? (
        <EmptyState icon="note" title="表示する要約はありません" body="カスタマイズで要約を表示するか、保存済みの別セクションを確認してください。" />
      ) : (
        <EmptyState icon="note" title="要約はまだありません" body="外部サービスには接続せず、この端末で作成された内容だけを表示します。" />
      )}
      <section className="pv-card pv-speaker-shares" aria-labelledby="note-speaker-shares">
        <h3 id="note-speaker-shares">参加者・発言サマリー</h3>
        {shares.length === 0 ? (
          <EmptyState icon="users" title="話者データはありません" body="話者付きの文字起こしが作成されると、実際の発言時間を表示します。" />
        ) : (
          <ul>
            {shares.map((share) => (
              <li key={share.label} className={`pv-tone-${share.tone}`}>
                <span>{share.label}</span>
                <span>{speakerTime(share.seconds)}</span>
                <span className="pv-share-bar" style={{ width: `${share.percent}%` }} />
                <span>{Math.round(share.percent)}%</span>
              </li>
            ))}
          </ul>
        )}
      </section>
      <MinutesCardView card={byGroup("decisions")[0] ?? empty} title={CARD_TITLES.decisions} length={settings.summaryLength} actions={false} />
      <MinutesCardView card={byGroup("actions")[0] ?? empty} title={CARD_TITLES.actions} length={settings.summaryLength} actions />
      {byGroup("speakers").map((card) => (
        <MinutesCardView key="speakers" card={card} title={CARD_TITLES.speakers} length={settings.summaryLength} actions={false} />
      ))}
      {byGroup("other").map((card, index) => (
        <MinutesCardView key={`other-${index}`} card={card} title={card.sections[0]?.name ?? ""} length={settings.summaryLength} actions={false} />
      ))}
      <section className="pv-card pv-quality" aria-labelledby="note-quality">
        <h3 id="note-quality">文字起こしの状態</h3>
        <dl>
          <dt>信頼度</dt>
          {quality.confidence === null ? (
            <>
              <dd>文字起こし未生成</dd>
              <dd>未生成</dd>
            </>
          ) : (
            <>
              <dd>{detail.segments.length}区間の平均</dd>
              <dd>
                <meter min={0} max={100} value={quality.confidence} aria-label="信頼度" />
                {quality.confidence}%
              </dd>
            </>
          )}
          <dt>確認が必要</dt>
          <dd>理由が記録された区間</dd>
          <dd>{quality.reviewCount}件</dd>
        </dl>
      </section>
    </div>
  );
}

const TRACK_NAMES = [
  ["microphone", "マイク原音"],
  ["system", "端末音声原音"],
] as const;

function TrackRow({ name, track, derived }: { name: string; track: unknown; derived: boolean }) {
  const ready = isRecord(track) && track.status === "ready" && typeof track.url === "string";
  if (ready) {
    const size = Number.isSafeInteger(track.size_bytes) ? sizeLabel(track.size_bytes as number) : "";
    return (
      <li>
        <strong>{name}</strong>
        <span>{size}・保存済み</span>
        <audio controls preload="metadata" src={track.url as string} aria-label={name} />
        <a href={downloadLink(track.url as string)}>ダウンロード</a>
      </li>
    );
  }
  const reason = isRecord(track) && track.reason === "source_failed_before_first_committed_frame";
  return (
    <li>
      <strong>{name}</strong>
      <span>{derived ? "生成されていません" : "利用不可"}</span>
      <span>
        {derived ? "録音ミックスは保存済みです。再生用音声はこの環境では生成されませんでした。" : reason ? "録音開始時に入力を取得できなかったため、この原音はありません。" : "この入力の原音は保存されていません。"}
      </span>
    </li>
  );
}

function TracksCard({ detail }: { detail: MeetingDetail }) {
  const artifacts = isRecord(detail.recording_artifacts) ? detail.recording_artifacts : null;
  const sources = artifacts && isRecord(artifacts.source_tracks) ? artifacts.source_tracks : {};
  const derived = artifacts?.derived_opus;
  const present = TRACK_NAMES.filter(([key]) => sources[key] !== undefined);
  if (present.length === 0 && derived === undefined) return null;
  return (
    <section className="pv-card pv-tracks" aria-labelledby="note-tracks">
      <h3 id="note-tracks">録音トラック</h3>
      <p>会議に保存された原音と再生用音声です。</p>
      <ul>
        {present.map(([key, name]) => (
          <TrackRow key={key} name={name} track={sources[key]} derived={false} />
        ))}
        <TrackRow name="再生用音声" track={derived} derived />
      </ul>
    </section>
  );
}

export function NoteOverview(props: NoteOverviewProps) {
  const { detail, settings, player, projectTags } = props;
  const meetingId = detail.meeting.meeting_id;
  const revisionId = typeof detail.revision_id === "string" && detail.revision_id !== "" ? detail.revision_id : null;
  const audioAvailable = detail.meeting.audio_available === true;
  const pending = typeof detail.draft_pending_count === "number" ? detail.draft_pending_count : 0;
  const kind = revisionKindOf(detail);
  const localization = isRecord(detail.minutes_localization) ? detail.minutes_localization.status : undefined;
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const create = props.onCreateGlossaryTerm;
  const suggestions = useMemo(
    () => (create && (kind === "verified" || kind === "human") ? dictionarySuggestions(detail.segments, props.glossary, dismissed) : []),
    [create, kind, detail.segments, props.glossary, dismissed],
  );
  const dismiss = (entry: Suggestion) => setDismissed((current) => new Set([...current, entry.normal]));
  const add = async (entry: Suggestion) => {
    if (!create) return false;
    const done = await create({ canonical: entry.term, reading: "", category: entry.category, priority: 0.5, approved: false, aliases: [], misrecognitions: [] });
    if (done) dismiss(entry);
    return done;
  };
  return (
    <>
      {FINISHED_KINDS.includes(kind) && localization === "unavailable" && <LocalizationCard detail={detail} onRetry={props.onRetry} />}
      {projectTags}
      <SuggestionsCard suggestions={suggestions} onAdd={add} onDismiss={dismiss} />
      {player}
      <AudioSyncCard key={meetingId} meetingId={meetingId} audioAvailable={audioAvailable} />
      {audioAvailable && <MeetingCloudSaveCard meetingId={meetingId} />}
      <RecordedAudioCard detail={detail} onDelete={props.onDeleteMeetingAudio} />
      {settings.showAudio && <UploadedSourceCard detail={detail} />}
      <MarkersCard meetingId={meetingId} />
      <MinutesDashboard detail={detail} settings={settings} />
      {settings.showAudio && <TracksCard detail={detail} />}
      {props.reviewAvailable && (
        <section className="pv-card pv-share-card" aria-labelledby="note-share">
          <h3 id="note-share">この会議を共有</h3>
          <p>期限付きの共有・コメント・修正案はレビュータブで管理します。公開リンクは利用できません（外部に接続しません）。</p>
          <button type="button" onClick={props.onOpenReview}>
            レビュータブを開く
          </button>
        </section>
      )}
      <div id="note-files">
        {revisionId && (
          <ExportBox
            meetingId={meetingId}
            revisionId={revisionId}
            availableFormats={availableFormats(detail.available_exports, meetingId, revisionId)}
            pendingDraftCount={pending}
            onPreparedDownload={openDownload}
          />
        )}
      </div>
    </>
  );
}
