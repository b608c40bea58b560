// The recording knob holds the session's lock file with both lock kinds, each seen by its own kind of probe, and the
// locks end with the stand-in.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { holdRecordingLock } from "../src/recording-lock.js";
import { eventually, reportOf, start } from "./launch.js";

// Exit 0: the lock was free (and is let go again at once); 1: someone else holds it.
const probes: Record<string, (path: string) => number | null> = {
  flock: (path) => spawnSync("flock", ["--nonblock", "--exclusive", path, "true"]).status,
  ofd: (path) =>
    spawnSync("perl", [
      "-MFcntl=:DEFAULT,:seek",
      "-e",
      'sysopen(my $f, $ARGV[0], O_RDWR) or exit 2; my $l = pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0); exit(fcntl($f, 37, $l) ? 0 : 1)',
      path,
    ]).status,
};

test("a running recording holds .recovery-session.lock with flock and an OFD lock until the stand-in dies", async () => {
  const core = start({ recording_lock: "rec-1" });
  const path = join(core.root, "cache", "capture", "rec-1", ".recovery-session.lock");
  assert.equal(await eventually(() => reportOf(core).recording_lock ?? undefined), path);
  assert.ok(statSync(path).size <= 1);
  for (const [kind, probe] of Object.entries(probes)) assert.equal(probe(path), 1, `${kind} sees the lock held`);

  core.child.kill("SIGKILL");
  await core.exited;
  for (const [kind, probe] of Object.entries(probes))
    await eventually(() => (probe(path) === 0 ? true : undefined), 2000).catch(() => assert.fail(`${kind} lock outlived the stand-in`));
});

test("a lock already held elsewhere is refused with the holder's reason, and a released one can be taken", async () => {
  const root = mkdtempSync(join(tmpdir(), "local-core-lock-"));
  const first = await holdRecordingLock(root, "rec-1");
  await assert.rejects(holdRecordingLock(root, "rec-1"), /cannot flock .*\.recovery-session\.lock/);
  await first.release();
  const again = await holdRecordingLock(root, "rec-1");
  assert.equal(again.path, first.path);
  await again.release();
  rmSync(root, { recursive: true, force: true });
});
