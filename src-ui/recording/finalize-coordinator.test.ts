// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { FinalizeCoordinator } from "./finalize-coordinator";
import type { RecordingStatus } from "./recording-status";

const ended = (id: string, note = ""): RecordingStatus => ({ meeting_id: id, active: false, state: note });

describe("finalize coordinator", () => {
  it("queues finalizes during a mutation and replays each meeting once, in first-arrival order", async () => {
    const finalize = vi.fn(async (_id: string, _status: RecordingStatus) => {});
    const coordinator = new FinalizeCoordinator(finalize);
    const release = coordinator.acquireMutation();
    expect(release).not.toBeNull();
    expect(coordinator.acquireMutation()).toBeNull();
    expect(coordinator.requestFinalize("a", ended("a", "first"))).toBeUndefined();
    coordinator.requestFinalize("b", ended("b"));
    coordinator.requestFinalize("a", ended("a", "second"));
    expect(finalize).not.toHaveBeenCalled();
    release!();
    release!();
    expect(finalize.mock.calls.map(([id, status]) => [id, status.state])).toEqual([
      ["a", "second"],
      ["b", ""],
    ]);
    expect(coordinator.requestFinalize("a", ended("a"))).toBeUndefined();
    expect([coordinator.hasFinalized("a"), coordinator.isMutationInFlight()]).toEqual([true, false]);
  });

  it("finalizes at once without a mutation, and nothing after dispose", async () => {
    const finalize = vi.fn(async (_id: string, _status: RecordingStatus) => {});
    const coordinator = new FinalizeCoordinator(finalize);
    await coordinator.requestFinalize("a", ended("a"));
    expect(finalize).toHaveBeenCalledTimes(1);
    const release = coordinator.acquireMutation();
    coordinator.requestFinalize("b", ended("b"));
    coordinator.dispose();
    release?.();
    expect(finalize).toHaveBeenCalledTimes(1);
  });
});
