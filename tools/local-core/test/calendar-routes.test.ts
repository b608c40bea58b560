// Calendar at the stand-in: the VEVENT reader's times and links, the version checks of the candidate actions and
// the source permission, and a prepare that never starts a recording.
import assert from "node:assert/strict";
import { test } from "node:test";
import { readEvents } from "../src/ics.js";
import { openCore } from "./session-client.js";

const ICS = [
  "BEGIN:VCALENDAR",
  "BEGIN:VEVENT",
  "SUMMARY:週次定例",
  "DTSTART;TZID=Asia/Tokyo:20261217T100000",
  "DTEND;TZID=Asia/Tokyo:20261217T110000",
  "LOCATION:https://acme.zoom.us/j/123",
  "END:VEVENT",
  "BEGIN:VEVENT",
  "SUMMARY:採用面談\\, 2回目",
  "DTSTART:20261218T050000Z",
  "DTEND:20261218T060000Z",
  "DESCRIPTION:会議室A\\n https://meet.goo",
  " gle.com/abc-defg-hij",
  "END:VEVENT",
  "BEGIN:VEVENT",
  "SUMMARY:浮動時刻",
  "DTSTART:20261219T090000",
  "END:VEVENT",
  "BEGIN:VEVENT",
  "DTSTART:20261219T090000Z",
  "END:VEVENT",
  "END:VCALENDAR",
  "",
].join("\r\n");

test("the reader converts zones, unfolds lines, unescapes text and finds meeting links", () => {
  const events = readEvents(ICS, "Europe/Berlin");
  assert.deepEqual(events, [
    { title: "週次定例", starts_at: "2026-12-17T01:00:00.000Z", ends_at: "2026-12-17T02:00:00.000Z", meeting_link: true },
    { title: "採用面談, 2回目", starts_at: "2026-12-18T05:00:00.000Z", ends_at: "2026-12-18T06:00:00.000Z", meeting_link: true },
    // A floating time is read in the fallback zone; without an end the event ends where it starts.
    { title: "浮動時刻", starts_at: "2026-12-19T08:00:00.000Z", ends_at: "2026-12-19T08:00:00.000Z", meeting_link: false },
  ]);
});

test("sync, act, prepare and stop a source, each against the current version", async () => {
  const { call } = await openCore();
  const sync = (content: string, fallback = "UTC") =>
    call("/api/v1/calendar/sources/sync", "POST", {
      content,
      display_name: "team.ics",
      source_kind: "local_ics",
      explicitly_approved: true,
      allowed_fields: ["title"],
      fallback_timezone: fallback,
    });
  assert.equal((await sync(ICS, "Not/AZone")).status, 400);
  assert.equal((await sync(ICS)).status, 200);
  assert.equal((await sync(ICS)).status, 200, "a second read replaces the first one's candidates");
  const [source] = (await call("/api/v1/calendar/sources")).json.sources;
  assert.equal(source.record_version, 2);
  let candidates = (await call("/api/v1/calendar/candidates")).json.candidates;
  assert.deepEqual(candidates.map((c: { detection_reason: string }) => c.detection_reason), ["meeting_link_detected", "meeting_link_detected", "calendar_event"]);
  const first = candidates[0];

  const prepared = await call(`/api/v1/calendar/candidates/${first.candidate_id}/prepare`, "POST", { expected_version: first.record_version });
  assert.equal(prepared.json.starts_recording, false);
  assert.equal(prepared.json.prefill.title, "週次定例");
  const stale = await call(`/api/v1/calendar/candidates/${first.candidate_id}/action`, "POST", { action: "ignore", expected_version: first.record_version + 1 });
  assert.equal(stale.status, 409);
  const until = new Date(Date.now() + 600_000).toISOString();
  const snoozed = await call(`/api/v1/calendar/candidates/${first.candidate_id}/action`, "POST", { action: "snooze", expected_version: first.record_version, snoozed_until: until });
  assert.equal(snoozed.status, 200, snoozed.body);
  candidates = (await call("/api/v1/calendar/candidates")).json.candidates;
  assert.equal(candidates[0].state, "snoozed");
  assert.equal(candidates[0].snoozed_until, until);
  const ignored = await call(`/api/v1/calendar/candidates/${candidates[1].candidate_id}/action`, "POST", { action: "ignore", expected_version: 1 });
  assert.equal(ignored.status, 200);
  assert.equal((await call("/api/v1/calendar/candidates")).json.candidates.length, 2);

  assert.equal((await call(`/api/v1/calendar/sources/${source.source_id}/permission`, "PATCH", { permission_state: "revoked", expected_version: 1 })).status, 409);
  assert.equal((await call(`/api/v1/calendar/sources/${source.source_id}/permission`, "PATCH", { permission_state: "revoked", expected_version: 2 })).status, 200);
  assert.deepEqual((await call("/api/v1/calendar/candidates")).json.candidates, [], "a stopped source shows no candidates");
});

test("the home set starts with candidates read earlier: a snoozed one first, then the pending ones", async () => {
  const { call } = await openCore();
  assert.equal((await call("/__control/reset", "POST", { fixture: "home" })).status, 200);
  const candidates = (await call("/api/v1/calendar/candidates")).json.candidates;
  assert.deepEqual(
    candidates.map((candidate: { title: string; state: string }) => [candidate.title, candidate.state]),
    [["見送った朝会", "snoozed"], ["顧客定例", "pending"], ["採用面談の振り返り", "pending"]],
  );
  const next = candidates[1];
  const prepared = await call(`/api/v1/calendar/candidates/${next.candidate_id}/prepare`, "POST", { expected_version: next.record_version });
  assert.equal(prepared.status, 200, prepared.body);
  assert.equal(prepared.json.prefill.title, "顧客定例");
  assert.equal(prepared.json.starts_recording, false);
  assert.deepEqual((await call("/api/v1/calendar/candidates")).json.candidates, candidates, "a prepare changes no candidate");
});
