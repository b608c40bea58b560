// @vitest-environment node
import { describe, expect, it } from "vitest";
import { checkMeetingList, selectMeeting } from "./meeting-list";
import { checkWorkspaceDirectory } from "./workspace-directory";

const meeting = (meeting_id: string, status = "completed") => ({ meeting_id, title: "t", status, record_version: 0 });
const list = [meeting("a"), meeting("b"), meeting("c", "recording")];

describe("meeting list", () => {
  it.each([
    ["an empty list", { meetings: [] }, true],
    ["good entries with more members", { meetings: [{ ...meeting("a"), duration_us: 5 }] }, true],
    ["no meetings array", { meetings: {} }, false],
    ["a blank id", { meetings: [meeting(" ")] }, false],
    ["a missing title", { meetings: [{ meeting_id: "a", status: "s", record_version: 0 }] }, false],
    ["a blank status", { meetings: [meeting("a", " ")] }, false],
    ["a negative version", { meetings: [{ ...meeting("a"), record_version: -1 }] }, false],
    ["a fractional version", { meetings: [{ ...meeting("a"), record_version: 1.5 }] }, false],
    ["a text version", { meetings: [{ ...meeting("a"), record_version: "1" }] }, false],
    ["an entry that is no object", { meetings: [null] }, false],
  ])("accepts %s: %s", (_name, answer, accepted) => {
    expect(checkMeetingList(answer) !== null).toBe(accepted);
  });

  it.each([
    ["the running recording while nothing is chosen", list, null, false, false, "c"],
    ["the running recording over an automatic selection", list, "a", false, false, "c"],
    ["the user's choice over the running recording", list, "a", true, false, "a"],
    ["the current one while this page records", list, "b", false, true, "b"],
    ["the first meeting when nothing is selected", [meeting("a"), meeting("b")], null, false, false, "a"],
    ["none for an empty list", [], null, false, false, null],
  ])("selects %s", (_name, meetings, current, chosen, recording, selected) => {
    expect(selectMeeting(meetings, current, chosen, recording)).toBe(selected);
  });
});

describe("workspace directory", () => {
  const workspace = { workspace_id: "w", record_version: 1 };
  it.each([
    ["a consistent directory", workspace, [{ workspace_id: "w" }, { name: "no id" }], [{ workspace_id: "w" }], true],
    ["version 0", { ...workspace, record_version: 0 }, [], [], false],
    ["an empty id", { ...workspace, workspace_id: "" }, [], [], false],
    ["a project of another workspace", workspace, [{ workspace_id: "x" }], [], false],
    ["a participant of another workspace", workspace, [], [{ workspace_id: "x" }], false],
  ])("accepts %s: %s", (_name, record, projects, participants, accepted) => {
    expect(checkWorkspaceDirectory(record, { projects }, { participants }) !== null).toBe(accepted);
  });

  it("refuses lists that are not arrays", () => {
    expect(checkWorkspaceDirectory(workspace, { projects: {} }, { participants: [] })).toBeNull();
    expect(checkWorkspaceDirectory(workspace, { projects: [] }, {})).toBeNull();
  });
});
