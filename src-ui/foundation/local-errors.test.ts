// @vitest-environment node
import { describe, expect, it } from "vitest";
import { LocalErrorAnswer, LocalResponseParseError } from "./local-api";
import { isAbortError, isTransientRequestError, LOCAL_ERROR_MESSAGES, localErrorMessage } from "./local-errors";

const FALLBACK = "保存できませんでした。";

describe("localErrorMessage", () => {
  const cases: Array<[string, unknown, string]> = [
    ["a known code", new LocalErrorAnswer(409, { detail: { code: "soniox_not_configured" } }), "先にクラウド文字起こし用APIキーを保存してください。"],
    ["a known code beside other members", new Error('{"detail":{"code":"grant_not_found","message":"x"}}'), "指定した連携が見つかりません。一覧を再読込してください。"],
    ["a text detail", new Error('{"detail":"text"}'), FALLBACK],
    ["an unknown code", new Error('{"detail":{"code":"nope"}}'), FALLBACK],
    ["a code that is not a text", new Error('{"detail":{"code":7}}'), FALLBACK],
    ["a detail that is a list", new Error('{"detail":[{"code":"grant_not_found"}]}'), FALLBACK],
    ["an inherited name as code", new Error('{"detail":{"code":"toString"}}'), FALLBACK],
    ["a code whose text is empty", new Error('{"detail":{"code":"cloud_account_allowance_unavailable"}}'), FALLBACK],
    ["a message that is not JSON", new Error("boom"), FALLBACK],
    ["a blank message", new Error("  "), FALLBACK],
    ["a thrown text", '{"detail":{"code":"grant_not_found"}}', FALLBACK],
    ["nothing", undefined, FALLBACK],
  ];
  it.each(cases)("%s", (_name, error, expected) => {
    expect(localErrorMessage(error, FALLBACK)).toBe(expected);
  });

  it("gives the earlier provider's codes their general texts", () => {
    expect(Object.keys(LOCAL_ERROR_MESSAGES)).toHaveLength(41);
    for (const code of Object.keys(LOCAL_ERROR_MESSAGES).filter((c) => c.startsWith("soniox_"))) {
      const general = code === "soniox_external_audio_confirmation_required"
        ? "external_speech_audio_confirmation_required"
        : code.replace("soniox_", "external_speech_");
      expect(LOCAL_ERROR_MESSAGES[code]).toBe(LOCAL_ERROR_MESSAGES[general]);
      expect(LOCAL_ERROR_MESSAGES[code]).not.toBe("");
    }
  });
});

describe("request error kinds", () => {
  const named = (name: string, message = "") => Object.assign(new Error(message), { name });
  const cases: Array<[string, unknown, boolean, boolean]> = [
    // [case, error, isAbortError, isTransientRequestError]
    ["the platform's abort", new DOMException("The operation was aborted.", "AbortError"), true, true],
    ["an error named AbortError", named("AbortError"), true, true],
    ["signal is aborted without reason", new Error("signal is aborted without reason"), true, true],
    ["ABORTED in upper case", new Error("request ABORTED"), true, true],
    ["a timeout of the platform", new DOMException("timed out", "TimeoutError"), false, false],
    ["a network failure", new TypeError("Failed to fetch"), false, true],
    ["a syntax error", new SyntaxError("Unexpected token"), false, true],
    ["an unreadable answer", new LocalResponseParseError("x"), false, true],
    ["an error answer", new LocalErrorAnswer(500, { detail: "x" }), false, false],
    ["a plain error", new Error("conflict"), false, false],
    ["a thrown text", "aborted", false, false],
    ["null", null, false, false],
  ];
  it.each(cases)("%s", (_name, error, abort, transient) => {
    expect(isAbortError(error)).toBe(abort);
    expect(isTransientRequestError(error)).toBe(transient);
  });
});
