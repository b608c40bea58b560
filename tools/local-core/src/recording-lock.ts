// Holds a recording session's lock file the way the local core does while it records: an exclusive flock and an
// exclusive OFD lock on one descriptor, since the host's check may use either kind and the two do not see each other.
// Node takes neither lock, so a small perl child holds them; it is the stand-in's own child (inside the host's job)
// and ends when the stand-in's end of its standard input closes, which is also when the stand-in dies.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

export const RECORDING_LOCK_FILE = ".recovery-session.lock";

// struct flock on x86_64 Linux: short l_type, short l_whence, 4 bytes of padding, off_t l_start, off_t l_len,
// pid_t l_pid, 4 bytes of padding. F_OFD_SETLK is 37; it refuses a non-zero l_pid.
const HOLDER = `
use strict;
use Fcntl qw(:DEFAULT :flock :seek);
my $path = shift;
sysopen(my $fh, $path, O_RDWR | O_CREAT, 0600) or die "cannot open $path: $!\\n";
flock($fh, LOCK_EX | LOCK_NB) or die "cannot flock $path: $!\\n";
my $lock = pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0);
fcntl($fh, 37, $lock) or die "cannot take the OFD lock on $path: $!\\n";
$| = 1;
print "held\\n";
1 while sysread(STDIN, my $ignored, 64);
`;

export interface HeldLock {
  path: string;
  release: () => Promise<void>;
}

// Resolves once both locks are held; rejects with the holder's own complaint.
export function holdRecordingLock(dataRoot: string, session: string): Promise<HeldLock> {
  const folder = join(dataRoot, "cache", "capture", session);
  mkdirSync(folder, { recursive: true });
  const path = join(folder, RECORDING_LOCK_FILE);
  // The host gives no PATH, so perl is named by its path.
  const child = spawn("/usr/bin/perl", ["-e", HOLDER, path], { env: {}, stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
  const ended = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const release = async () => {
    child.stdin.end();
    await ended;
  };
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(stderr.trim() || `lock holder ended with ${code}`)));
    child.stdout.setEncoding("utf8").once("data", (line: string) => {
      if (line === "held\n") resolve({ path, release });
      else reject(new Error(`lock holder said ${JSON.stringify(line)}`));
    });
  });
}
