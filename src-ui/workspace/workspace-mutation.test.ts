// @vitest-environment node
import { describe, expect, it } from "vitest";
import { LocalErrorAnswer } from "../foundation";
import { runWorkspaceMutation, type WorkspaceError, type WorkspaceMutationContext } from "./workspace-mutation";

function context(reload: () => Promise<boolean> = async () => true) {
  const seen: { errors: WorkspaceError[]; notices: string[]; reloads: number } = { errors: [], notices: [], reloads: 0 };
  const value: WorkspaceMutationContext = {
    slot: { current: null },
    mounted: () => true,
    reloadDirectory: async () => {
      seen.reloads += 1;
      return reload();
    },
    setWorkspaceError: (error) => seen.errors.push(error),
    setNotice: (notice) => seen.notices.push(notice),
  };
  return { value, seen };
}

const conflict = new LocalErrorAnswer(409, { detail: { code: "version_conflict", current_version: 7 } });
const CONFLICT_TEXT = "別の画面または処理で更新されました。最新状態を読み込んでから、内容を確認して再実行してください。 現在のversionは7です。";

describe("workspace mutation", () => {
  it("refuses at once while another change holds the slot", async () => {
    const { value, seen } = context();
    value.slot.current = "project:create";
    let ran = false;
    expect(await runWorkspaceMutation(value, "workspace", "workspace:product-update", async () => (ran = true), "ok")).toBe(false);
    expect(ran).toBe(false);
    expect(value.slot.current).toBe("project:create");
    expect(seen.errors).toEqual([]);
  });

  it.each([
    ["accepted", async () => true, { surface: "workspace", message: `${CONFLICT_TEXT} 最新状態を読み込みました。表示内容を確認してください。` }],
    ["failed", async () => Promise.reject(new Error("x")), { surface: "workspace", message: `${CONFLICT_TEXT} 最新状態の再読込にも失敗しました。通信状態を確認して再読込してください。` }],
  ])("after a version conflict reloads the directory, %s", async (_name, reload, error) => {
    const { value, seen } = context(reload as () => Promise<boolean>);
    expect(await runWorkspaceMutation(value, "workspace", "t", () => Promise.reject(conflict), "ok")).toBe(false);
    expect(seen.reloads).toBe(1);
    expect(seen.errors.at(-1)).toEqual(error);
    expect(value.slot.current).toBeNull();
  });

  it("shows any other failure without a reload", async () => {
    const { value, seen } = context();
    expect(await runWorkspaceMutation(value, "projects", "t", () => Promise.reject(new Error("壊れました")), "ok")).toBe(false);
    expect(seen.reloads).toBe(0);
    expect(seen.errors.at(-1)).toEqual({ surface: "projects", message: "壊れました" });
  });

  it.each([
    ["accepted", async () => true, ["", "作成しました。"], null],
    ["failed", async () => false, [""], { surface: "projects", message: "作成しました。 ただし最新状態の再読込に失敗しました。再読込して結果を確認してください。" }],
  ])("after a success with the reload %s", async (_name, reload, notices, error) => {
    const { value, seen } = context(reload);
    expect(await runWorkspaceMutation(value, "projects", "t", async () => ({}), "作成しました。")).toBe(true);
    expect(seen.notices).toEqual(notices);
    expect(seen.errors.at(-1)).toEqual(error);
    expect(value.slot.current).toBeNull();
  });
});
