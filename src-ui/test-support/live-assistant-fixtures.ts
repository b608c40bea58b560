// Live segments and a well-formed translate answer that the live panel and live view tests vary.
import { createHash } from "node:crypto";
import type { AssistantSegment, BatchItem } from "../secondary";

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

