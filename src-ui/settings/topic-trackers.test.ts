// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  formOfTracker,
  localDayBound,
  readTopicTracker,
  readTopicTrackerAggregate,
  readTopicTrackerList,
  splitTerms,
  trackerValuesOf,
  validDeleteAnswer,
} from "./topic-trackers";
import { aggregate, evidence, ID, OTHER, tracker } from "../test-support/insight-fixtures";

describe("topic tracker answers", () => {
  it.each<[string, unknown, boolean]>([
    ["a whole tracker", tracker(), true],
    ["an upper-case id", tracker({ topic_tracker_id: ID.toUpperCase() }), true],
    ["a UUID version 4 id", tracker({ topic_tracker_id: "3f2b8c1e-9d4a-4b6e-8f1a-2c3d4e5f6a7b" }), false],
    ["an empty name", tracker({ name: "" }), false],
    ["an empty keyword", tracker({ keywords: ["採用", ""] }), false],
    ["record version 0", tracker({ record_version: 0 }), false],
    ["a bound that is no date", tracker({ started_at_from: "soon" }), false],
    ["another processing route", tracker({ processing_route: "cloud" }), false],
    ["a member named path", tracker({ path: "/home/user" }), false],
  ])("%s: valid %s", (_name, value, valid) => {
    expect(readTopicTracker(value) !== null).toBe(valid);
  });

  it.each<[string, unknown, boolean]>([
    ["two trackers", { items: [tracker(), tracker({ topic_tracker_id: OTHER })], total: 2, processing_route: "local" }, true],
    ["a total that differs", { items: [tracker()], total: 2, processing_route: "local" }, false],
    ["a repeated id", { items: [tracker(), tracker({ name: "別" })], total: 2, processing_route: "local" }, false],
    ["a repeated id in another case", { items: [tracker(), tracker({ topic_tracker_id: ID.toUpperCase() })], total: 2, processing_route: "local" }, false],
    ["a path deep in a list", { items: [tracker({ keywords: ["x"], extra: [{ nested: { path: "C:\\" } }] })], total: 1, processing_route: "local" }, false],
  ])("list with %s: valid %s", (_name, value, valid) => {
    expect(readTopicTrackerList(value) !== null).toBe(valid);
  });

  it.each<[string, unknown, boolean]>([
    ["the whole aggregate", aggregate(), true],
    ["evidence ending where it starts", aggregate({ evidence: [evidence({ end_us: 0 })] }), false],
    ["evidence with a nested path", aggregate({ evidence: [{ ...evidence(), source: { path: "/data/x.wav" } }] }), false],
    ["a trend date that is no day", aggregate({ trend: [{ date: "2026-11-12T00:00", mention_count: 1, meeting_count: 1 }] }), false],
    ["an index state not known", aggregate({ index: { state: "broken", expected_segment_count: 1, indexed_segment_count: 1 } }), false],
    ["the tracker of another id", aggregate({ tracker: tracker({ topic_tracker_id: OTHER }) }), false],
    ["no truncation flag", aggregate({ evidence_truncated: undefined }), false],
    ["evidence without a mention", aggregate({ evidence: [evidence({ mention_count: 0 })] }), false],
  ])("aggregate with %s: valid %s", (_name, value, valid) => {
    expect(readTopicTrackerAggregate(value, ID) !== null).toBe(valid);
  });

  it.each<[string, unknown, boolean]>([
    ["the next version", { topic_tracker_id: ID, deleted: true, record_version: 3, processing_route: "local" }, true],
    ["an unchanged version", { topic_tracker_id: ID, deleted: true, record_version: 2, processing_route: "local" }, false],
    ["deleted not exactly true", { topic_tracker_id: ID, deleted: "true", record_version: 3, processing_route: "local" }, false],
    ["another id", { topic_tracker_id: OTHER, deleted: true, record_version: 3, processing_route: "local" }, false],
    ["a path", { topic_tracker_id: ID, deleted: true, record_version: 3, processing_route: "local", path: "" }, false],
  ])("delete answer with %s: valid %s", (_name, value, valid) => {
    expect(validDeleteAnswer(value, ID, 2)).toBe(valid);
  });
});

describe("the tracker form", () => {
  it.each<[string, string[]]>([
    ["採用、候補者", ["採用", "候補者"]],
    ["採用,候補者，面接", ["採用", "候補者", "面接"]],
    [" 採用 \n\n候補者、 、", ["採用", "候補者"]],
    ["", []],
  ])("splits %j", (typed, terms) => {
    expect(splitTerms(typed)).toEqual(terms);
  });

  it("saves a tracker's lists unchanged when filled from it", () => {
    const values = trackerValuesOf(formOfTracker(tracker({ project_id: "019a2b3c-5000-7a00-8b00-000000000002" })));
    expect(values).toMatchObject({ name: "採用", keywords: ["採用", "候補者"], aliases: ["candidate"], project_id: "019a2b3c-5000-7a00-8b00-000000000002" });
  });
});

describe("date bounds in Japan", () => {
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "Asia/Tokyo";
  });
  afterAll(() => {
    process.env.TZ = zone;
  });

  it("are the local day's first and last millisecond with the offset", () => {
    const values = trackerValuesOf({ name: "x", keywords: "x", aliases: "", projectId: "", startDate: "2025-04-01", endDate: "2025-04-30" });
    expect([values.started_at_from, values.started_at_to]).toEqual(["2025-04-01T00:00:00.000+09:00", "2025-04-30T23:59:59.999+09:00"]);
    // 08:30 in Japan on the first day is 23:30 UTC the day before: inside; 08:30 on the day after the end: outside.
    const from = Date.parse(values.started_at_from ?? "");
    const to = Date.parse(values.started_at_to ?? "");
    expect(Date.parse("2025-03-31T23:30:00Z")).toBeGreaterThanOrEqual(from);
    expect(Date.parse("2025-04-30T23:30:00Z")).toBeGreaterThan(to);
    expect(localDayBound("2025-02-30", false)).toBeNull();
  });

  it.each<[string, string, string]>([
    ["bounds with the offset", "2025-04-01T00:00:00.000+09:00", "2025-04-30T23:59:59.999+09:00"],
    ["bounds stored in UTC by earlier versions", "2025-04-01T00:00:00.000Z", "2025-04-30T23:59:59.999Z"],
  ])("%s fill the form with the chosen dates", (_name, from, to) => {
    const form = formOfTracker(tracker({ started_at_from: from, started_at_to: to }));
    expect([form.startDate, form.endDate]).toEqual(["2025-04-01", "2025-04-30"]);
  });
});
