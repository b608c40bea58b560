// @vitest-environment node
import { describe, expect, it } from "vitest";
import { displayStoragePath, formatCapacityBytes, formatStorageBytes, storageErrorMessage, STORAGE_CHANGE_FALLBACK } from "./storage-text";

describe("storage texts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [15_360, "15 KB"],
    [5_368_709_120, "5.0 GB"],
    [1024 ** 5, "1024 TB"],
    [-1, "―"],
    [Number.NaN, "―"],
    [Number.POSITIVE_INFINITY, "―"],
    ["1024", "―"],
  ])("formats %j as %j", (bytes, text) => {
    expect(formatStorageBytes(bytes)).toBe(text);
  });

  it("lets the capacity box reach petabytes", () => {
    expect(formatCapacityBytes(2 * 1024 ** 5)).toBe("2.0 PB");
  });

  it.each([
    ["\\\\?\\UNC\\server\\share\\data", "\\\\server\\share\\data"],
    ["\\\\?\\D:\\data", "D:\\data"],
    ["/home/user/VornAI data", "/home/user/VornAI data"],
    ["\\\\server\\share", "\\\\server\\share"],
  ])("shows the path %s as %s", (path, shown) => {
    expect(displayStoragePath(path)).toBe(shown);
  });

  it.each([
    ["storage_space_insufficient:5368709120:1073741824", "空き容量が足りません。必要 5.0 GB、利用可能 1.0 GB です。"],
    ["storage_destination_exists", "選択した場所には、すでに VornAI Daruv の保存領域があります。空の別フォルダーを選んでください。"],
    ["storage_path_invalid:relative", "安全に利用できない場所です。通常のローカルフォルダーを選んでください。"],
    ["storage_path_unsafe:inside_source", "安全に利用できない場所です。通常のローカルフォルダーを選んでください。"],
    ["storage_source_changed", "確認後に保存データが変わりました。もう一度、移動内容を確認してください。"],
    ["storage_change_recording_active", "録音中、または録音データを復旧中のため、保存先を変更できません。録音を停止して原音の保存が完了してから、もう一度お試しください。"],
    ["storage_change_recording_state_unavailable", "録音状態を安全に確認できないため、保存先を変更しませんでした。アプリを再起動して録音が終了していることを確認してから、もう一度お試しください。"],
    ["storage_rollback_unavailable", "戻せる以前の保存先がありません。"],
    ["storage_configuration_unavailable", "保存先の状態を確認できませんでした。アプリを再起動してお試しください。"],
    ["storage_io_failed:EACCES", "保存先を安全に準備できませんでした。フォルダーの権限と空き容量を確認してください。"],
    ["storage_document_invalid:journal", "保存先を安全に準備できませんでした。フォルダーの権限と空き容量を確認してください。"],
    ["storage_preview_failed", STORAGE_CHANGE_FALLBACK],
    ["storage_change_failed", STORAGE_CHANGE_FALLBACK],
    ["storage_destination_exists:extra", STORAGE_CHANGE_FALLBACK],
  ])("says %s as %s", (code, text) => {
    expect(storageErrorMessage(code)).toBe(text);
    expect(storageErrorMessage(new Error(code))).toBe(text);
  });

  it("falls back for an error that is no text", () => {
    expect(storageErrorMessage({ code: "storage_source_changed" })).toBe(STORAGE_CHANGE_FALLBACK);
    expect(storageErrorMessage(undefined)).toBe(STORAGE_CHANGE_FALLBACK);
  });
});
