# Sourced by tests of the real program with the stand-in local core beside it:
#   source program-beside-core.sh SCRIPT PROGRAM LAUNCHER [ARGUMENTS...]
# Re-runs SCRIPT with its arguments in a desktop of its own (desktop-harness.sh) inside a network namespace of its
# own (in-netns.sh); there it copies the program and the launcher into $folder, because the program finds the
# local core beside its own executable.
if [ -z "${VORNAI_HARNESS_ROOT:-}" ]; then
  support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  script=$1
  shift
  exec bash "$support/in-netns.sh" bash "$support/desktop-harness.sh" bash "$script" "$@"
fi
folder="$VORNAI_HARNESS_ROOT/program"
# The wait on the stand-in's report that the tests share (await-report.js says what it waits for).
await_report=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/await-report.js
# The first probe of the stand-in's report ($report) whose text starts with $1, without that start.
probe() { node "$await_report" "$report" 0 probe "$1" 2>/dev/null; }
mkdir -p "$folder"
cp "$2" "$folder/vornai-daruv"
cp "$3" "$folder/vornai-local-core"
# True while PID runs. An ended process that nobody has reaped yet (the local core, whose parent was the program's
# job keeper, waits for init) still answers kill -0.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  case ${stat%% *} in Z | X) return 1 ;; esac
}
