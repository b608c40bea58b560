// @vitest-environment node
import { describe, expect, it } from "vitest";
import { readHandoffDraft, readHandoffTicket } from "./handoff";
import { isHandoffMeetingUrl, isSupportedMeetingUrl, type MeetingHosts } from "./meeting-url";

const TEST_HOSTS: MeetingHosts = {
  zoom: "zoom.vornai.localhost",
  googleMeet: "meet.vornai.localhost",
  teamsWork: "teams.vornai.localhost",
  teamsPersonal: "teams-live.vornai.localhost",
};

describe("the form check of a meeting link", () => {
  it.each([
    ["zoom", "https://zoom.us/j/123456789", true],
    ["zoom", "  https://zoom.us/j/123456789  ", true],
    ["zoom", "https://us02web.zoom.us/wc/123/join", true],
    ["zoom", "https://zoom.us:443/j/1", true],
    ["zoom", "https://zoom.us:8443/j/1", false],
    ["zoom", "https://zoom.us/j/1#pwd", false],
    ["zoom", "https://zoom.us/j/1#", false],
    ["zoom", "https://zoom.us/j/1 2", false],
    ["zoom", "https://zoom.us/j/", false],
    ["zoom", "https://zoom.us/j//1", false],
    ["zoom", "https://evilzoom.us/j/1", false],
    ["zoom", "http://zoom.us/j/1", false],
    ["zoom", "https://user@zoom.us/j/1", false],
    ["zoom", "https://zoom.us/j/1%0a", false],
    ["zoom", "https://zoom.us/j/1%7F", false],
    ["zoom", "https://zoom.us/j/1%41", true],
    ["google_meet", "https://meet.google.com/abc-defg-hij", true],
    ["google_meet", "https://meet.google.com/ABC-DEFG-HIJ/", true],
    ["google_meet", "https://meet.google.com/abc-defg-hij?authuser=0", true],
    ["google_meet", "https://meet.google.com/abc-defg-hij//", false],
    ["google_meet", "https://meet.google.com/abc-def-ghij", false],
    ["google_meet", "https://meet.google.com/ab_-defg-hij", false],
    ["teams", "https://teams.microsoft.com/l/meetup-join/19%3ameeting", true],
    ["teams", "https://teams.live.com/meet/9391", true],
    ["teams", "https://teams.live.com/meet/", false],
    ["teams", "https://zoom.us/j/1", false],
  ] as const)("%s %j → %s", (service, text, ok) => expect(isSupportedMeetingUrl(service, text)).toBe(ok));

  it("takes its hosts from the build setting and matches nothing else", () => {
    expect(isSupportedMeetingUrl("google_meet", "https://meet.vornai.localhost/abc-defg-hij", TEST_HOSTS)).toBe(true);
    expect(isSupportedMeetingUrl("google_meet", "https://meet.google.com/abc-defg-hij", TEST_HOSTS)).toBe(false);
    expect(isSupportedMeetingUrl("teams", "https://teams-live.vornai.localhost/meet/1", TEST_HOSTS)).toBe(true);
  });

  it("allows a draft twice the form's length, untrimmed", () => {
    const long = "https://zoom.us/j/" + "1".repeat(3_000);
    expect(isSupportedMeetingUrl("zoom", long)).toBe(false);
    expect(isHandoffMeetingUrl("zoom", long)).toBe(true);
    expect(isHandoffMeetingUrl("zoom", long + "1".repeat(1_100))).toBe(false);
    expect(isHandoffMeetingUrl("zoom", " https://zoom.us/j/1")).toBe(false);
  });
});

describe("the handoff's records", () => {
  it.each([
    ["a lower-case code", { code: "0123456789abcdef0123456789abcdef", expiresAtMs: 1 }, true],
    ["an upper-case code", { code: "0123456789ABCDEF0123456789ABCDEF", expiresAtMs: 1 }, false],
    ["a short code", { code: "0123456789abcdef", expiresAtMs: 1 }, false],
    ["an infinite expiry", { code: "0123456789abcdef0123456789abcdef", expiresAtMs: Infinity }, false],
  ])("ticket: %s", (_name, value, ok) => expect(readHandoffTicket(value) !== null).toBe(ok));

  it.each([
    ["a Meet draft", { schemaVersion: 1, service: "google_meet", meetingUrl: "https://meet.google.com/abc-defg-hij" }, true],
    ["a fragment", { schemaVersion: 1, service: "zoom", meetingUrl: "https://zoom.us/j/1#x" }, false],
    ["a host of another service", { schemaVersion: 1, service: "teams", meetingUrl: "https://zoom.us/j/1" }, false],
    ["version 2", { schemaVersion: 2, service: "zoom", meetingUrl: "https://zoom.us/j/1" }, false],
  ])("draft: %s", (_name, value, ok) => expect(readHandoffDraft(value) !== null).toBe(ok));

  it("keeps only the draft's three members", () => {
    expect(readHandoffDraft({ schemaVersion: 1, service: "zoom", meetingUrl: "https://zoom.us/j/1", requestId: "x" })).toEqual({
      schemaVersion: 1,
      service: "zoom",
      meetingUrl: "https://zoom.us/j/1",
    });
  });
});
