// The FINAL job of a meeting, watched to its receipt: one chain of watchers, the receipt poll, and the reprocess
// from saved audio. A watcher never concludes from an unchanged receipt unless told to, and never sends a second
// process request with other expectations than its first.
import { describeError, isRecord, isTransientRequestError } from "../foundation";
import {
  checkFinalProcessingReceipt,
  completionProven,
  describeFinalProcessingFailure,
  finalProcessingEstimate,
  hasFinalRevision,
  isPending,
  isTerminal,
  receiptFingerprint,
  receiptMatches,
  reprocessBody,
  watchProcessBody,
  type FinalProcessingReceipt,
  type ProcessBody,
} from "./final-receipt";

export const FINAL_TIMINGS = { process: 10_000, receipt: 10_000, reload: 10_000, pause: 1_000, unchangedLimit: 3, readFailureLimit: 3 } as const;

export const FINAL_TEXTS = {
  running: "FINAL文字起こしはバックグラウンドで継続しています。保存済みの原音は変更せず、完了状態を確認しています。",
  readWaiting: "FINAL文字起こしはバックグラウンドで継続しています。完了状態の再確認を待っています。",
  noReceipt: "原音は保存済みです。FINAL処理receiptを確認できなかったため、内容の異なる処理要求は送信していません。ノートを再読込してください。",
  readUnavailable: "原音は保存済みです。FINAL処理の保存状態を連続して確認できませんでした。少し待ってからノートを再読込し、再処理してください。",
  bindingMismatch: "原音は保存済みです。FINAL処理receiptが対象のジョブまたは原音と一致しませんでした。保存済みの状態を再確認してから再処理してください。",
  receiptProblem: "原音は保存済みです。FINAL処理receiptを確認できませんでした。保存済みの状態を再確認してから再処理してください。",
  completed: "原音は保存済みです。FINAL文字起こしと議事録のローカル処理が完了しました。",
  unproven: "原音は保存済みです。FINAL処理の完了証跡を確認できませんでした。ノートから保存済みの状態を再確認してください。",
  notReloaded: "原音とFINAL処理結果は保存済みですが、最新の文字起こし表示を再読込できませんでした。ノートから再確認してください。",
  reprocessing: "保存済みの原音からFINAL文字起こしを再処理しています。録音データは変更しません。",
  reprocessAdded: "保存済みの原音から新しいFINAL版と議事録を追加しました。以前の版も保持しています。",
  reprocessMade: "保存済みの原音からFINAL文字起こしと議事録を再生成しました。",
  reprocessUnproven: "原音は保存済みです。FINAL処理の完了証跡を確認できませんでした。最新の保存状態を再確認してから再処理してください。",
  reprocessNotReloaded: "FINAL処理結果は保存済みですが、最新表示を再読込できませんでした。このノートを再読込してください。",
} as const;

export const processFailedText = (failure: unknown) =>
  "原音は保存済みです。FINAL文字起こしは完了していません（" + describeError(failure) + "）。LIVE表示とは別に、ノートから再処理できます。";
export const reprocessFailedText = (failure: unknown) => "原音は保存済みです。FINAL文字起こしを再処理できませんでした（" + describeError(failure) + "）。";

export type PollOutcome =
  | { kind: "terminal"; receipt: FinalProcessingReceipt }
  | { kind: "receipt_unavailable"; reason: "missing_or_malformed" | "unchanged_terminal" | "binding_mismatch" }
  | { kind: "read_unavailable" }
  | { kind: "cancelled" };

export type ReceiptReader = (meetingId: string, signal: AbortSignal) => Promise<unknown>;

export function sleepUnlessAborted(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    }
    signal.addEventListener("abort", done, { once: true });
  });
}

// The receipt field of a final-processing answer: undefined when the answer is not one, null for no receipt.
export function receiptOfAnswer(answer: unknown): FinalProcessingReceipt | null | undefined {
  if (!isRecord(answer) || !Object.prototype.hasOwnProperty.call(answer, "final_processing")) return undefined;
  if (answer.final_processing === null) return null;
  return checkFinalProcessingReceipt(answer.final_processing) ?? undefined;
}

export async function pollFinalProcessingReceipt(options: {
  meetingId: string;
  baselineFingerprint: string | null;
  expectedJob: string | null;
  expectedAudio: string | null;
  acceptUnchangedTerminal: boolean;
  onPending: () => void;
  onReadUnavailable: (text: string) => void;
  resubmit: (() => Promise<unknown>) | null;
  signal: AbortSignal;
  isCurrent: () => boolean;
  read: ReceiptReader;
}): Promise<PollOutcome> {
  let unchanged = 0;
  let failures = 0;
  const current = () => options.isCurrent() && !options.signal.aborted;
  while (current()) {
    let answer: unknown;
    let readOk = true;
    try {
      answer = await options.read(options.meetingId, options.signal);
    } catch {
      readOk = false;
    }
    if (!current()) return { kind: "cancelled" };
    let resubmitNow = false;
    if (readOk) {
      failures = 0;
      const receipt = receiptOfAnswer(answer) ?? null;
      const matches = receiptMatches(receipt, { jobId: options.expectedJob, audio: options.expectedAudio });
      if (matches && isPending(receipt)) {
        unchanged = 0;
        options.onPending();
        resubmitNow = receipt.status === "queued";
      } else if (matches && isTerminal(receipt) && (receiptFingerprint(receipt) !== options.baselineFingerprint || options.acceptUnchangedTerminal)) {
        return { kind: "terminal", receipt };
      } else {
        unchanged += 1;
        options.onPending();
        resubmitNow = true;
        if (unchanged >= FINAL_TIMINGS.unchangedLimit)
          return { kind: "receipt_unavailable", reason: !receipt ? "missing_or_malformed" : matches ? "unchanged_terminal" : "binding_mismatch" };
      }
    } else {
      failures += 1;
      options.onReadUnavailable(FINAL_TEXTS.readWaiting);
      if (failures >= FINAL_TIMINGS.readFailureLimit) return { kind: "read_unavailable" };
    }
    if (resubmitNow && options.resubmit) options.resubmit().catch(() => {});
    await sleepUnlessAborted(FINAL_TIMINGS.pause, options.signal);
  }
  return { kind: "cancelled" };
}

export function pollProblemText(outcome: PollOutcome): string {
  if (outcome.kind === "read_unavailable") return FINAL_TEXTS.readUnavailable;
  if (outcome.kind === "receipt_unavailable" && outcome.reason === "binding_mismatch") return FINAL_TEXTS.bindingMismatch;
  return FINAL_TEXTS.receiptProblem;
}

export type OpenNote = { meetingId: string; revisionId: string | null; revisionKind: string | null; receipt: FinalProcessingReceipt | null };

// What the watcher needs of the workspace; the workspace gives the real ones, tests script them.
export type FinalWatchContext = {
  alive: () => boolean;
  request: (path: string, init: RequestInit, deadline: number) => Promise<unknown>;
  listReceipt: (meetingId: string) => FinalProcessingReceipt | null;
  durationUs: (meetingId: string) => number | undefined;
  openNote: () => OpenNote | null;
  setBackground: (meetingId: string, tone: "notice" | "error", message: string) => void;
  setGeneralNotice: (message: string) => void;
  setGeneralError: (update: string | ((current: string) => string)) => void;
  setReprocessBusy: (busy: boolean) => void;
  reloadList: () => Promise<void>;
  reloadMeeting: (meetingId: string) => Promise<unknown>;
  storeNote: (answer: unknown) => void;
  now: () => number;
  randomUuid: () => string;
};

const RELOAD_FAILED_MARK = "ただし最新状態の再読込に失敗しました";

const path = (meetingId: string, tail: string) => `/api/v1/meetings/${encodeURIComponent(meetingId)}/${tail}`;

export class FinalProcessingWatch {
  private readonly watched = new Set<string>();
  private readonly controllers = new Map<string, AbortController>();
  private chain: Promise<void> = Promise.resolve();
  private reprocessInFlight = false;
  private reprocessGeneration = 0;
  private reprocessController: AbortController | null = null;
  private readonly keys = new Map<string, string>();
  // Settled once a watched meeting's job request has been answered, or its watch ended without one.
  private readonly requested = new Map<string, { settled: Promise<void>; settle: () => void }>();

  constructor(private readonly context: FinalWatchContext) {}

  isWatched(meetingId: string): boolean {
    return this.watched.has(meetingId);
  }

  // The program's exit waits for this after a stop, so the FINAL job of the stopped recording is asked for before
  // the page ends with the process.
  whenRequested(meetingId: string): Promise<void> {
    return this.requested.get(meetingId)?.settled ?? Promise.resolve();
  }

  private settleRequested(meetingId: string): void {
    this.requested.get(meetingId)?.settle();
    this.requested.delete(meetingId);
  }

  dispose(): void {
    for (const meetingId of [...this.requested.keys()]) this.settleRequested(meetingId);
    for (const controller of this.controllers.values()) controller.abort();
    this.controllers.clear();
    this.reprocessController?.abort();
  }

  private readReceipt = (meetingId: string, signal: AbortSignal) =>
    this.context.request(path(meetingId, "final-processing"), { signal }, FINAL_TIMINGS.receipt);

  private process(meetingId: string, body: ProcessBody, signal?: AbortSignal) {
    return this.context.request(path(meetingId, "process"), { method: "POST", body: JSON.stringify(body), signal }, FINAL_TIMINGS.process);
  }

  private runningNotice(meetingId: string, receipt: FinalProcessingReceipt | null, base: string = FINAL_TEXTS.running): string {
    const estimate = finalProcessingEstimate(this.context.durationUs(meetingId), receipt?.started_at, this.context.now());
    return estimate ? `${base} ${estimate}` : base;
  }

  // Resumes the jobs left queued or running, once per meeting while it is watched.
  resume(meetings: ReadonlyArray<Record<string, unknown>>): void {
    for (const meeting of meetings) {
      const receipt = checkFinalProcessingReceipt(meeting.final_processing);
      if (meeting.audio_available === true && isPending(receipt) && typeof meeting.meeting_id === "string")
        this.monitorFinalProcessing(meeting.meeting_id, receipt);
    }
  }

  monitorFinalProcessing(meetingId: string, given?: FinalProcessingReceipt | null, baseline?: string | null): Promise<void> {
    if (this.watched.has(meetingId)) return Promise.resolve();
    this.watched.add(meetingId);
    let settle = () => {};
    const settled = new Promise<void>((resolve) => (settle = resolve));
    this.requested.set(meetingId, { settled, settle });
    const controller = new AbortController();
    this.controllers.set(meetingId, controller);
    const known0 = given ?? this.context.listReceipt(meetingId);
    const note = this.context.openNote();
    const base = baseline ?? (note?.meetingId === meetingId ? note.revisionId : null);
    const run = () =>
      this.watch(meetingId, known0, base, controller).finally(() => {
        this.settleRequested(meetingId);
        this.watched.delete(meetingId);
        if (this.controllers.get(meetingId) === controller) this.controllers.delete(meetingId);
      });
    const next = this.chain.then(run, run);
    this.chain = next.catch(() => {});
    return this.chain;
  }

  private async watch(meetingId: string, given: FinalProcessingReceipt | null, baseline: string | null, controller: AbortController): Promise<void> {
    const c = this.context;
    const current = () => c.alive() && this.controllers.get(meetingId) === controller && !controller.signal.aborted;
    const say = (tone: "notice" | "error", message: string): void => {
      if (current()) c.setBackground(meetingId, tone, message);
    };
    let known = given;
    if (!known) {
      let answer: unknown;
      try {
        answer = await this.readReceipt(meetingId, controller.signal);
      } catch {
        return say("error", FINAL_TEXTS.noReceipt);
      }
      if (!current()) return;
      const receipt = receiptOfAnswer(answer);
      if (receipt === undefined) return say("error", FINAL_TEXTS.noReceipt);
      known = receipt;
    }
    const body = watchProcessBody(known);
    const resubmit = () => this.process(meetingId, body);
    const poll = (shown: FinalProcessingReceipt | null, job: string | null, audio: string | null, acceptUnchanged: boolean, again: (() => Promise<unknown>) | null) =>
      pollFinalProcessingReceipt({
        meetingId,
        baselineFingerprint: receiptFingerprint(known),
        expectedJob: job,
        expectedAudio: audio,
        acceptUnchangedTerminal: acceptUnchanged,
        onPending: () => say("notice", this.runningNotice(meetingId, shown)),
        onReadUnavailable: (text) => say("notice", text),
        resubmit: again,
        signal: controller.signal,
        isCurrent: current,
        read: this.readReceipt,
      });
    let terminal: FinalProcessingReceipt | null = null;
    let fromPolling = false;
    try {
      const answer = await this.process(meetingId, body, controller.signal).finally(() => this.settleRequested(meetingId));
      if (!current()) return;
      const receipt = checkFinalProcessingReceipt(isRecord(answer) ? answer.final_processing : null);
      const expected = known ? { jobId: known.job_id, audio: known.source_audio_sha256 } : {};
      const counts =
        isTerminal(receipt) &&
        receiptMatches(receipt, expected) &&
        (!known || receiptFingerprint(receipt) !== receiptFingerprint(known) || isTerminal(known));
      if (counts && receipt) terminal = receipt;
      else {
        say("notice", this.runningNotice(meetingId, receipt ?? known));
        const outcome = await poll(receipt ?? known, known?.job_id ?? receipt?.job_id ?? null, known?.source_audio_sha256 ?? receipt?.source_audio_sha256 ?? null, false, resubmit);
        if (outcome.kind === "cancelled") return;
        if (outcome.kind !== "terminal") return say("error", pollProblemText(outcome));
        terminal = outcome.receipt;
        fromPolling = true;
      }
    } catch (failure) {
      if (!current()) return;
      if (!known && !isTransientRequestError(failure)) return say("error", processFailedText(failure));
      say("notice", this.runningNotice(meetingId, known));
      const outcome = await poll(known, known?.job_id ?? null, known?.source_audio_sha256 ?? null, isTerminal(known), isTransientRequestError(failure) ? resubmit : null);
      if (outcome.kind === "cancelled") return;
      if (outcome.kind !== "terminal") return say("error", pollProblemText(outcome));
      terminal = outcome.receipt;
      fromPolling = true;
    }
    if (terminal.status === "failed") return say("error", describeFinalProcessingFailure(terminal));
    await this.concludeCompleted(meetingId, terminal, baseline, current, (text) => {
      if (fromPolling) say("notice", text);
      else if (current()) {
        c.setGeneralNotice(text);
        // The reload failure an earlier step reported is overtaken by this proven reload.
        c.setGeneralError((shown) => (shown.includes(RELOAD_FAILED_MARK) ? "" : shown));
      }
    }, (text) => say("error", text));
  }

  private async concludeCompleted(
    meetingId: string,
    receipt: FinalProcessingReceipt,
    baseline: string | null,
    current: () => boolean,
    succeed: (text: string) => void,
    fail: (text: string) => void,
    texts: { done: string; unproven: string; notReloaded: string } = { done: FINAL_TEXTS.completed, unproven: FINAL_TEXTS.unproven, notReloaded: FINAL_TEXTS.notReloaded },
  ): Promise<void> {
    const [, meeting] = await Promise.allSettled([this.context.reloadList(), this.context.reloadMeeting(meetingId)]);
    if (!current()) return;
    if (meeting.status !== "fulfilled") return fail(texts.notReloaded);
    if (!completionProven(meeting.value, meetingId, receipt, baseline)) return fail(texts.unproven);
    this.context.storeNote(meeting.value);
    succeed(texts.done);
  }

  // From the note page: a new FINAL from the saved audio. True only when the new result was proven.
  async reprocessMeeting(meetingId: string): Promise<boolean> {
    const c = this.context;
    const note = c.openNote();
    const shown = note?.meetingId === meetingId ? note : null;
    const receipt = shown ? shown.receipt : c.listReceipt(meetingId);
    if (!c.alive() || this.reprocessInFlight || this.watched.has(meetingId) || isPending(receipt)) return false;
    const generation = ++this.reprocessGeneration;
    this.reprocessController?.abort();
    const controller = new AbortController();
    this.reprocessController = controller;
    this.reprocessInFlight = true;
    c.setReprocessBusy(true);
    c.setGeneralError("");
    c.setGeneralNotice("");
    this.watched.add(meetingId);
    const current = () => c.alive() && generation === this.reprocessGeneration && !controller.signal.aborted;
    const say = (tone: "notice" | "error", message: string): void => {
      if (current()) c.setBackground(meetingId, tone, message);
    };
    say("notice", this.runningNotice(meetingId, receipt, FINAL_TEXTS.reprocessing));
    const baseline = shown?.revisionId ?? null;
    const known = shown?.receipt ?? null;
    const hasFinal = shown !== null && hasFinalRevision(shown.revisionKind);
    const { body, usesKey } = reprocessBody(hasFinal, known, () => {
      const kept = this.keys.get(meetingId) ?? `desktop-final-reprocess-v1:${meetingId}:${c.randomUuid()}`;
      this.keys.set(meetingId, kept);
      return kept;
    });
    if (!usesKey) this.keys.delete(meetingId);
    const resubmit = () => this.process(meetingId, body);
    const expected = { jobId: known?.job_id ?? null, audio: known?.source_audio_sha256 ?? null };
    let proven = false;
    let settled = false; // the job ended for good one way or the other, so the kept key is done with
    try {
      let terminal: FinalProcessingReceipt | null = null;
      try {
        const answer = await this.process(meetingId, body, controller.signal);
        if (!current()) return false;
        const got = checkFinalProcessingReceipt(isRecord(answer) ? answer.final_processing : null);
        if (got?.status === "completed" && receiptMatches(got, expected) && receiptFingerprint(got) !== receiptFingerprint(known)) terminal = got;
        else {
          const outcome = await this.pollReprocess(meetingId, known, got, resubmit, controller.signal, current, say);
          if (outcome.kind === "cancelled") return false;
          if (outcome.kind !== "terminal") {
            say("error", pollProblemText(outcome));
            return false;
          }
          terminal = outcome.receipt;
        }
      } catch (failure) {
        if (!current()) return false;
        if (!isTransientRequestError(failure)) {
          settled = true;
          if (c.openNote()?.meetingId === meetingId) say("error", reprocessFailedText(failure));
          return false;
        }
        const outcome = await this.pollReprocess(meetingId, known, null, resubmit, controller.signal, current, say);
        if (outcome.kind === "cancelled") return false;
        if (outcome.kind !== "terminal") {
          say("error", pollProblemText(outcome));
          return false;
        }
        terminal = outcome.receipt;
      }
      settled = true;
      if (terminal.status === "failed") {
        say("error", describeFinalProcessingFailure(terminal));
        return false;
      }
      await this.concludeCompleted(meetingId, terminal, baseline, current, (text) => {
        proven = true;
        say("notice", text);
      }, (text) => say("error", text), {
        done: hasFinal ? FINAL_TEXTS.reprocessAdded : FINAL_TEXTS.reprocessMade,
        unproven: FINAL_TEXTS.reprocessUnproven,
        notReloaded: FINAL_TEXTS.reprocessNotReloaded,
      });
      return proven;
    } finally {
      if (settled) this.keys.delete(meetingId);
      this.watched.delete(meetingId);
      if (generation === this.reprocessGeneration) {
        this.reprocessInFlight = false;
        c.setReprocessBusy(false);
      }
    }
  }

  private pollReprocess(
    meetingId: string,
    known: FinalProcessingReceipt | null,
    answered: FinalProcessingReceipt | null,
    resubmit: () => Promise<unknown>,
    signal: AbortSignal,
    current: () => boolean,
    say: (tone: "notice" | "error", message: string) => void,
  ): Promise<PollOutcome> {
    return pollFinalProcessingReceipt({
      meetingId,
      baselineFingerprint: receiptFingerprint(known),
      expectedJob: known?.job_id ?? answered?.job_id ?? null,
      expectedAudio: known?.source_audio_sha256 ?? answered?.source_audio_sha256 ?? null,
      acceptUnchangedTerminal: false,
      onPending: () => say("notice", this.runningNotice(meetingId, answered ?? known)),
      onReadUnavailable: (text) => say("notice", text),
      resubmit,
      signal,
      isCurrent: current,
      read: this.readReceipt,
    });
  }
}
