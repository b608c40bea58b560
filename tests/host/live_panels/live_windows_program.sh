#!/usr/bin/env bash
# The live panel windows and the recording control window of the real program beside the stand-in, after the driver
# started a recording on the record page with an empty title while a process named zoom runs: the title begins
# "Zoom · ". "翻訳の小窓を開く" shows the translation panel window, whose page opens the session on its own and
# translates. There, real keys: Tab to the move grip, Enter grabs it, ArrowRight twice moves the window 32 px right on
# the desktop, Escape releases it and a later ArrowRight moves nothing. The summary panel's evidence item, pressed
# while that panel holds the focus, makes "main" the active window with the cited live row focused in it. An end
# reminder raised in the stand-in shows the recording control window (and "main" offers to close it); its close button
# hides it, and it stays hidden while "main" reads the same reminder again and again; the next reminder shows it
# again, and its "終了して保存" ends the recording, after which the window hides itself.
#   live_windows_program.sh PROGRAM LAUNCHER UI_DIST DRIVER
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
write_page_driver <"$4"
printf '{"fixture": "demo", "page_driver": "driver.js", "control": true}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
pid=""
zoom=""
trap '[ -n "$zoom" ] && kill "$zoom" 2>/dev/null || true' EXIT

fail() {
  echo "FAILED: $*" >&2
  node -e 'for (const q of JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).requests)
    if (q.path.startsWith("/probe/")) console.error("  probe:", decodeURIComponent(q.path).slice(7))' "$report" >&2 || true
  echo "  windows:$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/ [/; s/$/]/' | tr -d '\n')" >&2
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  [ -n "$pid" ] && running "$pid" && kill -TERM "$pid" 2>/dev/null
  exit 1
}
# The stand-in's test controls: METHOD PATH [BODY].
core_control() { curl -sS --max-time 30 -X "$1" -H 'content-type: application/json' ${3:+--data "$3"} "http://127.0.0.1:8765/__control/$2"; }
source "$(dirname "$0")/../../support/desktop-windows.sh"
# Waits up to $1 s for the function $2 of the stand-in's report (and the further arguments) to give a value, and
# prints it: one node process waits, however long.
await_report_value() {
  local seconds=$1 function=$2
  shift 2
  node "$await_report" "$report" "$seconds" value "$function" "$@" 2>/dev/null
}
# The highest number of status reads that "main" said it made, once it is at least $2, waiting up to $1 s.
status_reads() { await_report_value "$1" '(r, least) => {
  const most = Math.max(0, ...r.requests.map((q) => decodeURIComponent(q.path)).filter((p) => p.startsWith("/probe/reads:")).map((p) => Number(p.slice(13))));
  return most >= Number(least) && String(most);
}' "$2"; }
# Waits up to $1 s until the latest change of "main"'s "録音小窓を閉じる" button says it is shown ($2 true) or gone.
await_close_button() {
  await_report_value "$1" '(r, shown) => {
    const seen = r.requests.map((q) => decodeURIComponent(q.path)).filter((p) => p.startsWith("/probe/control-visible:")).map((p) => p.split(":"));
    return seen.sort((a, b) => a[2] - b[2]).at(-1)?.[1] === shown;
  }' "$2" >/dev/null || fail "\"main\" never followed the recording control to visible $2"
}
position() { xdotool getwindowgeometry "$1" | sed -n 's/^ *Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p'; }
# Waits up to $1 s for window $2 to stand at x $3, y $4.
await_position() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do
    [ "$(position "$2")" = "$3 $4" ] && return
    sleep 0.1
  done
  fail "the window stands at $(position "$2"), not at $3 $4"
}

# The meeting tools are asked once the session is ready, so the process runs before the program starts.
mkdir -p "$VORNAI_HARNESS_ROOT/tools"
cp /bin/sleep "$VORNAI_HARNESS_ROOT/tools/zoom"
"$VORNAI_HARNESS_ROOT/tools/zoom" 1800 & zoom=$!
for _ in $(seq 200); do [ "$(readlink "/proc/$zoom/exe")" = "$VORNAI_HARNESS_ROOT/tools/zoom" ] && break; sleep 0.05; done

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
meeting=$(await_probe live: 300)
title=$(await_probe title: 120)
case $title in "Zoom · "*) ;; *) fail "the live view's title is $title" ;; esac
stored=$(core_control GET state | node -e '
  const state = JSON.parse(require("fs").readFileSync(0, "utf8"));
  console.log(state.meetings.find((m) => m.meeting_id === process.argv[1])?.title ?? "");' "$meeting")
case $stored in "Zoom · "*) ;; *) fail "the recording started with the title $stored" ;; esac
kill "$zoom"
zoom=""
await_probe opened:translation >/dev/null
panel=$(await_window 120 'VornAI Daruv · リアルタイム翻訳')
await_probe translated 180 >/dev/null
node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    process.exit(r.requests.some((q) => q.method === "POST" && q.path === "/api/v1/meeting-assistant/translate" && q.status === 200) ? 0 : 1)' "$report" ||
  fail "the panel never posted a translation"

activate 60 "$panel"
# The number of focus changes the panel reported and the last one, once there are more than $2, waiting up to $1 s.
focuses() { await_report_value "$1" '(r, more) => {
  const seen = r.requests.map((q) => decodeURIComponent(q.path)).filter((p) => p.startsWith("/probe/focus:"));
  const last = seen.map((p) => p.split(":")).sort((a, b) => a[1] - b[1]).at(-1);
  return seen.length > Number(more) && seen.length + " " + (last ? last.slice(2).join(":") : "");
}' "$2"; }
# A first Tab may only move GTK's focus onto the web view: a key that the page never saw is pressed again.
focus=""
for _ in $(seq 12); do
  read -r count _ < <(focuses 0 -1)
  xdotool key --clearmodifiers Tab
  read -r _ focus < <(focuses 20 "$count" || focuses 0 -1)
  [ "$focus" = grip ] && break
done
[ "$focus" = grip ] || fail "Tab never reached the move grip"
read -r x y < <(position "$panel")
xdotool key --clearmodifiers Return
await_probe grabbed:true 60 >/dev/null
xdotool key --clearmodifiers Right
await_position 30 "$panel" $((x + 16)) "$y"
xdotool key --clearmodifiers Right
await_position 30 "$panel" $((x + 32)) "$y"
xdotool key --clearmodifiers Escape
await_probe grabbed:false 60 >/dev/null
xdotool key --clearmodifiers Right
sleep 2
[ "$(position "$panel")" = "$((x + 32)) $y" ] || fail "a released grip still moved the window to $(position "$panel")"

main=$(await_window 30 'VornAI Daruv')
touch "$folder/web/assets/step-summary.js"
summary=$(await_window 120 'VornAI Daruv · リアルタイム要約')
await_probe evidence-ready 180 >/dev/null
activate 60 "$summary"
touch "$folder/web/assets/step-evidence.js"
focused=$(await_probe focused: 120)
case $focused in "live-"*":$meeting") ;; *) fail "the focused row is $focused, not a row of $meeting" ;; esac
end=$((SECONDS + 30))
until [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; do
  ((SECONDS < end)) || fail "\"main\" is not the active window after the evidence"
  sleep 0.1
done

control_title='VornAI Daruv · 録音コントロール'
xdotool search --onlyvisible --name "^$control_title\$" >/dev/null 2>&1 && fail "the recording control was shown before any reminder"
remind() {
  core_control POST "recordings/$meeting/raise" '{"kind": "end_reminder"}' | node -e '
    const status = JSON.parse(require("fs").readFileSync(0, "utf8"));
    process.exit(status.end_reminder?.state === "pending" && status.end_reminder.notification_sequence === Number(process.argv[1]) ? 0 : 1)' "$1" ||
    fail "the stand-in raised no reminder $1"
}
remind 1
await_window 120 "$control_title" >/dev/null
await_probe reminder-shown 120 >/dev/null
await_close_button 60 true
touch "$folder/web/assets/step-close-control.js"
await_probe control-closed 60 >/dev/null
await_no_window 60 "$control_title"
await_close_button 60 false
# "main" keeps reading the recording with the same reminder pending; none of those reads opens the window again.
# One wait for ten more reads runs while the window is watched.
reads=$(status_reads 0 0)
status_reads 180 $((reads + 10)) >/dev/null & reading=$!
while running "$reading"; do
  xdotool search --onlyvisible --name "^$control_title\$" >/dev/null 2>&1 &&
    { kill "$reading"; fail "the same reminder showed the recording control again"; }
  sleep 0.2
done
wait "$reading" || fail "\"main\" read the recording only $(($(status_reads 0 0) - reads)) more times"
remind 2
await_window 120 "$control_title" >/dev/null
touch "$folder/web/assets/step-stop.js"
await_probe stop-pressed 60 >/dev/null
node "$await_report" http://127.0.0.1:8765/__control/recordings 90 value '(answer, meeting) => {
  const listed = answer.recordings.find((r) => r.meeting_id === meeting);
  return listed && !listed.active;
}' "$meeting" >/dev/null || fail "the recording is still active after the stop in the control window"
await_no_window 60 "$control_title"

core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$report")
running "$pid" || fail "the program ended"
kill -TERM "$pid"
end=$((SECONDS + 60))
while running "$pid"; do ((SECONDS < end)) || fail "the program did not end"; sleep 0.1; done
pid=""
for _ in $(seq 100); do running "$core" || break; sleep 0.1; done
running "$core" && fail "the local core outlived the program"
xdotool search --onlyvisible --name 'VornAI Daruv' >/dev/null 2>&1 && fail "a window outlived the program"
echo "ok \"$title\"; the translation panel moved 32 px right by keys, the evidence focused ${focused%%:*} in \"main\"; the recording control opened once a reminder and hid after its stop"
