// Live segments and a well-formed translate answer that the live panel and live view tests vary.
import { createHash } from "node:crypto";
import { cleanup } from "@testing-library/react";
import { vi } from "vitest";
import { defaultTranscriptionProcessingSettings, writeTranscriptionProcessingSettings } from "../foundation";
import type { RecordingStatus } from "../recording";
import type { AssistantSegment, BatchItem } from "../secondary";
import { installFakeLocalApi, ok, type ApiAnswer, type ApiRequest, type FakeLocalApi } from "./fake-local-api";

export function segment(index: number, change: Partial<AssistantSegment> = {}): AssistantSegment {
  return {
    segment_key: `seg-${index}`,
    state: "stable",
    text: `発言${index}`,
    revision_number: 1,
    start_us: index * 1_000_000,
    end_us: index * 1_000_000 + 900_000,
    ...change,
  };
}

export function translateAnswer(meetingId: string, language: string, batch: readonly BatchItem[]) {
  return {
    meeting_id: meetingId,
    target_language: language,
    translations: Object.fromEntries(batch.map((item) => [item.segment_key, `T(${item.text})`])),
    persistence: {
      schema_version: 1,
      status: "durable",
      meeting_id: meetingId,
      target_language: language,
      bindings: batch.map((item) => ({
        segment_key: item.segment_key,
        revision_number: item.revision_number,
        start_us: item.start_us,
        end_us: item.end_us,
        source_text: item.text,
        source_sha256: createHash("sha256").update(item.text).digest("hex"),
      })),
    },
  };
}

// Translates whatever batch a case sends.
export function translateRoute(request: ApiRequest): ApiAnswer {
  const body = request.body as { meeting_id: string; target_language: string; segments: BatchItem[] };
  return ok(translateAnswer(body.meeting_id, body.target_language, body.segments));
}

export const READY_ASSISTANT = { state: "ready", translation: true, live_summary: true, question_answering: true };

// The live view's assistant under fake timers: a ready assistant, an empty summary and every feature allowed.
export function startLiveViewAssistant(): FakeLocalApi {
  vi.useFakeTimers();
  const api = installFakeLocalApi({
    "GET /api/v1/meeting-assistant/status": ok(READY_ASSISTANT),
    "POST /api/v1/meeting-assistant/summarize": ok({ points: [], decisions: [], actions: [], risks: [] }),
  });
  writeTranscriptionProcessingSettings({ ...defaultTranscriptionProcessingSettings(), realtime_translation: true, realtime_summary: true, meeting_qa: true });
  return api;
}

export function endLiveViewAssistant(api: FakeLocalApi): void {
  cleanup();
  api.uninstall();
  window.localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
}

export function liveRecording(segments: AssistantSegment[], change: Partial<RecordingStatus> = {}): RecordingStatus {
  return { meeting_id: "m-1", active: true, state: "recording", live: { segments, available: true }, ...change } as RecordingStatus;
}
