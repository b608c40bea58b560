#!/usr/bin/env bash
# The close of "main" while the built workspace holds work, in the real program beside the stand-in local core,
# with a page driver beside it that acts as the user:
#   workspace_close_work.sh PROGRAM LAUNCHER UI_DIST DRIVER recording|note
# recording: the driver starts a recording on the record page. A close opens the host dialog "録音中です"; Escape
#   keeps the program and the recording running 3 s later; a second close and OK ("停止して終了", the default
#   button) give the stop, the read that confirms its end and the FINAL job's start, then the exit with 0.
# note: the driver opens the verified note in edit mode with the caret in a segment; three characters typed and the
#   close as soon as the page holds them: the draft's PUT, sent by the close, reaches the local core before the
#   program ends with 0, and the kept store holds the segment's draft ending with them.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
mode=$5
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
{ echo "const MODE = \"$mode\";"; cat "$4"; } | write_page_driver
# Two status reads after the stop before the recording ends: the stop answers "still active" and the page must
# confirm the end by reading again.
printf '{"fixture": "demo", "page_driver": "driver.js", "persist_state": true, "recording_stop_reads": 2}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
pid=""

fail() {
  echo "FAILED ($mode): $*" >&2
  echo "  windows:$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/ [/; s/$/]/' | tr -d '\n')" >&2
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  # The stand-in's last requests show how far the page got.
  [ -f "$report" ] && requests 2>/dev/null | tail -n 25 | sed 's/^/  request: /' >&2
  [ -n "$pid" ] && running "$pid" && kill -TERM "$pid" 2>/dev/null
  exit 1
}
# Prints the log's requests as "at_ms METHOD path status" lines.
requests() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const q of r.requests) console.log(q.at_ms, q.method, q.path, q.status);' "$report"; }
now_ms() { date +%s%3N; }
source "$(dirname "$0")/../../support/desktop-windows.sh"
await_program_end() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do running "$pid" || break; sleep 0.1; done
  running "$pid" && fail "still running $1 s after the close"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit code $status"
  pid=""
}

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
case $mode in
recording)
  meeting=$(await_probe live:)
  core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$report")
  wmctrl -c 'VornAI Daruv' || fail "wmctrl found no main window"
  await_focused_window 120 録音中です >/dev/null
  xdotool key --clearmodifiers Escape
  await_no_window 30 '録音中です'
  kept=$(now_ms)
  sleep 3
  running "$pid" || fail "the program ended after the close was cancelled"
  requests >"$folder/requests.txt"
  grep -q " POST /api/v1/recordings/$meeting/stop " "$folder/requests.txt" && fail "the cancelled close stopped the recording"
  # The live view keeps polling the recording while it runs.
  awk -v since=$((kept + 2000)) -v path="/api/v1/recordings/$meeting" '$1 > since && $2 == "GET" && $3 == path && $4 == 200 { found = 1 } END { exit !found }' \
    "$folder/requests.txt" || fail "the recording was not polled 3 s after the cancelled close"

  wmctrl -c 'VornAI Daruv' || fail "wmctrl found no main window the second time"
  await_focused_window 120 録音中です >/dev/null
  xdotool key --clearmodifiers Return
  await_program_end 90
  requests >"$folder/requests.txt"
  # In order: the stop, a read of the recording after it (the confirmed end) and the FINAL job's start.
  awk -v meeting="$meeting" '
    step == 0 && $2 == "POST" && $3 == "/api/v1/recordings/" meeting "/stop" && $4 == 200 { step = 1; next }
    step == 1 && $2 == "GET" && $3 == "/api/v1/recordings/" meeting && $4 == 200 { step = 2; next }
    step == 2 && $2 == "POST" && $3 == "/api/v1/meetings/" meeting "/process" && $4 < 300 { step = 3 }
    END { exit step != 3 }' "$folder/requests.txt" ||
    fail "the log lacks the stop, its confirmed end and the FINAL start in order: $(grep -E "$meeting" "$folder/requests.txt" | tail -n 12 | tr '\n' ';')"
  stops=$(grep -c " POST /api/v1/recordings/$meeting/stop " "$folder/requests.txt")
  [ "$stops" -eq 1 ] || fail "$stops stop requests"
  ;;
note)
  segment=$(await_probe focused:)
  [ -n "$segment" ] || fail "the driver named no segment"
  core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$report")
  # Keys go to the window that holds the focus: the main window, with the caret in the field.
  await_focused_window 60 'VornAI Daruv' >/dev/null
  xdotool type --delay 40 "xyz"
  # At once when the page holds the keys, well inside the autosave's 800 ms pause.
  for _ in $(seq 3000); do grep -q '"/probe/typed"' "$report" && break; sleep 0.01; done
  grep -q '"/probe/typed"' "$report" || fail "the typed keys never reached the page"
  closed=$(now_ms)
  wmctrl -c 'VornAI Daruv' || fail "wmctrl found no main window"
  await_program_end 30
  requests >"$folder/requests.txt"
  grep -q " PUT /api/v1/meetings/019a2b3c-4001-7a00-8b00-000000000001/segments/$segment/draft 200$" "$folder/requests.txt" ||
    fail "no draft PUT for $segment before the exit: $(grep draft "$folder/requests.txt" | tr '\n' ';')"
  draft=$(node -e '
    const state = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const note = state.notes["019a2b3c-4001-7a00-8b00-000000000001"];
    console.log(note.drafts[process.argv[2]]?.text ?? "");' "$folder/local-core-state.json" "$segment")
  # A machine slow enough to hold the page's report back past the autosave's pause saved it before the close; the
  # draft must be kept either way, and the log says which way it went.
  last_put=$(grep " PUT .*/draft 200$" "$folder/requests.txt" | tail -n 1 | cut -d' ' -f1)
  ((last_put >= closed)) || echo "note: the autosave saved the draft $((closed - last_put)) ms before the close"
  [[ "$draft" == *xyz ]] || fail "the kept draft is \"$draft\"; drafts sent: $(grep draft "$folder/requests.txt" | tr "\n" ";")"
  ;;
*) fail "unknown mode" ;;
esac
for _ in $(seq 100); do running "$core" || break; sleep 0.1; done
running "$core" && fail "the local core outlived the program"
echo "ok close with $mode"
