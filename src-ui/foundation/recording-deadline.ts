// One recording request under a deadline: the first of settling, the deadline and the caller's abort wins.
import { RecordingRequestTimeoutError as TimeoutBase } from "./describe-error";

export type RecordingOperation = "status" | "stop" | "action";

export class RecordingDeadlineError extends TimeoutBase {
  readonly code: string;
  constructor(
    readonly operation: RecordingOperation,
    readonly deadlineMs: number,
  ) {
    super(`recording_${operation}_request_timeout`);
    this.code = this.message;
  }
}

function abortError(): Error {
  return typeof DOMException !== "undefined" ? new DOMException("The operation was aborted.", "AbortError") : Object.assign(new Error("aborted"), { name: "AbortError" });
}

export function withRecordingDeadline<T>(
  milliseconds: number,
  request: (signal: AbortSignal) => Promise<T>,
  options: { signal?: AbortSignal; operation?: RecordingOperation } = {},
): Promise<T> {
  if (typeof milliseconds !== "number" || !Number.isFinite(milliseconds) || milliseconds < 0)
    return Promise.reject(new Error("recording_request_timeout_invalid"));
  if (options.signal?.aborted) return Promise.reject(abortError());
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    let done = false;
    const finish = (settle: () => void) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      options.signal?.removeEventListener("abort", onAbort);
      settle();
    };
    const onAbort = () => {
      controller.abort();
      finish(() => reject(abortError()));
    };
    const timer = setTimeout(() => {
      controller.abort();
      finish(() => reject(new RecordingDeadlineError(options.operation ?? "status", milliseconds)));
    }, milliseconds);
    options.signal?.addEventListener("abort", onAbort, { once: true });
    request(controller.signal).then(
      (value) => finish(() => resolve(value)),
      (failure: unknown) => finish(() => reject(failure)),
    );
  });
}
