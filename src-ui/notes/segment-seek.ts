// Playback of the saved audio from a transcript segment's start: one seek at a time, waiting for the player's
// metadata when it has none yet, and the message each outcome leaves.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

export const SEEK_TEXTS = {
  noPlayer: "保存音声の再生欄を確認してから、もう一度発言時刻を押してください。",
  noTime: "この発言には再生できる時刻情報がありません。",
  playerError: "音声を再生できません。保存音声の再生欄を確認してください。",
  waiting: "音声の読み込み後、この発言から再生します。",
  outOfRange: "この発言の時刻は保存音声の範囲外です。音声と文字起こしの対応を確認してください。",
  playRefused: "再生位置を移しました。音声の再生ボタンを押してください。",
} as const;

// What of the media element a seek uses.
export type SeekPlayer = Pick<HTMLMediaElement, "readyState" | "duration" | "error" | "play" | "pause" | "addEventListener" | "removeEventListener"> & {
  currentTime: number;
};

const HAVE_METADATA = 1;

// Starts one seek; the returned function cancels it (removes its listeners and pauses the player).
export function startSeek(player: SeekPlayer | null, seconds: number, report: (message: string | null) => void): () => void {
  if (!player) {
    report(SEEK_TEXTS.noPlayer);
    return () => undefined;
  }
  report(null);
  if (!Number.isFinite(seconds) || seconds < 0) {
    report(SEEK_TEXTS.noTime);
    return () => undefined;
  }
  if (player.error) {
    report(SEEK_TEXTS.playerError);
    return () => undefined;
  }
  let ended = false;
  const apply = () => {
    const duration = player.duration;
    if (Number.isFinite(duration) && seconds >= duration) {
      report(SEEK_TEXTS.outOfRange);
      return;
    }
    try {
      player.currentTime = seconds;
    } catch {
      report(SEEK_TEXTS.playerError);
      return;
    }
    report(null);
    let started: Promise<void> | undefined;
    try {
      started = player.play();
    } catch {
      report(SEEK_TEXTS.playRefused);
      return;
    }
    started?.catch(() => {
      if (!ended) report(SEEK_TEXTS.playRefused);
    });
  };
  if (player.readyState >= HAVE_METADATA) {
    apply();
    return () => {
      ended = true;
    };
  }
  let pending = true;
  const finish = () => {
    pending = false;
    player.removeEventListener("loadedmetadata", onMetadata);
    player.removeEventListener("error", onError);
  };
  const onMetadata = () => {
    finish();
    apply();
  };
  const onError = () => {
    finish();
    report(SEEK_TEXTS.playerError);
  };
  player.addEventListener("loadedmetadata", onMetadata);
  player.addEventListener("error", onError);
  report(SEEK_TEXTS.waiting);
  return () => {
    ended = true;
    if (!pending) return;
    finish();
    player.pause();
  };
}

// The seek of the note page: the message and a pending seek belong to the source key and end when it changes.
export function useSegmentSeek(sourceKey: string): { audioRef: RefObject<HTMLAudioElement | null>; seek: (seconds: number) => void; message: string | null } {
  const audioRef = useRef<HTMLAudioElement>(null);
  const [message, setMessage] = useState<{ key: string; text: string } | null>(null);
  const running = useRef<{ owner: string; cancel: () => void }>({ owner: sourceKey, cancel: () => undefined });
  const key = useRef(sourceKey);
  key.current = sourceKey;
  useEffect(
    () => () => {
      // Only a seek of the key that is going: a seek started after the new key rendered but before this clean-up
      // ran (a click right after a tab change, on a slow machine) belongs to the new key and goes on.
      if (running.current.owner !== sourceKey) return;
      running.current.cancel();
      running.current = { owner: sourceKey, cancel: () => undefined };
    },
    [sourceKey],
  );
  const seek = useCallback((seconds: number) => {
    running.current.cancel();
    const owner = key.current;
    running.current = {
      owner,
      cancel: startSeek(audioRef.current, seconds, (text) => {
        if (key.current === owner) setMessage(text === null ? null : { key: owner, text });
      }),
    };
  }, []);
  return { audioRef, seek, message: message !== null && message.key === sourceKey ? message.text : null };
}
