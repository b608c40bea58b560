// @vitest-environment node
import { describe, expect, it } from "vitest";
import { CLOSE_DIALOG, CLOSE_TEXTS, handleMainCloseRequest, type CloseFlowContext } from "./close-flow";

type Script = {
  recording?: boolean;
  defer?: unknown[]; // answers of defer_application_exit in order; an Error rejects
  confirm?: boolean | Error;
  stop?: boolean;
  cancel?: "ok" | "fail";
  exit?: "ok" | "fail";
};

function flow(script: Script) {
  const calls: string[] = [];
  const errors: string[] = [];
  const defers = [...(script.defer ?? [])];
  let prevented = 0;
  const context: CloseFlowContext = {
    host: {
      async invoke(command, args) {
        calls.push(args && Object.keys(args).length ? `${command} ${JSON.stringify(args)}` : command);
        if (command === "defer_application_exit") {
          const answer = defers.shift();
          if (answer instanceof Error) throw answer;
          return answer;
        }
        if (command === "cancel_application_exit" && script.cancel === "fail") throw new Error("lease_unknown");
        if (command === "exit_application" && script.exit === "fail") throw new Error("exit_failed");
        return null;
      },
      async confirm(options) {
        calls.push(`dialog ${options.message}`);
        if (script.confirm instanceof Error) throw script.confirm;
        return script.confirm ?? true;
      },
    },
    lease: { current: null },
    confirmationOpen: { current: false },
    mounted: () => true,
    recordingActive: () => script.recording ?? false,
    stopRecording: async () => {
      calls.push("stop");
      return script.stop ?? true;
    },
    setRecordingError: (text) => errors.push(text),
  };
  const run = () => handleMainCloseRequest(context, { preventDefault: () => (prevented += 1) });
  return { context, calls, errors, run, prevented: () => prevented };
}

describe("main window close", () => {
  it("exits at once without a recording and takes no lease", async () => {
    const f = flow({});
    await f.run();
    expect(f.calls).toEqual(["exit_application"]);
    expect(f.prevented()).toBe(1);
    expect(f.errors).toEqual([]);
  });

  it.each([
    ["answer", () => Promise.resolve(true)],
    ["fail", () => Promise.reject(new Error("draft_save_failed"))],
  ])("saves the note editors first and exits after their flush settles (%s)", async (_name, flush) => {
    const f = flow({});
    f.context.flushEditors = async () => {
      f.calls.push("flush");
      return flush();
    };
    await f.run();
    expect(f.calls).toEqual(["flush", "exit_application"]);
  });

  it("ignores a failed exit when no recording runs", async () => {
    const f = flow({ exit: "fail" });
    await f.run();
    expect(f.calls).toEqual(["exit_application"]);
    expect(f.errors).toEqual([]);
  });

  it("asks, stops and exits under a lease while recording", async () => {
    const f = flow({ recording: true, defer: [4, 5] });
    await f.run();
    expect(f.calls).toEqual(["defer_application_exit", `dialog ${CLOSE_DIALOG.message}`, "defer_application_exit", "stop", "exit_application"]);
    expect(CLOSE_DIALOG.message).toBe("録音を停止して保存した後、VornAI Daruvを終了しますか？");
    expect(f.context.confirmationOpen.current).toBe(false);
  });

  it("only renews the lease for a second close while the dialog is open", async () => {
    const f = flow({ recording: true, defer: [4, 9] });
    let answer: (value: boolean) => void = () => {};
    f.context.host.confirm = () => new Promise((resolve) => (answer = resolve));
    const first = f.run();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await f.run();
    expect(f.calls).toEqual(["defer_application_exit", "defer_application_exit"]);
    expect(f.context.lease.current).toBe(9);
    answer(false);
    await first;
    expect(f.calls.at(-1)).toBe('cancel_application_exit {"lease":9}');
    expect(f.context.lease.current).toBeNull();
  });

  it("shows the renewal text when the second close cannot renew", async () => {
    const f = flow({ recording: true, defer: [new Error("x")] });
    f.context.confirmationOpen.current = true;
    await f.run();
    expect(f.errors).toEqual([CLOSE_TEXTS.renewFailed]);
  });

  it.each([
    ["a cancel releases the lease", { confirm: false }, [], 'cancel_application_exit {"lease":4}'],
    ["a cancel whose release fails", { confirm: false, cancel: "fail" }, [CLOSE_TEXTS.releaseFailedAfterCancel], 'cancel_application_exit {"lease":4}'],
    ["a failed stop, released", { stop: false }, [CLOSE_TEXTS.stopFailedReleased], 'cancel_application_exit {"lease":5}'],
    ["a failed stop, not released", { stop: false, cancel: "fail" }, [CLOSE_TEXTS.stopFailedNotReleased], 'cancel_application_exit {"lease":5}'],
    ["a failed exit after the stop", { exit: "fail" }, [CLOSE_TEXTS.exitRequested], "exit_application"],
    ["a failed dialog, released", { confirm: new Error("dialog") }, [CLOSE_TEXTS.released], 'cancel_application_exit {"lease":4}'],
    ["a failed dialog, not released", { confirm: new Error("dialog"), cancel: "fail" }, [CLOSE_TEXTS.notReleased], 'cancel_application_exit {"lease":4}'],
  ] as const)("handles %s", async (_name, script, errors, last) => {
    const f = flow({ recording: true, defer: [4, 5], ...script });
    await f.run();
    expect(f.errors).toEqual(errors);
    expect(f.calls.at(-1)).toBe(last);
    expect(f.context.confirmationOpen.current).toBe(false);
  });

  it.each([0, -1, 1.5, "1", null])("refuses the lease answer %j before the dialog", async (answer) => {
    const f = flow({ recording: true, defer: [answer] });
    await f.run();
    expect(f.calls).toEqual(["defer_application_exit"]);
    expect(f.errors).toEqual([CLOSE_TEXTS.notDeferred]);
    expect(f.context.lease.current).toBeNull();
  });
});
