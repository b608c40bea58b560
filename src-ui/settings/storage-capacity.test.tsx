import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeLocalApi, type ApiAnswer, type FakeLocalApi } from "../test-support/fake-local-api";
import { demoCapacity } from "../test-support/workspace-fixtures";
import { StorageCapacityStatus } from "./storage-capacity";

let api: FakeLocalApi;
afterEach(() => {
  cleanup();
  api.uninstall();
  vi.useRealTimers();
});
beforeEach(() => {
  vi.useFakeTimers();
});

const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));

describe("storage capacity box", () => {
  it("asks again after 250, 500 and 1,000 ms while the answer is 401, then shows the disk", async () => {
    const answers: ApiAnswer[] = [{ status: 401, body: {} }, { status: 401, body: {} }, { status: 401, body: {} }, { body: demoCapacity }];
    const times: number[] = [];
    api = installFakeLocalApi({
      "GET /api/v1/storage/capacity": () => {
        times.push(Date.now());
        return answers.shift() ?? { body: demoCapacity };
      },
    });
    render(<StorageCapacityStatus placement="settings" />);
    expect(screen.getByText("容量を確認中")).toBeTruthy();
    await flush();
    for (const wait of [250, 500, 1000]) await act(async () => vi.advanceTimersByTimeAsync(wait));
    await flush();
    expect(times.slice(1).map((at, index) => at - (times[index] ?? 0))).toEqual([250, 500, 1000]);
    expect(screen.getByRole("region", { name: "ローカルストレージ容量" })).toBeTruthy();
    expect(screen.getByText("空き 279 GB")).toBeTruthy();
    expect(screen.getByText("ローカル・使用 197 GB / 合計 477 GB")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "使用済み容量" }).getAttribute("aria-valuetext")).toBe("197 GB 使用済み");
  });

  it("shows the error state for an answer that does not add up, and polls every 60 s", async () => {
    let calls = 0;
    api = installFakeLocalApi({
      "GET /api/v1/storage/capacity": () => (++calls === 1 ? { body: { ...demoCapacity, used_bytes: 1 } } : { body: demoCapacity }),
    });
    render(<StorageCapacityStatus />);
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("容量を取得できませんでした");
    expect(screen.getByRole("region", { name: "現在の保存と処理の方式" })).toBeTruthy();
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(calls).toBe(2);
    expect(screen.getByText("空き 279 GB")).toBeTruthy();
  });

  it("starts a new cycle from the retry button", async () => {
    let calls = 0;
    api = installFakeLocalApi({
      "GET /api/v1/storage/capacity": () => (++calls === 1 ? { raw: "<html>", contentType: "text/html" } : { body: demoCapacity }),
    });
    render(<StorageCapacityStatus poll={false} />);
    await flush();
    await act(async () => screen.getByRole("button", { name: "容量を再読み込み" }).click());
    await flush();
    expect(calls).toBe(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
