// The note page: header with re-processing, the five tabs with their keys, the meta line, the project tag card of
// the overview and the transcript tab.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { cleanTagIds, EmptyState, MetaList, PageHeader, ProjectTagPicker, type DisplaySettings, type TaggableProject } from "../foundation";
import { clockDuration, meetingProjectIds, noteDate, processingLines, revisionKindLabel, revisionKindOf, statusLabel, type MeetingDetail } from "./meeting-detail";
import type { TranscriptEditor } from "./note-workspace";
import { TranscriptTab } from "./transcript-tab";
import { MeetingAudio } from "./audio-cards";
import { audioPlayable, hasUploadedSource, seekSourceKey } from "./note-audio";
import { NoteOverview, type GlossaryCreate } from "./note-overview";
import { SavedTranslations } from "./saved-translations";
import { ActionsPanel } from "./actions-panel";
import type { ActionEvidence } from "./actions-model";
import { ExternalActionDraftInbox } from "./external-action-inbox";
import { ReviewPanel } from "./review-panel";
import { useSegmentSeek } from "./segment-seek";

export const NOTE_TAB_LABELS = [
  ["overview", "概要"],
  ["transcript", "文字起こし"],
  ["translation", "翻訳"],
  ["todo", "ToDo"],
  ["review", "レビュー"],
] as const;
export type NoteTabName = (typeof NOTE_TAB_LABELS)[number][0];

const NO_REPROCESS_STATUSES = ["recording", "recording_paused", "processing_final"];

export function reprocessLabel(detail: MeetingDetail, processing: boolean): string | null {
  const status = detail.meeting.status.toLowerCase();
  if (detail.meeting.audio_available !== true || NO_REPROCESS_STATUSES.includes(status)) return null;
  if (processing) return "再処理中";
  return ["final", "verified", "human"].includes(revisionKindOf(detail)) ? "新しいFINALを再生成" : "文字起こしを再処理";
}

export type NotePageProps = {
  projects: readonly TaggableProject[];
  detail: MeetingDetail | null;
  loading: boolean;
  processing: boolean;
  displaySettings: DisplaySettings;
  transcriptEditor: TranscriptEditor | null;
  activeTab: NoteTabName;
  onTabChange: (tab: NoteTabName) => void;
  onBack: () => void;
  onRetry: () => void;
  // The recording road's re-processing; without it the button shows but does nothing.
  onReprocess: ((meetingId: string) => void) | null;
  onUpdateMeetingProjects: (meetingId: string, ids: string[], recordVersion: number) => Promise<boolean>;
  glossary?: readonly unknown[];
  participants?: ReadonlyArray<{ participant_id: string; display_name: string }>;
  onOpenEvidence?: (evidence: ActionEvidence, target: "transcript" | "audio") => void;
  onCreateGlossaryTerm?: GlossaryCreate | null;
  onDeleteMeetingAudio?: ((meetingId: string, recordVersion: number) => Promise<boolean>) | null;
  onNotice: (text: string) => void;
  loadPageAfter: (after: number) => Promise<boolean>;
  // A review comment the address names, brought into view once the comments are there.
  focusedComment?: string | null;
  // A review decision made a new revision: the note is read again, so the next change goes against that one.
  onRevisionMade?: () => void;
};

function NoteTabs({ active, onChange }: { active: NoteTabName; onChange: (tab: NoteTabName) => void }) {
  const refs = useRef(new Map<string, HTMLButtonElement>());
  const names = NOTE_TAB_LABELS.map(([name]) => name);
  const move = (tab: NoteTabName) => {
    onChange(tab);
    refs.current.get(tab)?.focus();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const index = names.indexOf(active);
    const target =
      event.key === "ArrowRight" ? names[(index + 1) % names.length] : event.key === "ArrowLeft" ? names[(index - 1 + names.length) % names.length] : event.key === "Home" ? names[0] : event.key === "End" ? names.at(-1) : undefined;
    if (!target) return;
    event.preventDefault();
    move(target);
  };
  return (
    <div role="tablist" aria-label="ノート詳細" className="pv-note-tabs" onKeyDown={onKeyDown}>
      {NOTE_TAB_LABELS.map(([name, label]) => (
        <button
          key={name}
          ref={(element) => {
            if (element) refs.current.set(name, element);
            else refs.current.delete(name);
          }}
          type="button"
          id={`note-tab-${name}`}
          role="tab"
          aria-selected={active === name}
          aria-controls={name === "transcript" ? "note-transcript" : `note-panel-${name}`}
          tabIndex={active === name ? 0 : -1}
          onClick={() => onChange(name)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

function ProjectTagCard({ detail, projects, onSave }: { detail: MeetingDetail; projects: readonly TaggableProject[]; onSave: NotePageProps["onUpdateMeetingProjects"] }) {
  const meeting = detail.meeting;
  const saved = meetingProjectIds(meeting);
  const savedKey = saved.join(",");
  const [selection, setSelection] = useState<string[]>(saved);
  const [state, setState] = useState<"idle" | "saving" | "saved" | "error">("idle");
  // The reload that follows this card's own save brings the tags it sent: that reset keeps the save's status.
  const sent = useRef<string | null>(null);
  useEffect(() => {
    setSelection(savedKey === "" ? [] : savedKey.split(","));
    if (sent.current !== savedKey) setState("idle");
    sent.current = null;
  }, [meeting.meeting_id, meeting.record_version, savedKey]);
  const changed = cleanTagIds(selection).join(",") !== savedKey;
  const save = async () => {
    sent.current = cleanTagIds(selection).join(",");
    setState("saving");
    const done = await onSave(meeting.meeting_id, cleanTagIds(selection), meeting.record_version);
    setState(done ? "saved" : "error");
  };
  const status =
    state === "saved" ? "プロジェクトタグを保存しました。" : state === "error" ? "保存できませんでした。最新のノートを再読込して確認してください。" : `${cleanTagIds(selection).length}件を選択中`;
  return (
    <section className="pv-card pv-project-tag-card" aria-labelledby="note-project-tags">
      <h3 id="note-project-tags">プロジェクトタグ</h3>
      <p>ノートの分類を追加・解除できます。保存時に現在の版を確認します。</p>
      <ProjectTagPicker
        projects={projects}
        selectedIds={selection}
        onChange={(ids) => {
          setSelection(ids);
          setState("idle");
        }}
        disabled={state === "saving"}
        idPrefix="note-project-tags"
      />
      <button type="button" disabled={!changed || state === "saving"} onClick={() => void save()}>
        {state === "saving" ? "保存中…" : "タグを保存"}
      </button>
      <button
        type="button"
        disabled={!changed || state === "saving"}
        onClick={() => {
          setSelection(saved);
          setState("idle");
        }}
      >
        変更を取り消す
      </button>
      <p role="status">{status}</p>
    </section>
  );
}

function MetaLine({ detail }: { detail: MeetingDetail }) {
  const participants = Array.isArray(detail.meeting.participant_ids) ? detail.meeting.participant_ids.length : 0;
  const parts = [
    noteDate(detail.meeting),
    clockDuration(detail.meeting.duration_us),
    participants > 0 ? `参加者 ${participants}名` : "",
    revisionKindLabel(detail.revision_kind),
    ...processingLines(detail),
    "この端末に保存",
  ].filter((part) => part !== "");
  return <MetaList className="pv-note-meta" items={parts} />;
}

export function NotePage(props: NotePageProps) {
  const { detail, loading, processing, activeTab, onTabChange } = props;
  const { audioRef, seek, message: seekMessage } = useSegmentSeek(seekSourceKey(detail, props.displaySettings, activeTab, loading));
  if (loading) return <p role="status">ノートを読み込んでいます</p>;
  if (!detail)
    return (
      <>
        <PageHeader title="ノート" backLabel="ノート一覧に戻る" onBack={props.onBack} />
        <EmptyState
          icon="note"
          title="ノートを開けませんでした"
          body="保存済みデータは変更していません。接続状態を確認して再試行してください。"
          action={
            <button type="button" onClick={props.onRetry}>
              このノートを再読込
            </button>
          }
        />
      </>
    );
  const meetingId = detail.meeting.meeting_id;
  const reprocess = reprocessLabel(detail, processing);
  const playable = audioPlayable(detail, props.displaySettings);
  const player = playable && (activeTab === "overview" || activeTab === "transcript") && (
    <MeetingAudio audioUrl={detail.audio_url ?? ""} uploadedSource={hasUploadedSource(detail)} transcriptTab={activeTab === "transcript"} message={seekMessage} audioRef={audioRef} />
  );
  const openFiles = () => {
    if (activeTab !== "overview") onTabChange("overview");
    requestAnimationFrame(() => document.querySelector("#note-files")?.scrollIntoView?.({ block: "start" }));
  };
  return (
    <div className="pv-note-page" data-meeting-id={meetingId}>
      <PageHeader
        title={detail.meeting.title}
        description={statusLabel(detail.meeting.status)}
        backLabel="ノート一覧に戻る"
        onBack={props.onBack}
        actions={
          <>
            {reprocess && (
              <button type="button" disabled={processing || !props.onReprocess} onClick={() => props.onReprocess?.(meetingId)}>
                {reprocess}
              </button>
            )}
            {detail.revision_id && (
              <a
                href="#note-files"
                onClick={(event) => {
                  event.preventDefault();
                  openFiles();
                }}
              >
                保存形式を選ぶ
              </a>
            )}
          </>
        }
      />
      <NoteTabs active={activeTab} onChange={onTabChange} />
      {(activeTab === "overview" || activeTab === "transcript") && <MetaLine detail={detail} />}
      {activeTab === "overview" && (
        <div id="note-panel-overview" role="tabpanel" aria-labelledby="note-tab-overview">
          <NoteOverview
            detail={detail}
            settings={props.displaySettings}
            player={player}
            projectTags={<ProjectTagCard detail={detail} projects={props.projects} onSave={props.onUpdateMeetingProjects} />}
            glossary={props.glossary ?? []}
            onCreateGlossaryTerm={props.onCreateGlossaryTerm ?? null}
            onDeleteMeetingAudio={props.onDeleteMeetingAudio ?? null}
            onRetry={props.onRetry}
            reviewAvailable
            onOpenReview={() => onTabChange("review")}
          />
        </div>
      )}
      {activeTab === "transcript" && player}
      {activeTab === "transcript" && (
        <TranscriptTab
          detail={detail}
          audioPlayable={playable}
          onSeek={seek}
          editor={props.transcriptEditor}
          settings={props.displaySettings}
          detailReady={!loading}
          onShowReview={() => onTabChange("review")}
          onNotice={props.onNotice}
          loadPageAfter={props.loadPageAfter}
        />
      )}
      {activeTab === "translation" && <SavedTranslations detail={detail} settings={props.displaySettings} />}
      {activeTab === "todo" && (
        <ActionsPanel
          projects={props.projects}
          participants={props.participants ?? []}
          onOpenEvidence={(evidence, target) => props.onOpenEvidence?.(evidence, target)}
          meeting={{ meetingId, meetingTitle: detail.meeting.title, revisionId: detail.revision_id || null }}
          inbox={<ExternalActionDraftInbox />}
        />
      )}
      {activeTab === "review" && (
        <ReviewPanel
          meetingId={meetingId}
          meetingTitle={detail.meeting.title}
          revisionId={detail.revision_id || null}
          segments={detail.segments.map((segment) => ({ segment_id: segment.segment_id, sequence: segment.sequence, text: segment.effective_text || segment.text }))}
          focusCommentId={props.focusedComment ?? null}
          onRevisionMade={props.onRevisionMade}
        />
      )}
    </div>
  );
}
