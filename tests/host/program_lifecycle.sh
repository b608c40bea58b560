#!/usr/bin/env bash
# The real program under the desktop harness, in a network namespace of its own:
# - with a local core beside it that stays "starting", it stays up showing no window while its hidden main window
#   loads the embedded page, and SIGTERM, SIGINT and SIGHUP end it with code 0 (SIGTERM within 3 s), the local core
#   with it;
# - with no local core beside it, the start fails with its line and code 1;
# - the worker role, whose parent here is a shell and no instance of the program, ends with code 27 before it reads
#   anything, writing nothing.
# - no run writes a sanitizer report (in the sanitizer tree's build; the plain build writes none anyway).
# Usage: program_lifecycle.sh PROGRAM LAUNCHER
set -euo pipefail
program=$1 launcher=$2

source "$(dirname "$0")/../support/program-beside-core.sh" "$0" "$@"
printf '{"starting_ms": 600000}' >"$folder/local-core-knobs.json"
program="$folder/vornai-daruv"

"$program" 2>"$VORNAI_HARNESS_ROOT/program.err" &
pid=$!
fail() { echo "program_lifecycle: $*" >&2; cat "$VORNAI_HARNESS_ROOT/program.err" >&2; kill -KILL "$pid" 2>/dev/null; exit 1; }
# An exit code alone does not show a sanitizer's report: a refused start ends with 1 either way.
no_sanitizer_report() {
  if grep -qE 'Sanitizer|runtime error:' "$1"; then cat "$1" >&2; fail "sanitizer report $2"; fi
}
web_process_seen=no
for _ in $(seq 20); do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "the program ended early"
  if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then fail "a window of the program is viewable"; fi
  pgrep -P "$pid" -f WebKitWebProcess >/dev/null && web_process_seen=yes
done
[ "$web_process_seen" = yes ] || fail "the hidden main window never loaded a page"
core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$folder/local-core-report.json")
kill -TERM "$pid"
for _ in $(seq 30); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still running 3 s after SIGTERM"
status=0; wait "$pid" || status=$?
no_sanitizer_report "$VORNAI_HARNESS_ROOT/program.err" "after SIGTERM"
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
for _ in $(seq 20); do running "$core" || break; sleep 0.1; done
running "$core" && fail "the local core outlived the program"

for signal in INT HUP; do
  rm -f "$folder/local-core-report.json"
  "$program" 2>"$VORNAI_HARNESS_ROOT/signal.err" &
  pid=$!
  # Once the local core has been started, the loop runs and its signal handlers are in place.
  for _ in $(seq 300); do [ -e "$folder/local-core-report.json" ] && break; sleep 0.1; done
  kill -"$signal" "$pid"
  status=0; wait "$pid" || status=$?
  no_sanitizer_report "$VORNAI_HARNESS_ROOT/signal.err" "after SIG$signal"
  [ "$status" -eq 0 ] || fail "exit code $status after SIG$signal"
done

rm "$folder/vornai-local-core"
status=0; "$program" 2>"$VORNAI_HARNESS_ROOT/program.err" || status=$?
no_sanitizer_report "$VORNAI_HARNESS_ROOT/program.err" "without a local core"
[ "$status" -eq 1 ] || fail "exit code $status without a local core"
grep -qx "vornai_startup_failure=SidecarSpawn" "$VORNAI_HARNESS_ROOT/program.err" || fail "no SidecarSpawn line"

status=0
printf x | "$program" --vornai-meeting-automation-worker-v1 >"$VORNAI_HARNESS_ROOT/worker.out" \
  2>"$VORNAI_HARNESS_ROOT/worker.err" || status=$?
no_sanitizer_report "$VORNAI_HARNESS_ROOT/worker.err" "of the worker role"
[ "$status" -eq 27 ] || fail "worker role ended with $status"
[ ! -s "$VORNAI_HARNESS_ROOT/worker.out" ] || fail "the refused worker wrote on its standard output"
[ ! -s "$VORNAI_HARNESS_ROOT/worker.err" ] || fail "the refused worker wrote on its standard error"
echo "ok program lifecycle"
