#!/usr/bin/env bash
# The close of "main" with the built web UI served by the stand-in local core, against a page that ignores the
# close, in one run:
#   workspace_close.sh PROGRAM LAUNCHER UI_DIST
# The workspace, with no recording, confirms the exit itself: the program ends with 0, and its local core is
# stopped at least 0.7 s sooner than through the watchdog's path (which waits 1.5 s for the page). The local core's
# end is timed, not the program's: the web views' teardown after it varies by seconds on a loaded machine.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
dist=$3
pages=$(cd "$(dirname "$0")" && pwd)/close_pages
report="$folder/local-core-report.json"
now_ms() { date +%s%3N; }
fail() { echo "FAILED: $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; exit 1; }
# Up to 90 s for a request of $1 answered 200.
await_request() { node "$await_report" "$report" 90 request "$1" >/dev/null 2>&1 ||
  fail "the page never asked for $1"; }

# One close: the program started on a fresh copy of the page, closed once the page is ready; prints the time
# from the close to the local core's end.
close_once() {  # web folder, the request that says the page is ready
  rm -rf "$folder/web" "$report"
  cp -r "$1" "$folder/web"
  "$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
  await_request "$2"
  core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$report")
  closed=$(now_ms)
  wmctrl -c 'VornAI Daruv' || fail "wmctrl found no main window"
  for _ in $(seq 400); do running "$core" || break; sleep 0.02; done
  running "$core" && fail "the local core still runs 8 s after the close"
  core_ended=$(now_ms)
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "still running 10 s after its local core ended"
  status=0; wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit code $status"
  echo $((core_ended - closed))
}

ignoring="$folder/ignoring-page"
mkdir -p "$ignoring/assets"
cp "$pages/ignore.js" "$ignoring/assets/probe.js"
printf '<!doctype html><html><head><title>probe</title><script src="/assets/probe.js"></script></head><body></body></html>' \
  >"$ignoring/index.html"

# The shell's first loads come once the session is open and the close is being listened for.
workspace=$(close_once "$dist" /api/v1/meetings)
watchdog=$(close_once "$ignoring" /probe/listening)
((workspace + 700 <= watchdog)) || fail "the workspace's close took $workspace ms, the watchdog's $watchdog ms"
echo "ok workspace close in $workspace ms, watchdog close in $watchdog ms"
