// The recording state of the main workspace: devices, the start, the status poll's end branches, stop and
// finalize, mute and end reminder answers, and the FINAL watch. The shell owns one and hands its parts to pages.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  describeError,
  desktopBridge,
  errorDetailCode,
  isAbortError,
  isRecord,
  isTransientRequestError,
  localApiRequest,
  localApiRequestWithin,
  newUuidV7,
} from "../foundation";
import {
  APPLICATIONS_NOT_OBJECT,
  checkApplicationSources,
  checkDeviceList,
  checkProbeResult,
  DEVICE_LIST_INVALID,
  probeNotice,
  PROBE_INVALID,
  probeUsable,
  unavailableCapabilities,
  type ApplicationAudioSourceList,
  type DeviceList,
  type InputProbeResult,
} from "./audio-devices";
import { automaticTitle, checkFinalProcessingReceipt, isPending, type FinalProcessingReceipt } from "./final-receipt";
import { FinalProcessingWatch, type OpenNote } from "./final-watch";
import { FinalizeCoordinator } from "./finalize-coordinator";
import { withRecordingDeadline } from "./recording-deadline";
import { checkRecordingStatus, RECORDING_STATUS_INVALID, type RecordingStatus } from "./recording-status";
import { buildStartRequest, type StartOptions, type StartSettings } from "./start-request";

export type MeetingSummary = { meeting_id: string; status: string } & Record<string, unknown>;

export const RECORDING_TEXTS = {
  stopping: { title: "録音停止と原音保存を進めています", detail: "ノート詳細へ移動しました。原音の確定後、FINAL文字起こしを自動で開始します。" },
  started: "会議アシスタントを開始しました。利用可能なLIVE機能の状態を確認できます。",
  restored: "会議アシスタントをローカル保存状態から復元しました。停止操作を引き続き利用できます。",
  capabilityMissing: "この環境では選択した端末音声を録音できません。録音設定で端末音声をオフにするか、利用できる入力を選んでください。",
  micUnusable: "マイク入力を確認できません。接続を確認してもう一度お試しください。",
  conflictNotFound:
    "別の録音開始処理と競合しました。録音状態を再読込しましたが、継続中の録音を確認できません。デバイスを再確認してから開始してください。",
  answerLost: "録音開始の応答を確認できませんでした。再送せず、会議一覧の再読込で継続中の録音を確認してください。",
  startReloadFailed: "録音は開始済みですが、会議情報を再読込できませんでした。録音画面の停止操作は引き続き利用できます。",
  stopUnconfirmed: "停止要求は受理されましたが、原音確定をまだ確認できません。状態を再確認してから停止してください。",
  stopFailed: "録音終了の完了をまだ確認できません。保存済みの原音は保持されています。少し待ってから、もう一度停止してください。",
  paused: "録音を一時停止しました。保存済みの原音は保持されています。",
  resumed: "録音を再開しました。",
  reloadAfterAction: "ただし、画面の最新状態を再読込できませんでした。録音操作は引き続き利用できます。",
  finalizing: "原音を確定しました。LIVE表示とは別のFINAL文字起こしをローカルで開始します。",
  finalizeReloadFailed: "原音は保存済みですが、ノートの最新状態を再読込できませんでした。再試行して保存結果を確認してください。",
  recoverable: "録音入力が停止しました。保存済み範囲を復旧画面で確認してください。",
  recoverableUnread: "録音入力が停止しました。保存済み原音は保持されています。復旧状態を再確認してください。",
  unsafeStop: "録音を安全に継続できなかったため停止しました。",
  muteUnconfirmed: "音声入力の切り替えを確認できませんでした。録音は継続しています。",
  reminderFailed: "終了確認を更新できませんでした。録音は継続しています。",
  snoozed: "録音を続けます。10分後に同じ終了候補が続いていれば、もう一度知らせます。",
  continued: "録音を続けます。この終了候補が解消または変化するまで再通知しません。",
} as const;

export const RECORDING_TIMINGS = {
  start: 8_000,
  findList: 1_200,
  findStatus: 1_200,
  findWaits: [0, 200, 600, 1_200],
  stop: 45_000,
  action: 5_000,
  status: 5_000,
  probe: 2_500,
  ladder: [0, 250, 750, 1_500, 3_000, 5_000],
} as const;

export type RecordingOperationName = "probe" | "start" | "pause" | "resume" | "stop" | null;

// What the hook needs of the shell.
export type RecordingWorkspaceHost = {
  sessionReady: boolean;
  mounted: () => boolean;
  listMeetings: (deadline?: number) => Promise<MeetingSummary[]>;
  meetings: () => readonly MeetingSummary[];
  chooseMeeting: (meetingId: string) => void;
  openNoteAfterRecording: (meetingId: string, notice: string | null) => void;
  setGeneralError: (update: string | ((current: string) => string)) => void;
  setGeneralNotice: (text: string) => void;
  setRecordingError: (text: string) => void;
  setBackground: (meetingId: string, tone: "notice" | "error", message: string) => void;
  // The open note's detail, owned by the note page: read for the baselines, written with every reload here.
  openNoteDetail: () => unknown;
  storeNoteDetail: (answer: unknown) => void;
  // Reads the unfinished recordings again; true when the list was loaded.
  loadRecordingRecoveries?: () => Promise<boolean>;
};

const recordingPath = (meetingId: string, tail = "") => `/api/v1/recordings/${encodeURIComponent(meetingId)}${tail}`;
const wait = (ms: number) => (ms > 0 ? new Promise<void>((resolve) => setTimeout(resolve, ms)) : Promise.resolve());

function statusOrThrow(answer: unknown): RecordingStatus {
  const status = checkRecordingStatus(answer);
  if (!status) throw new Error(RECORDING_STATUS_INVALID);
  return status;
}

// The lost start's settlement: the first active recording, among the first four "recording" meetings not excluded.
export async function findActiveRecording(
  exclude: ReadonlySet<string>,
  listMeetings: (deadline: number) => Promise<readonly MeetingSummary[]>,
  readStatus: (meetingId: string, deadline: number) => Promise<unknown> = (meetingId, deadline) =>
    localApiRequestWithin(recordingPath(meetingId), {}, deadline),
): Promise<RecordingStatus | null> {
  for (const pause of RECORDING_TIMINGS.findWaits) {
    await wait(pause);
    let meetings: readonly MeetingSummary[];
    try {
      meetings = await listMeetings(RECORDING_TIMINGS.findList);
    } catch {
      continue;
    }
    const candidates = meetings.filter((meeting) => meeting.status === "recording" && !exclude.has(meeting.meeting_id)).slice(0, 4);
    for (const candidate of candidates) {
      try {
        const status = checkRecordingStatus(await readStatus(candidate.meeting_id, RECORDING_TIMINGS.findStatus));
        if (status?.active && status.meeting_id === candidate.meeting_id) return status;
      } catch {
        // the next candidate
      }
    }
  }
  return null;
}

// The stop's confirmation: six probes after growing waits; only an inactive answer for this meeting counts.
export async function confirmRecordingStopped(
  meetingId: string,
  readStatus: (signal: AbortSignal) => Promise<unknown> = (signal) =>
    localApiRequest(recordingPath(meetingId, "?live_segments=none"), { signal }),
): Promise<RecordingStatus | null> {
  for (const pause of RECORDING_TIMINGS.ladder) {
    await wait(pause);
    try {
      const answer = await withRecordingDeadline(RECORDING_TIMINGS.probe, readStatus, { operation: "status" });
      if (isRecord(answer) && answer.meeting_id === meetingId && typeof answer.active === "boolean" && !answer.active) {
        const status = checkRecordingStatus(answer);
        if (status) return status;
      }
    } catch {
      // the next probe
    }
  }
  return null;
}

export type MeetingDetailAnswer = Record<string, unknown>;

export const FINAL_IN_BACKGROUND = {
  title: "保存済み原音からFINAL文字起こしを処理しています",
  detail: "バックグラウンドで継続します。このノートを開いたまま待つ必要はありません。",
} as const;

// What the note page of the selected meeting says is still going on: its own stop, else its own FINAL job queued
// or running (the shown detail's receipt, else the list entry's); another meeting's never.
export function backgroundProcessingOf(
  selectedMeetingId: string | null,
  stoppingMeetingId: string | null,
  detail: unknown,
  listed: Record<string, unknown> | undefined,
): { title: string; detail: string } | null {
  if (selectedMeetingId === null) return null;
  if (stoppingMeetingId === selectedMeetingId) return RECORDING_TEXTS.stopping;
  const meeting = isRecord(detail) && isRecord(detail.meeting) && detail.meeting.meeting_id === selectedMeetingId ? detail.meeting : null;
  const receipt =
    (meeting && isRecord(detail) ? (checkFinalProcessingReceipt(detail.final_processing) ?? checkFinalProcessingReceipt(meeting.final_processing)) : null) ??
    (listed?.meeting_id === selectedMeetingId ? checkFinalProcessingReceipt(listed.final_processing) : null);
  return isPending(receipt) ? FINAL_IN_BACKGROUND : null;
}

export function useRecordingWorkspace(host: RecordingWorkspaceHost) {
  const hostRef = useRef(host);
  hostRef.current = host;
  const [recording, setRecordingState] = useState<RecordingStatus | null>(null);
  const recordingRef = useRef<RecordingStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [operation, setOperation] = useState<RecordingOperationName>(null);
  const [probe, setProbe] = useState<InputProbeResult | null>(null);
  const probeRef = useRef<InputProbeResult | null>(null);
  const [selectedDeviceId, setSelectedDeviceIdState] = useState<string | null>(null);
  const selectedRef = useRef<string | null>(null);
  const [devices, setDevices] = useState<DeviceList>({ devices: [], capabilities: unavailableCapabilities(), defaultOutput: null, outputStatus: "not_run" });
  const devicesRef = useRef(devices);
  const [applications, setApplications] = useState<ApplicationAudioSourceList>({ capability: "unavailable", sources: [] });
  const [reprocessBusy, setReprocessBusy] = useState(false);
  const [sourceBusy, setSourceBusy] = useState<string | null>(null);
  const generation = useRef(0);
  const baselines = useRef(new Map<string, { revision: string | null; fragment: string }>());
  const busyRef = useRef(false);

  const setRecording = useCallback((status: RecordingStatus | null) => {
    recordingRef.current = status;
    setRecordingState(status);
  }, []);
  const setBusyState = useCallback((value: boolean, op: RecordingOperationName = null) => {
    busyRef.current = value;
    setBusy(value);
    setOperation(value ? op : null);
  }, []);
  const keepProbe = useCallback((result: InputProbeResult | null) => {
    probeRef.current = result;
    setProbe(result);
  }, []);
  const selectDevice = useCallback(
    (deviceId: string | null) => {
      if (selectedRef.current !== deviceId) keepProbe(null);
      selectedRef.current = deviceId;
      setSelectedDeviceIdState(deviceId);
    },
    [keepProbe],
  );

  const openNote = useCallback((): OpenNote | null => {
    const detail = hostRef.current.openNoteDetail();
    if (!isRecord(detail) || !isRecord(detail.meeting) || typeof detail.meeting.meeting_id !== "string") return null;
    return {
      meetingId: detail.meeting.meeting_id,
      revisionId: typeof detail.revision_id === "string" ? detail.revision_id : null,
      revisionKind: typeof detail.revision_kind === "string" ? detail.revision_kind : null,
      receipt: checkFinalProcessingReceipt(detail.final_processing),
    };
  }, []);

  const readMeeting = useCallback(async (meetingId: string, deadline?: number): Promise<MeetingDetailAnswer> => {
    const path = `/api/v1/meetings/${encodeURIComponent(meetingId)}`;
    const answer = deadline === undefined ? await localApiRequest(path) : await localApiRequestWithin(path, {}, deadline);
    if (!isRecord(answer) || !isRecord(answer.meeting)) throw new Error("会議情報の応答形式を確認できませんでした。");
    return answer;
  }, []);
  const reloadMeeting = useCallback(
    async (meetingId: string, deadline?: number): Promise<MeetingDetailAnswer> => {
      const answer = await readMeeting(meetingId, deadline);
      if (hostRef.current.mounted()) hostRef.current.storeNoteDetail(answer);
      return answer;
    },
    [readMeeting],
  );

  const watch = useMemo(
    () =>
      new FinalProcessingWatch({
        alive: () => hostRef.current.mounted(),
        request: (path, init, deadline) => localApiRequestWithin(path, init, deadline),
        listReceipt: (meetingId) =>
          checkFinalProcessingReceipt(hostRef.current.meetings().find((meeting) => meeting.meeting_id === meetingId)?.final_processing),
        durationUs: (meetingId) => {
          const meeting = hostRef.current.meetings().find((entry) => entry.meeting_id === meetingId);
          const held = recordingRef.current?.meeting_id === meetingId ? recordingRef.current.duration_us : undefined;
          return held ?? (typeof meeting?.duration_us === "number" ? meeting.duration_us : undefined);
        },
        openNote,
        setBackground: (meetingId, tone, message) => hostRef.current.setBackground(meetingId, tone, message),
        setGeneralNotice: (text) => hostRef.current.setGeneralNotice(text),
        setGeneralError: (text) => hostRef.current.setGeneralError(text),
        setReprocessBusy,
        reloadList: async () => {
          await hostRef.current.listMeetings(10_000);
        },
        // Read for the proof only: the note shows the result once it is proven.
        reloadMeeting: (meetingId) => readMeeting(meetingId, 10_000),
        storeNote: (answer) => hostRef.current.storeNoteDetail(answer),
        now: () => Date.now(),
        randomUuid: () => (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : newUuidV7()),
      }),
    [openNote, readMeeting],
  );

  const finalizeRecording = useCallback(
    async (meetingId: string, status: RecordingStatus) => {
      const h = hostRef.current;
      const mine = ++generation.current;
      setRecording(status);
      h.openNoteAfterRecording(meetingId, RECORDING_TEXTS.finalizing);
      const remembered = baselines.current.get(meetingId);
      baselines.current.delete(meetingId);
      void watch.monitorFinalProcessing(meetingId, null, remembered ? remembered.revision : undefined);
      try {
        await Promise.all([h.listMeetings(), reloadMeeting(meetingId)]);
      } catch {
        if (mine === generation.current && h.mounted()) h.setGeneralNotice(RECORDING_TEXTS.finalizeReloadFailed);
      }
    },
    [reloadMeeting, setRecording, watch],
  );

  const coordinatorRef = useRef<FinalizeCoordinator | null>(null);
  if (coordinatorRef.current === null) coordinatorRef.current = new FinalizeCoordinator((id, status) => finalizeRef.current(id, status));
  const finalizeRef = useRef(finalizeRecording);
  finalizeRef.current = finalizeRecording;
  const coordinator = coordinatorRef.current;
  useEffect(
    () => () => {
      coordinator.dispose();
      watch.dispose();
    },
    [coordinator, watch],
  );

  const loadAudioDevices = useCallback(async (): Promise<DeviceList> => {
    try {
      const list = checkDeviceList(await localApiRequest("/api/v1/audio/devices"));
      if (!list) throw new Error(DEVICE_LIST_INVALID);
      if (!hostRef.current.mounted()) return list;
      devicesRef.current = list;
      setDevices(list);
      const held = selectedRef.current;
      const next = list.devices.some((device) => device.device_id === held)
        ? held
        : (list.devices.find((device) => device.is_default) ?? list.devices[0])?.device_id ?? null;
      selectDevice(next);
      return list;
    } catch (failure) {
      if (hostRef.current.mounted()) {
        setDevices((held) => ({ ...held, capabilities: unavailableCapabilities() }));
        hostRef.current.setGeneralError(describeError(failure));
      }
      throw failure;
    }
  }, [selectDevice]);

  const loadApplicationAudioSources = useCallback(async (): Promise<ApplicationAudioSourceList> => {
    try {
      const list = checkApplicationSources(await localApiRequest("/api/v1/audio/applications"));
      if (hostRef.current.mounted()) setApplications(list);
      return list;
    } catch (failure) {
      if (hostRef.current.mounted()) {
        setApplications({ capability: "unavailable", sources: [] });
        hostRef.current.setGeneralError(failure instanceof Error && failure.message === APPLICATIONS_NOT_OBJECT ? failure.message : describeError(failure));
      }
      throw failure;
    }
  }, []);

  const requestProbe = useCallback(async (deviceId: string): Promise<InputProbeResult> => {
    const answer = await localApiRequest(`/api/v1/audio/devices/${encodeURIComponent(deviceId)}/probe`, {
      method: "POST",
      body: JSON.stringify({ duration_seconds: 1 }),
    });
    const result = checkProbeResult(answer);
    if (!result) throw new Error(PROBE_INVALID);
    return result;
  }, []);

  const probeInputDevice = useCallback(async () => {
    const deviceId = selectedRef.current;
    if (!deviceId || busyRef.current) return;
    const h = hostRef.current;
    setBusyState(true, "probe");
    h.setGeneralError("");
    h.setGeneralNotice("");
    try {
      const result = await requestProbe(deviceId);
      if (!h.mounted()) return;
      if (selectedRef.current === deviceId) keepProbe(result);
      h.setGeneralNotice(probeNotice(result));
    } catch (failure) {
      if (h.mounted()) h.setGeneralError(describeError(failure));
    } finally {
      if (h.mounted()) setBusyState(false);
    }
  }, [keepProbe, requestProbe, setBusyState]);

  const startRecording = useCallback(
    async (options: StartOptions, settings: StartSettings): Promise<boolean> => {
      const h = hostRef.current;
      const deviceId = selectedRef.current;
      if (!deviceId || busyRef.current || recordingRef.current?.active || coordinator.isMutationInFlight()) return false;
      const capabilities = devicesRef.current.capabilities;
      if (options.captureSystemAudio) {
        const needed = options.applicationSourceId ? capabilities.application_audio.capability : capabilities.system_audio.capability;
        if (needed !== "available") {
          h.setGeneralError(RECORDING_TEXTS.capabilityMissing);
          return false;
        }
      }
      const release = coordinator.acquireMutation();
      if (!release) return false;
      const mine = ++generation.current;
      const listedBefore = new Set(h.meetings().map((meeting) => meeting.meeting_id));
      setBusyState(true, "start");
      h.setGeneralError("");
      h.setGeneralNotice("");
      let released = false;
      const finish = () => {
        if (released) return;
        released = true;
        release();
        if (h.mounted()) setBusyState(false);
      };
      try {
        let result = probeRef.current;
        if (!(result && result.device_id === deviceId && probeUsable(result))) {
          result = await requestProbe(deviceId);
          if (h.mounted()) keepProbe(result);
        }
        if (!probeUsable(result)) {
          h.setGeneralError(RECORDING_TEXTS.micUnusable);
          return false;
        }
        const body = buildStartRequest(deviceId, options, settings);
        let status: RecordingStatus;
        let restored = false;
        try {
          status = statusOrThrow(await localApiRequestWithin("/api/v1/recordings", { method: "POST", body: JSON.stringify(body) }, RECORDING_TIMINGS.start));
        } catch (failure) {
          const conflict = errorDetailCode(failure) === "recording_start_conflict";
          if (!conflict && !isTransientRequestError(failure)) {
            if (h.mounted()) h.setGeneralError(describeError(failure));
            return false;
          }
          const found = await findActiveRecording(conflict ? new Set() : listedBefore, (deadline) => h.listMeetings(deadline));
          if (!found) {
            if (conflict) keepProbe(null);
            if (h.mounted()) h.setGeneralError(conflict ? RECORDING_TEXTS.conflictNotFound : RECORDING_TEXTS.answerLost);
            return false;
          }
          status = found;
          restored = true;
        }
        if (!h.mounted()) return false;
        setRecording(status);
        h.chooseMeeting(status.meeting_id);
        h.setRecordingError("");
        h.setGeneralNotice(restored ? RECORDING_TEXTS.restored : RECORDING_TEXTS.started);
        finish();
        try {
          await Promise.all([h.listMeetings(), reloadMeeting(status.meeting_id)]);
        } catch {
          if (mine === generation.current && h.mounted()) h.setGeneralNotice(RECORDING_TEXTS.startReloadFailed);
        }
        return true;
      } catch (failure) {
        if (h.mounted()) h.setGeneralError(describeError(failure));
        return false;
      } finally {
        finish();
      }
    },
    [coordinator, keepProbe, reloadMeeting, requestProbe, setBusyState, setRecording],
  );

  const controlRecording = useCallback(
    async (action: "pause" | "resume" | "stop"): Promise<boolean> => {
      const h = hostRef.current;
      const current = recordingRef.current;
      if (!current || coordinator.isMutationInFlight()) return false;
      const mine = ++generation.current;
      const release = coordinator.acquireMutation();
      if (!release) return false;
      const meetingId = current.meeting_id;
      setBusyState(true, action);
      h.setGeneralError("");
      h.setGeneralNotice("");
      let result = false;
      const noteFragment = "#page=note&meeting=" + encodeURIComponent(meetingId);
      try {
        if (action === "stop") {
          const note = openNote();
          baselines.current.set(meetingId, { revision: note?.meetingId === meetingId ? note.revisionId : null, fragment: window.location.hash });
          h.openNoteAfterRecording(meetingId, null);
        }
        const deadline = action === "stop" ? RECORDING_TIMINGS.stop : RECORDING_TIMINGS.action;
        let answer: RecordingStatus;
        try {
          answer = statusOrThrow(
            await withRecordingDeadline(
              deadline,
              (signal) =>
                localApiRequest(recordingPath(meetingId, "/" + action), {
                  method: "POST",
                  body: JSON.stringify(action === "stop" ? { timeout_seconds: 10 } : {}),
                  signal,
                }),
              { operation: action === "stop" ? "stop" : "action" },
            ),
          );
        } catch (failure) {
          if (action !== "stop") {
            if (h.mounted()) h.setGeneralError(describeError(failure));
            return false;
          }
          const ended = await confirmRecordingStopped(meetingId);
          if (!ended) {
            if (h.mounted()) h.setRecordingError(RECORDING_TEXTS.stopFailed);
            return false;
          }
          release();
          setBusyState(false);
          await coordinator.requestFinalize(meetingId, ended);
          return (result = true);
        }
        if (action === "stop") {
          const ended = answer.active ? await confirmRecordingStopped(meetingId) : answer;
          if (!ended) {
            if (h.mounted()) {
              setRecording(answer);
              h.setRecordingError(RECORDING_TEXTS.stopUnconfirmed);
            }
            return false;
          }
          release();
          setBusyState(false);
          await coordinator.requestFinalize(meetingId, ended);
          return (result = true);
        }
        setRecording(answer);
        h.setRecordingError("");
        const notice = action === "pause" ? RECORDING_TEXTS.paused : RECORDING_TEXTS.resumed;
        h.setGeneralNotice(notice);
        release();
        setBusyState(false);
        const after = ++generation.current;
        try {
          await Promise.all([h.listMeetings(), reloadMeeting(meetingId)]);
        } catch {
          if (after === generation.current && h.mounted()) h.setGeneralNotice(notice + RECORDING_TEXTS.reloadAfterAction);
        }
        return (result = true);
      } finally {
        if (!result) {
          if (action === "stop") {
            const remembered = baselines.current.get(meetingId);
            baselines.current.delete(meetingId);
            if (remembered && window.location.hash.startsWith(noteFragment) && h.mounted()) {
              window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search + remembered.fragment);
              window.dispatchEvent(new HashChangeEvent("hashchange"));
            }
          }
          release();
          if (h.mounted()) setBusyState(false);
        }
        void mine;
      }
    },
    [coordinator, openNote, reloadMeeting, setBusyState, setRecording],
  );

  // The live view's poll found the recording ended.
  const recordingEnded = useCallback(
    async (status: RecordingStatus, pollGeneration: number) => {
      const h = hostRef.current;
      if (coordinator.isMutationInFlight() || pollGeneration !== generation.current) {
        if (!status.failure) void coordinator.requestFinalize(status.meeting_id, status);
        return;
      }
      if (status.failure?.recoverable) {
        const loaded = h.loadRecordingRecoveries ? await h.loadRecordingRecoveries() : true;
        window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search + "#page=recovery");
        window.dispatchEvent(new HashChangeEvent("hashchange"));
        h.setRecordingError("");
        setRecording(status);
        h.setGeneralNotice(loaded ? RECORDING_TEXTS.recoverable : RECORDING_TEXTS.recoverableUnread);
      } else if (status.failure) {
        h.setRecordingError(RECORDING_TEXTS.unsafeStop + (status.failure.detail ?? ""));
        window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search + "#page=record");
        window.dispatchEvent(new HashChangeEvent("hashchange"));
        setRecording(status);
      } else await coordinator.requestFinalize(status.meeting_id, status);
    },
    [coordinator, setRecording],
  );

  // Mute and end reminder answers share the recording mutation with start and stop.
  const recordingMutation = useCallback(
    async (path: string, body: unknown, check: (status: RecordingStatus) => string | null, onDone: (status: RecordingStatus) => string, onFailure: (failure: unknown) => string, sourceName?: string) => {
      const h = hostRef.current;
      const current = recordingRef.current;
      if (!current?.active || coordinator.isMutationInFlight()) return;
      const release = coordinator.acquireMutation();
      if (!release) return;
      ++generation.current;
      setBusyState(true, null);
      if (sourceName) setSourceBusy(sourceName);
      h.setGeneralError("");
      try {
        const answer = await withRecordingDeadline(
          RECORDING_TIMINGS.action,
          (signal) => localApiRequest(recordingPath(current.meeting_id, path), { method: "POST", body: JSON.stringify(body), signal }),
          { operation: "action" },
        );
        const status = checkRecordingStatus(answer);
        const mismatch = status ? check(status) : RECORDING_STATUS_INVALID;
        if (mismatch || !status) throw new Error(mismatch ?? RECORDING_STATUS_INVALID);
        if (!h.mounted()) return;
        setRecording(status);
        h.setGeneralNotice(onDone(status));
      } catch (failure) {
        if (h.mounted()) h.setGeneralError(onFailure(failure));
      } finally {
        release();
        if (h.mounted()) {
          setBusyState(false);
          setSourceBusy(null);
        }
      }
    },
    [coordinator, setBusyState, setRecording],
  );

  const toggleSourceMute = useCallback(
    (source: string, mute: boolean) => {
      const meetingId = recordingRef.current?.meeting_id;
      const label = source === "microphone" ? "マイク" : "PC音声";
      return recordingMutation(
        `/sources/${encodeURIComponent(source)}/${mute ? "mute" : "unmute"}`,
        {},
        (status) => (status.meeting_id === meetingId ? null : "recording_source_response_mismatch"),
        () => label + (mute ? "をミュートしました。録音は継続しています。" : "のミュートを解除しました。"),
        (failure) => (isAbortError(failure) || failure instanceof Error && failure.name === "RecordingRequestTimeoutError" ? RECORDING_TEXTS.muteUnconfirmed : describeError(failure)),
        source,
      );
    },
    [recordingMutation],
  );

  const answerEndReminder = useCallback(
    (answer: "continue" | "snooze") => {
      const meetingId = recordingRef.current?.meeting_id;
      return recordingMutation(
        `/end-reminder/${answer}`,
        answer === "snooze" ? { snooze_seconds: 600 } : {},
        (status) => (status.meeting_id === meetingId && status.active ? null : "recording_end_reminder_response_mismatch"),
        () => (answer === "snooze" ? RECORDING_TEXTS.snoozed : RECORDING_TEXTS.continued),
        (failure) => RECORDING_TEXTS.reminderFailed + describeError(failure),
      );
    },
    [recordingMutation],
  );

  // A meeting still under a default title takes its summary's first line once the note has minutes; one try per
  // meeting, record version and line, and a failure changes nothing.
  const titleAttempts = useRef(new Set<string>());
  const retitleFromSummary = useCallback((detail: unknown) => {
    const proposal = automaticTitle(detail);
    if (!proposal) return;
    const attempt = `${proposal.meetingId}\u0000${proposal.recordVersion}\u0000${proposal.title}`;
    if (titleAttempts.current.has(attempt)) return;
    titleAttempts.current.add(attempt);
    localApiRequest(`/api/v1/meetings/${encodeURIComponent(proposal.meetingId)}/catalog`, {
      method: "PATCH",
      body: JSON.stringify({ expected_version: proposal.recordVersion, title: proposal.title }),
    })
      .then(() => (hostRef.current.mounted() ? Promise.all([hostRef.current.listMeetings(), reloadMeeting(proposal.meetingId)]) : undefined))
      .catch(() => {});
  }, [reloadMeeting]);

  // A page opened while a recording runs knows no status yet: the listed recording meeting's own status, once
  // read and active, makes it the current recording again, so the live view and its stop come back.
  const adoptionTried = useRef(new Set<string>());
  const adoptListedRecording = useCallback(
    (meetings: readonly MeetingSummary[]) => {
      if (recordingRef.current || busyRef.current || coordinator.isMutationInFlight()) return;
      const listed = meetings.find((meeting) => meeting.status === "recording" && !adoptionTried.current.has(meeting.meeting_id));
      if (!listed) return;
      adoptionTried.current.add(listed.meeting_id);
      const mine = generation.current;
      localApiRequestWithin(recordingPath(listed.meeting_id, "?live_segments=recent"), {}, RECORDING_TIMINGS.status)
        .then((answer) => {
          const status = checkRecordingStatus(answer);
          if (status?.active && status.meeting_id === listed.meeting_id && !recordingRef.current && mine === generation.current && hostRef.current.mounted())
            setRecording(status);
        })
        .catch(() => {});
    },
    [coordinator, setRecording],
  );

  // A note's detail that says its recording is active makes that recording current: a page opened on the note of
  // a paused recording, which the list does not offer, gets its live view and stop back. Never while a recording
  // is current or changing, nor for one this page already finalized (a detail read before its stop).
  const adoptDetailRecording = useCallback(
    (meetingId: string, value: unknown) => {
      if (recordingRef.current?.active || busyRef.current || coordinator.isMutationInFlight() || coordinator.hasFinalized(meetingId)) return;
      const status = checkRecordingStatus(value);
      if (status?.active && status.meeting_id === meetingId) setRecording(status);
    },
    [coordinator, setRecording],
  );

  // The devices and applications join every workspace refresh.
  const refreshRecordingSources = useCallback(() => {
    loadAudioDevices().catch(() => {});
    loadApplicationAudioSources().catch(() => {});
  }, [loadAudioDevices, loadApplicationAudioSources]);

  return {
    recording,
    setRecording,
    busy,
    operation,
    probe,
    selectedDeviceId,
    selectDevice,
    devices,
    applications,
    reprocessBusy,
    // The meeting whose stop is in flight, for the note page's banner of that meeting alone.
    stoppingMeetingId: operation === "stop" ? (recording?.meeting_id ?? null) : null,
    sourceBusy,
    generation,
    coordinator,
    watch,
    loadAudioDevices,
    loadApplicationAudioSources,
    refreshRecordingSources,
    probeInputDevice,
    startRecording,
    controlRecording,
    recordingEnded,
    adoptListedRecording,
    adoptDetailRecording,
    toggleSourceMute,
    answerEndReminder,
    reloadMeeting,
    retitleFromSummary,
    reprocessMeeting: (meetingId: string) => watch.reprocessMeeting(meetingId),
    monitorFinalProcessing: (meetingId: string, receipt?: FinalProcessingReceipt | null, baseline?: string | null) =>
      watch.monitorFinalProcessing(meetingId, receipt, baseline),
  };
}

export type RecordingWorkspace = ReturnType<typeof useRecordingWorkspace>;

export const isDesktop = () => desktopBridge.isDesktop();
