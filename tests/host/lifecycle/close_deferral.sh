#!/usr/bin/env bash
# The close of "main" handed to its page, in the real program beside the stand-in local core whose page is one of
# close_pages/*.js:
#   close_deferral.sh PROGRAM LAUNCHER ignore|defer
# ignore: the watchdog ends the program with 0 after 1.5 s (at most 8 s), and the local core with it.
# defer: the program is alive 5 s after the close; the page's exit_application ends it within 6 s; cancelling with
# a lease that is not the current one answers "application_close_lease_not_current".
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
mode=$3
mkdir -p "$folder/web/assets"
cp "$(dirname "$0")/close_pages/$mode.js" "$folder/web/assets/probe.js"
printf '<!doctype html><html><head><title>probe</title><script src="/assets/probe.js"></script></head><body></body></html>' \
  >"$folder/web/index.html"
report="$folder/local-core-report.json"
now_ms() { date +%s%3N; }
fail() { echo "FAILED ($mode): $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; exit 1; }
# When the page reported $1 (ms since the epoch), waited for up to 120 s.
await_probe() { node "$await_report" "$report" 120 probe-at "$1" 2>/dev/null ||
  fail "the page never reported $1"; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
await_probe listening >/dev/null
core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$report")
closed=$(now_ms)
wmctrl -c 'VornAI Daruv' || fail "wmctrl found no main window"

ended_at() {  # waits for the program's end within $1 s; prints the time
  for _ in $(seq $(($1 * 20))); do kill -0 "$pid" 2>/dev/null || { now_ms; return; }; sleep 0.05; done
  fail "still running"
}
case $mode in
ignore)
  end=$(ended_at 10)
  took=$((end - closed))
  # Not before the watchdog's 1.5 s; the upper bound is room for a loaded machine's exit.
  ((took >= 1500 && took <= 8000)) || fail "ended $took ms after the close"
  ;;
defer)
  await_probe deferred >/dev/null
  await_probe "old-lease:application_close_lease_not_current" >/dev/null
  # A loaded machine may take longer than 5 s to get here; then there is nothing left to wait.
  left_ms=$((5000 - ($(now_ms) - closed)))
  ((left_ms <= 0)) || sleep "$((left_ms / 1000)).$(printf %03d $((left_ms % 1000)))"
  kill -0 "$pid" 2>/dev/null || fail "ended before its page let it"
  exiting=$(await_probe exiting)
  end=$(ended_at 12)
  # The exit's own steps take well under a second; the rest is room for a loaded machine.
  ((end - exiting <= 6000)) || fail "ended $((end - exiting)) ms after exit_application"
  ;;
esac
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
for _ in $(seq 20); do running "$core" || break; sleep 0.1; done
running "$core" && fail "the local core outlived the program"
echo "ok close $mode"
