// The page the live transcript benchmark loads: the live view with N stable segments against a plain list of the
// same texts, each rendered and then updated in one item, timed inside the page.
import { createRoot } from "react-dom/client";
import { defaultDisplaySettings } from "../../src-ui/foundation";
import { LiveRecordingView } from "../../src-ui/recording";
import type { RecordingStatus } from "../../src-ui/recording";
import { LivePanelSurface } from "../../src-ui/secondary";

type Segment = NonNullable<NonNullable<RecordingStatus["live"]>["segments"]>[number];

function segments(count: number, changed = -1): Segment[] {
  return Array.from({ length: count }, (_, i) => ({
    segment_key: `seg-${String(i).padStart(6, "0")}`,
    state: "stable" as const,
    revision_number: i === changed ? 2 : 1,
    start_us: i * 1_500_000,
    text: (i === changed ? "改訂 " : "") + `発言 ${i}: 新製品の価格について確認しました。`,
    end_us: i * 1_500_000 + 1_400_000,
    speaker_ids: [i % 2 ? "spk-2" : "spk-1"],
    translations: { en: (i === changed ? "Revised " : "") + `Statement ${i}: we checked the new product's price.` },
  }));
}

function status(list: Segment[]): RecordingStatus {
  return { meeting_id: "bench", active: true, state: "recording", duration_us: list.length * 1_500_000, live: { segments: list, segments_total: list.length, available: true }, sources: {} };
}

function Plain({ texts }: { texts: string[] }) {
  return (
    <ol>
      {texts.map((text, i) => (
        <li key={i}>{text}</li>
      ))}
    </ol>
  );
}

const noop = () => {};
// From the render call until the page shows what it asked for, layout included; both sides are timed alike.
const timed = async (render: () => void, done: () => boolean) => {
  const start = performance.now();
  render();
  while (!done()) await new Promise((resolve) => setTimeout(resolve, 0));
  void document.body.offsetHeight;
  return performance.now() - start;
};

function viewProps(list: Segment[]) {
  return {
    recording: status(list),
    title: "bench",
    busy: false,
    sourceBusy: null,
    error: "",
    notice: "",
    onDismissNotice: noop,
    liveTranscription: true,
    display: defaultDisplaySettings(),
    onControl: noop,
    onEndReminder: noop,
    onToggleMute: noop,
    onRetryCapture: async () => {},
    onOpenMicrophoneSettings: noop,
    eventSourceFactory: () => Object.assign(new EventTarget(), { close: noop }) as unknown as EventSource,
  };
}

// One round: first render and one-item update of each, in fresh roots.
(window as unknown as { benchRound: (count: number) => Promise<number[]> }).benchRound = async (count: number) => {
  const host = document.getElementById("bench")!;
  host.replaceChildren();
  const middle = Math.floor(count / 2);
  const first = segments(count);
  const merged = segments(count, middle);
  // A poll merge keeps unchanged segments as the same objects.
  const next = first.map((segment, i) => (i === middle ? merged[i]! : segment));
  const changedText = merged[middle]!.text;
  const viewHost = host.appendChild(document.createElement("div"));
  const viewRoot = createRoot(viewHost);
  const viewRows = () => viewHost.querySelectorAll(".pv-live-row");
  const viewFirst = await timed(() => viewRoot.render(<LiveRecordingView {...viewProps(first)} />), () => viewRows().length === count);
  const viewUpdate = await timed(
    () => viewRoot.render(<LiveRecordingView {...viewProps(next)} />),
    () => viewRows()[middle]?.textContent?.includes(changedText) === true,
  );
  viewRoot.unmount();
  const texts = first.map((segment) => segment.text);
  const plainHost = host.appendChild(document.createElement("div"));
  const plainRoot = createRoot(plainHost);
  const items = () => plainHost.querySelectorAll("li");
  const plainFirst = await timed(() => plainRoot.render(<Plain texts={texts} />), () => items().length === count);
  const changedTexts = texts.slice();
  changedTexts[middle] = changedText;
  const plainUpdate = await timed(() => plainRoot.render(<Plain texts={changedTexts} />), () => items()[middle]?.textContent === changedText);
  plainRoot.unmount();
  // The translation panel lists every stable segment with its stored translation.
  const panelHost = host.appendChild(document.createElement("div"));
  const panelRoot = createRoot(panelHost);
  const entries = () => panelHost.querySelectorAll(".companion-translation-entry");
  const panel = (list: Segment[]) => (
    <LivePanelSurface recording={{ ...status(list), live: { ...status(list).live!, last_error: null } } as never} sessionReady fixedView="translation" surfaceError={null} />
  );
  const changedTranslation = merged[middle]!.translations!.en!;
  const panelFirst = await timed(() => panelRoot.render(panel(first)), () => entries().length === count);
  const panelUpdate = await timed(() => panelRoot.render(panel(next)), () => entries()[middle]?.textContent?.includes(changedTranslation) === true);
  panelRoot.unmount();
  return [viewFirst, plainFirst, viewUpdate, plainUpdate, panelFirst, panelUpdate];
};
