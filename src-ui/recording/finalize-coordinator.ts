// One recording mutation at a time per workspace; ends noticed meanwhile wait and are finalized once per meeting.
import type { RecordingStatus } from "./recording-status";

export type FinalizeStep = (meetingId: string, recording: RecordingStatus) => Promise<void>;

export class FinalizeCoordinator {
  private inFlight = false;
  private readonly queue = new Map<string, RecordingStatus>();
  private readonly finalized = new Set<string>();
  private disposed = false;

  constructor(private readonly finalize: FinalizeStep) {}

  acquireMutation(): (() => void) | null {
    if (this.inFlight || this.disposed) return null;
    this.inFlight = true;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.inFlight = false;
      // Map order is the order in which each meeting first queued; a later request replaced its value only.
      const waiting = [...this.queue.entries()];
      this.queue.clear();
      for (const [meetingId, recording] of waiting) void this.requestFinalize(meetingId, recording);
    };
  }

  isMutationInFlight(): boolean {
    return this.inFlight;
  }

  requestFinalize(meetingId: string, recording: RecordingStatus): Promise<void> | undefined {
    if (this.disposed || this.finalized.has(meetingId)) return undefined;
    if (this.inFlight) {
      this.queue.set(meetingId, recording);
      return undefined;
    }
    this.finalized.add(meetingId);
    this.queue.delete(meetingId);
    return this.finalize(meetingId, recording);
  }

  hasFinalized(meetingId: string): boolean {
    return this.finalized.has(meetingId);
  }

  dispose(): void {
    this.disposed = true;
    this.inFlight = false;
    this.queue.clear();
  }
}
