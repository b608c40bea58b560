// Run by bench/ui-notes-list: the notes list's first render of 10,000 meetings and one search keystroke, against a
// plain list of the same titles rendered and filtered the same way, in jsdom, each as the median of five runs.
import { JSDOM } from "jsdom";
import type { ReactElement } from "react";
import type { NotesListPageProps } from "../notes";

const dom = new JSDOM("<!doctype html><html><body></body></html>", { url: "http://127.0.0.1:8765/" });
Object.assign(globalThis, { window: dom.window, document: dom.window.document, navigator: dom.window.navigator, HTMLElement: dom.window.HTMLElement, Node: dom.window.Node, IS_REACT_ACT_ENVIRONMENT: true });

const React = await import("react");
const { act } = React;
const { createRoot } = await import("react-dom/client");
const { NotesListPage } = await import("../notes");
const { benchMeetings } = await import("../../tools/local-core/fixtures/notes");

// The stand-in's meeting records are what the list reads, with nothing more.
const meetings = benchMeetings(10_000) as unknown as NotesListPageProps["meetings"];
const projects = [{ project_id: "019a2b3c-5000-7a00-8b00-000000000001", name: "営業" }];

function Plain({ query }: { query: string }) {
  const shown = meetings.filter((meeting) => meeting.title.toLowerCase().includes(query.trim().toLowerCase()));
  return React.createElement("ul", null, shown.map((meeting) => React.createElement("li", { key: meeting.meeting_id }, React.createElement("button", { type: "button" }, meeting.title))));
}

function Ours({ query }: { query: string }) {
  return React.createElement(NotesListPage, { meetings, projects, query, onQuery: () => {}, onOpen: () => {}, onUpload: () => {}, onCreateProject: null });
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

// First render, then one keystroke that narrows both lists to the same sixth of the titles.
async function measure(view: (query: string) => ReactElement, keystroke: string): Promise<[number, number]> {
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const start = performance.now();
  await act(async () => root.render(view("")));
  const rendered = performance.now();
  await act(async () => root.render(view(keystroke)));
  const searched = performance.now();
  await act(async () => root.unmount());
  container.remove();
  return [rendered - start, searched - rendered];
}

const ours: Array<[number, number]> = [];
const plain: Array<[number, number]> = [];
await measure((query) => React.createElement(Ours, { query }), "企画");
for (let run = 0; run < 5; run++) {
  ours.push(await measure((query) => React.createElement(Ours, { query }), "企画"));
  plain.push(await measure((query) => React.createElement(Plain, { query }), "企画"));
}
const [oursRender, oursSearch] = [median(ours.map((entry) => entry[0])), median(ours.map((entry) => entry[1]))];
const [plainRender, plainSearch] = [median(plain.map((entry) => entry[0])), median(plain.map((entry) => entry[1]))];
console.log(`first render   notes list ${oursRender.toFixed(1)} ms  plain ${plainRender.toFixed(1)} ms  ratio ${(oursRender / plainRender).toFixed(2)} (reopen above 4)`);
console.log(`one keystroke  notes list ${oursSearch.toFixed(1)} ms  plain ${plainSearch.toFixed(1)} ms  ratio ${(oursSearch / plainSearch).toFixed(2)} (reopen above 2)`);
