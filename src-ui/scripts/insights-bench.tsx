// Run by bench/ui-insights: the insights page's first render of 10,000 meetings and one period change, against a
// plain list of the same titles rendered and cut to the same period, in jsdom, each as the median of five runs.
import { JSDOM } from "jsdom";
import type { ReactElement } from "react";
import type { InsightsPageProps } from "../settings";

const dom = new JSDOM("<!doctype html><html><body></body></html>", { url: "http://127.0.0.1:8765/" });
Object.assign(globalThis, { window: dom.window, document: dom.window.document, navigator: dom.window.navigator, HTMLElement: dom.window.HTMLElement, Node: dom.window.Node, IS_REACT_ACT_ENVIRONMENT: true });
// No local core here: the layout's scope answer is refused, so the page shows its default layout.
globalThis.fetch = (async () => new Response("", { status: 503 })) as typeof fetch;

const React = await import("react");
const { act } = React;
const { createRoot } = await import("react-dom/client");
const { InsightsPage } = await import("../settings");
const { benchMeetings } = await import("../../tools/local-core/fixtures/notes");

const meetings = benchMeetings(10_000) as unknown as InsightsPageProps["meetings"];
// The bench set spans 2026 from January 1st; "now" falls at its end so that the 30-day cut keeps a part of it.
const now = () => new Date(Date.UTC(2026, 0, 1) + 10_000 * 3_600_000);
const cut = now().getTime() - 2_592_000_000;

function Plain({ period }: { period: "all" | "30d" }) {
  const shown = period === "all" ? meetings : meetings.filter((meeting) => Date.parse(String(meeting.started_at)) >= cut);
  return React.createElement("ul", null, shown.map((meeting) => React.createElement("li", { key: meeting.meeting_id }, meeting.title)));
}

// The period is the page's own choice: the change goes through its select as the user's would.
function Ours() {
  return React.createElement(InsightsPage, { meetings, projects: [], note: null, onOpenMeeting: () => {}, onOpenEvidence: () => {}, now });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

async function measure(view: (period: "all" | "30d") => ReactElement, change: (container: HTMLElement, root: ReturnType<typeof createRoot>) => Promise<void>): Promise<[number, number]> {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const start = performance.now();
  await act(async () => root.render(view("all")));
  const rendered = performance.now();
  await change(container, root);
  const changed = performance.now();
  await act(async () => root.unmount());
  container.remove();
  return [rendered - start, changed - rendered];
}

const oursRun = () =>
  measure(
    () => React.createElement(Ours),
    async (container) => {
      const select = container.querySelector("select") as HTMLSelectElement;
      await act(async () => {
        select.value = "30d";
        select.dispatchEvent(new dom.window.Event("change", { bubbles: true }));
      });
    },
  );
const plainRun = () =>
  measure(
    (period) => React.createElement(Plain, { period }),
    async (_container, root) => {
      await act(async () => root.render(React.createElement(Plain, { period: "30d" })));
    },
  );

const ours: Array<[number, number]> = [];
const plain: Array<[number, number]> = [];
await oursRun();
for (let run = 0; run < 5; run++) {
  ours.push(await oursRun());
  plain.push(await plainRun());
}
const [oursRender, oursChange] = [median(ours.map((entry) => entry[0])), median(ours.map((entry) => entry[1]))];
const [plainRender, plainChange] = [median(plain.map((entry) => entry[0])), median(plain.map((entry) => entry[1]))];
console.log(`first render   insights ${oursRender.toFixed(1)} ms  plain ${plainRender.toFixed(1)} ms  ratio ${(oursRender / plainRender).toFixed(2)} (reopen above 4)`);
console.log(`period change  insights ${oursChange.toFixed(1)} ms  plain ${plainChange.toFixed(1)} ms  ratio ${(oursChange / plainChange).toFixed(2)} (reopen above 4)`);
