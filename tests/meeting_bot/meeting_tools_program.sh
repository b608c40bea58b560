#!/usr/bin/env bash
# The real program beside the stand-in local core; a page in "main" asks `detect_meeting_tools` each time the test
# has changed which copies of sleep run under meeting tool names, one run as another user:
#   meeting_tools_program.sh PROGRAM LAUNCHER
set -euo pipefail
source "$(dirname "$0")/../support/program-beside-core.sh" "$0" "$@"
source "$(dirname "$0")/../support/scripted-page.sh" <<'JS'
(async () => {
  // Each round waits until the test has placed its file among the assets.
  for (let round = 1; round <= 3; round++) {
    while ((await fetch("/assets/round-" + round + ".js")).status !== 200) await sleep(100);
    try {
      await mark(round + ":" + JSON.stringify(await call("detect_meeting_tools")));
    } catch (error) {
      await mark(round + ":refused:" + error);
    }
  }
})();
JS
tools="$VORNAI_HARNESS_ROOT/tools"
mkdir -p "$tools" && chmod 755 "$VORNAI_HARNESS_ROOT" "$tools"
sleepers=()
# Returns once the copy runs under its name (setpriv has replaced itself with it).
run_as() {
  cp /bin/sleep "$tools/$2" && chmod 755 "$tools/$2"
  setpriv --reuid="$1" --regid="$1" --clear-groups "$tools/$2" 60 &
  sleepers+=($!)
  for _ in $(seq 200); do [ "$(readlink "/proc/$!/exe")" = "$tools/$2" ] && return; sleep 0.05; done
  fail "$2 did not start"
}
# With no sleeper left, a bare `wait` would wait for the program too, and a failed round would hang until the
# test's time-out.
stop_sleepers() {
  ((${#sleepers[@]})) || return 0
  kill "${sleepers[@]}" 2>/dev/null || true
  wait "${sleepers[@]}" 2>/dev/null || true
  sleepers=()
}
trap 'stop_sleepers; kill -KILL "${pid:-}" 2>/dev/null || true' EXIT
expect() { # round, zoom, teams
  touch "$folder/web/assets/round-$1.js"
  local answer
  answer=$(wait_probe "$1:") || fail "round $1: no answer"
  [ "$answer" = '[{"tool_id":"zoom","label":"Zoom","detected":'"$2"',"source":"desktop_process"},{"tool_id":"teams","label":"Microsoft Teams","detected":'"$3"',"source":"desktop_process"},{"tool_id":"google_meet","label":"Google Meet","detected":false,"source":"not_inspected"}]' ] ||
    fail "round $1: $answer"
}

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
expect 1 false false
run_as 0 ZoOm.ExE
run_as 0 zoom.exe.bak
run_as 65534 MS-TEAMS.EXE
expect 2 true true
stop_sleepers
run_as 65534 zoom
expect 3 true false
kill -TERM "$pid"
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
echo "ok meeting tools"
