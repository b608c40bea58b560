// The saved audio of a note: its player with the seek message, and the per-meeting audio sync card whose only
// action puts the recorded audio into the local upload queue.
import { useState, type RefObject } from "react";
import { readLocalJson } from "../foundation";
import { checkEnqueueAnswer, queuedText } from "./exports";

export function MeetingAudio({
  audioUrl,
  uploadedSource,
  transcriptTab,
  message,
  audioRef,
}: {
  audioUrl: string;
  uploadedSource: boolean;
  transcriptTab: boolean;
  message: string | null;
  audioRef: RefObject<HTMLAudioElement | null>;
}) {
  return (
    <section id="meeting-audio" className="pv-card pv-meeting-audio" tabIndex={-1} aria-labelledby="meeting-audio-title">
      <h3 id="meeting-audio-title">{uploadedSource ? "再生用音声" : "録音ミックス"}</h3>
      <p>{uploadedSource ? "元ファイルから作成した再生用音声" : "保存済み音声"}</p>
      {/* A new element per address: a changed source never plays the previous meeting's audio. */}
      <audio key={audioUrl} ref={audioRef} controls preload="metadata" src={audioUrl}>
        保存済み音声を再生できません。
      </audio>
      {transcriptTab && <p>発言の時刻を押すと、保存音声のその位置から再生します。</p>}
      {message && <p role="status">{message}</p>}
    </section>
  );
}

const POLICIES = [
  ["text_history_only", "同期しない（既定）", "文字履歴だけを先に同期し、原音はこの端末に保持します。"],
  ["audio_explicit_opt_in", "この会議だけ必要時に同期", "内容hashとサイズに結び付けた再開可能な送信待ちへ追加します。"],
  ["always", "常に同期（未提供）", "原音の自動同期は安全方針で無効です。会議ごとの明示操作だけを利用できます。"],
] as const;
type Policy = (typeof POLICIES)[number][0];

const ENQUEUE_FAILED = "送信待ちへの追加結果を確認できませんでした。原音は変更されていません。状態を再確認してから、同じ会議で再試行してください。";

export function AudioSyncCard({ meetingId, audioAvailable }: { meetingId: string; audioAvailable: boolean }) {
  const [policy, setPolicy] = useState<Policy>("text_history_only");
  const [state, setState] = useState<"idle" | "running" | "done" | "failed">("idle");
  const [done, setDone] = useState<string | null>(null);
  const locked = state === "running" || state === "done";

  const enqueue = async () => {
    setState("running");
    try {
      const response = await fetch(`/api/v1/sync/product/audio/${encodeURIComponent(meetingId)}/enqueue`, {
        method: "POST",
        credentials: "same-origin",
        cache: "no-store",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ explicit_opt_in: true }),
      });
      const queued = checkEnqueueAnswer(await readLocalJson(response, "audio_sync_enqueue_failed"), meetingId);
      if (!queued) throw new Error("audio_sync_enqueue_response_invalid");
      setDone(queuedText(queued));
      setState("done");
    } catch {
      setState("failed");
    }
  };

  return (
    <section className="pv-card pv-audio-sync" aria-labelledby={`audio-sync-title-${meetingId}`}>
      <h3 id={`audio-sync-title-${meetingId}`}>端末間の音声同期</h3>
      <p>文字履歴が先です。原音は会議ごとの明示操作がない限り同期しません。</p>
      <fieldset disabled={locked}>
        <legend>この会議の原音同期方針</legend>
        {POLICIES.map(([value, label, description]) => (
          <label key={value}>
            <input
              type="radio"
              name={`audio-sync-${meetingId}`}
              value={value}
              checked={policy === value}
              disabled={value === "always" || (value === "audio_explicit_opt_in" && !audioAvailable)}
              onChange={() => setPolicy(value)}
            />
            {label}
            <span>{description}</span>
          </label>
        ))}
      </fieldset>
      {!audioAvailable && <p>確認済みの保存原音がないため、この会議は音声同期へ追加できません。</p>}
      <p>現在は接続先未設定です。追加してもネットワーク送信や原音の読込は始まりません。実送受信、取消、手動再試行、必要時ダウンロードは承認済みtransport接続後に利用できます。</p>
      <button type="button" disabled={!audioAvailable || policy !== "audio_explicit_opt_in" || locked} onClick={() => void enqueue()}>
        {state === "running" ? "追加結果を確認中…" : state === "done" ? "送信待ちへ追加済み" : "この会議の原音を送信待ちへ追加"}
      </button>
      {state === "done" && done && <p role="status">{done}</p>}
      {state === "failed" && <p role="alert">{ENQUEUE_FAILED}</p>}
    </section>
  );
}
