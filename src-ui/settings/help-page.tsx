// The help page: fixed guidance with a way into the page that solves each case, how the application ends, and
// where processing happens.
import { useEffect, useRef } from "react";
import "./workspace-pages.css";

export type HelpTarget = "record" | "upload" | "recovery" | "dictionary";

const CARDS: ReadonlyArray<{ title: string; body: string; button: string; target: HelpTarget }> = [
  {
    title: "録音を開始できない",
    body: "入力デバイスを再スキャンし、選択してから録音を開始します。文字起こしの準備状態は原音保存を妨げません。",
    button: "録音とデバイスを確認",
    target: "record",
  },
  {
    title: "保存済み音声を取り込む",
    body: "MP3、M4A、WAV、MP4を実ファイル選択からローカルへ取り込みます。文字起こしは設定で選んだ処理先を利用します。",
    button: "アップロードを開く",
    target: "upload",
  },
  {
    title: "未完了録音を復旧する",
    body: "予期しない終了後は、保存済みチャンクを読み取り専用で確認してから原音を確定します。",
    button: "復旧画面を開く",
    target: "recovery",
  },
  {
    title: "固有名詞の表記を整える",
    body: "人物名や製品名を辞書へ登録し、利用可能なローカル認識処理から参照できる状態にします。",
    button: "辞書を開く",
    target: "dictionary",
  },
];

const LIFECYCLE: ReadonlyArray<[string, string]> = [
  ["右上の［×］で終了するとき", "右上の［×］を押すと、ウィンドウを隠さずVornAI Daruvを完全に終了します。通知領域へ常駐し続ける動作は行いません。"],
  ["通知領域から終了するとき", "Windowsの通知領域でVornAI Daruvを右クリックし、「VornAI Daruvを終了」を選んでも完全に終了できます。"],
  ["録音中に終了したとき", "録音とリアルタイム表示は停止します。端末へ確定済みの録音チャンクがある場合は、次回起動時の録音復旧から確認できます。"],
];

export const LIFECYCLE_SECTION_ID = "application-lifecycle";
export const BOUNDARY_SECTION_ID = "local-processing-boundary";

function focusSection(id: string): void {
  const section = document.getElementById(id);
  if (!section) return;
  section.focus({ preventScroll: true });
  section.scrollIntoView?.({ block: "start", behavior: "smooth" });
}

export function HelpPage({ onNavigate, section }: { onNavigate: (target: HelpTarget) => void; section: string | null }) {
  const focused = useRef<string | null>(null);
  // Once per arrival with the key: a later render of the same page leaves the focus where the user put it.
  useEffect(() => {
    if (section !== "local-processing") {
      focused.current = null;
      return;
    }
    if (focused.current === section) return;
    focused.current = section;
    focusSection(BOUNDARY_SECTION_ID);
  }, [section]);

  return (
    <section className="pv-page pv-help-page" aria-labelledby="pv-help-title">
      <header className="pv-page-header">
        <h1 id="pv-help-title">ヘルプ</h1>
        <p>現在の製品機能に沿った確認手順と、安全な復旧先を案内します。</p>
      </header>
      <div className="pv-help-cards">
        {CARDS.map((card) => (
          <article key={card.target} className="pv-card pv-help-card" data-target={card.target}>
            <h2>{card.title}</h2>
            <p>{card.body}</p>
            <button type="button" onClick={() => onNavigate(card.target)}>
              {card.button}
            </button>
          </article>
        ))}
        <article className="pv-card pv-help-card" data-target={LIFECYCLE_SECTION_ID}>
          <h2>アプリを終了する</h2>
          <p>右上の［×］でアプリを完全に終了します。録音中に終了した場合の復旧方法も確認できます。</p>
          <button type="button" onClick={() => focusSection(LIFECYCLE_SECTION_ID)}>
            終了と復旧方法を見る
          </button>
        </article>
      </div>
      <section id={LIFECYCLE_SECTION_ID} className="pv-card pv-help-section" tabIndex={-1} aria-labelledby="pv-help-lifecycle-title">
        <h2 id="pv-help-lifecycle-title">アプリの終了と録音復旧</h2>
        {LIFECYCLE.map(([title, body]) => (
          <div key={title} className="pv-help-part">
            <h3>{title}</h3>
            <p>{body}</p>
          </div>
        ))}
      </section>
      <section id={BOUNDARY_SECTION_ID} className="pv-card pv-help-section" tabIndex={-1} aria-labelledby="pv-help-boundary-title">
        <h2 id="pv-help-boundary-title">処理先とデータの境界</h2>
        <ul>
          <li>文字起こし・リアルタイム翻訳は「ローカル」または「VornAI Daruv AI」を選べます。個人利用APIは準備中です。クラウド処理は選択して利用条件を確認した場合だけ接続します。</li>
          <li>リアルタイム要約、会議中の質問、議事録要約は端末内で処理します。</li>
          <li>録音原本は端末へ保存し、文字起こしが利用できない場合も録音と原音保存を継続します。</li>
          <li>
            デスクトップの通常画面では <kbd>Ctrl</kbd> + <kbd>K</kbd> で、上部のノート検索へ移動できます。
          </li>
        </ul>
      </section>
    </section>
  );
}
