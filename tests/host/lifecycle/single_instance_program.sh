#!/usr/bin/env bash
# The single instance, the close of "main" and the tray of the real program under the desktop harness, with a
# watcher on its session bus. The stand-in local core beside the program stays "starting", so its "main" stays
# hidden; a second program, the same host with the local core's readiness played after a delay, shows "main" to
# restore and close. Runs in a network namespace of its own.
# Usage: single_instance_program.sh PROGRAM READY_PROGRAM WATCHER HARNESS LAUNCHER
set -euo pipefail

exec bash "$(dirname "$0")/../../support/in-netns.sh" "$4" bash -c '
  set -u
  ready_program=$2 watcher=$3
  root=$VORNAI_HARNESS_ROOT
  mkdir -p "$root/program"
  cp "$1" "$root/program/vornai-daruv"
  cp "$5" "$root/program/vornai-local-core"
  printf "{\"starting_ms\": 600000}" >"$root/program/local-core-knobs.json"
  program=$root/program/vornai-daruv
  fail() { echo "single_instance_program: $*" >&2; for f in "$root"/*.err; do echo "== $f" >&2; cat "$f" >&2; done; exit 1; }
  now_ms() { date +%s%3N; }
  # Waits up to $1 tenths of a second for the command in the remaining arguments to succeed.
  within() { local tenths=$1; shift; for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done; "$@"; }
  viewable() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1; }
  is_viewable() { [ -n "$(viewable "$1")" ]; }
  # A second launch: exit code, milliseconds taken, and its standard error in b.err.
  second_launch() {
    local start=$(now_ms) status=0
    env "$@" "$program" 2>"$root/b.err" || status=$?
    echo "$status $(($(now_ms) - start))"
  }
  registered_after() { sed -n "$(( $1 + 2 ))p" "$root/watcher.out"; }
  has_items() { [ $(( $(wc -l <"$root/watcher.out") - 1 )) -ge "$1" ]; }
  menu_item_id() {
    gdbus call --session --dest "$1" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 "[]" |
      python3 -c "import re,sys; print(re.search(r\"\\((\\d+), \\{[^}]*'\''$2'\''\", sys.stdin.read()).group(1))"
  }
  # Returns when the process has ended with code 0, leaving the milliseconds since $2 in took.
  ended_with_zero_after() {
    local pid=$1 start=$2 status=0
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$pid" 2>/dev/null && fail "still running 10 s after its close"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit code $status after the close"
    took=$(($(now_ms) - start))
  }

  "$watcher" >"$root/watcher.out" 2>"$root/watcher.err" &
  watcher_pid=$!
  trap "kill $watcher_pid 2>/dev/null" EXIT
  within 50 grep -q watching "$root/watcher.out" || fail "the watcher did not start"

  # The real program: a second launch hands over its restore and ends at once, silently.
  "$program" 2>"$root/a.err" &
  a=$!
  within 100 has_items 1 || fail "the first instance registered no tray item"
  tray=$(registered_after 0)
  read -r status took < <(second_launch)
  # At once: a start of its own would take far longer; the bound leaves room for a loaded machine to load the
  # program itself.
  [ "$status" -eq 0 ] && [ "$took" -lt 3000 ] || fail "second launch: exit $status after $took ms"
  [ ! -s "$root/b.err" ] || fail "second launch wrote to standard error"
  sleep 0.5
  kill -0 "$a" 2>/dev/null || fail "the first instance ended after a second launch"
  is_viewable "$a" && fail "main was shown before the local core was ready"

  # The tray item: its id and tooltip; a click asks for the restore, which waits for readiness as well.
  introspection=$(gdbus introspect --session --dest "$tray" --object-path /StatusNotifierItem)
  grep -q "Id = '\''vornai-voice-tray'\''" <<<"$introspection" || fail "no tray Id in: $introspection"
  grep -q "ToolTip = .*'\''VornAI Daruv'\''" <<<"$introspection" || fail "no tray tooltip in: $introspection"
  gdbus call --session --dest "$tray" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null ||
    fail "Activate failed"
  sleep 0.5
  is_viewable "$a" && fail "a tray click showed main before the local core was ready"

  # The exit item closes like the close button: the embedded workspace in the hidden main answers the close with
  # exit_application (no recording runs), so the program ends without waiting for the watchdog.
  exit_item=$(menu_item_id "$tray" "VornAI Daruvを終了") || fail "no exit item in the tray menu"
  start=$(now_ms)
  gdbus call --session --dest "$tray" --object-path /MenuBar --method com.canonical.dbusmenu.Event "$exit_item" clicked "<0>" 0 >/dev/null ||
    fail "choosing the exit item failed"
  ended_with_zero_after "$a" "$start"
  [ "$took" -le 8000 ] || fail "tray exit ended the program after $took ms"

  # A lock held by a process that made no event: the second launch retries for about 775 ms, then ends.
  held=$root/held-runtime
  mkdir -m 700 "$held"
  flock "$held/VornAIVizez.Desktop.Singleton.v1.lock" sleep 30 &
  holder=$!
  within 50 bash -c "! flock -n \"$held/VornAIVizez.Desktop.Singleton.v1.lock\" true" || fail "the lock was never held"
  read -r status took < <(second_launch XDG_RUNTIME_DIR="$held")
  kill "$holder"
  [ "$status" -eq 0 ] && [ "$took" -ge 700 ] && [ "$took" -le 3500 ] || fail "held lock: exit $status after $took ms"
  [ ! -s "$root/b.err" ] || fail "second launch beside a held lock wrote to standard error"

  # Objects that cannot be made: exactly the failure line.
  : >"$root/runtime-file"
  read -r status took < <(second_launch XDG_RUNTIME_DIR="$root/runtime-file")
  [ "$status" -eq 0 ] || fail "exit $status when the runtime folder is a file"
  [ "$(cat "$root/b.err")" = "vornai_startup_failure=single_instance_unavailable" ] && [ "$(wc -l <"$root/b.err")" -eq 1 ] ||
    fail "standard error when the runtime folder is a file: $(cat "$root/b.err")"

  # With readiness: a launch before it is remembered, and main shows once when ready.
  "$ready_program" 2500 2>"$root/ready.err" &
  r=$!
  within 100 has_items 2 || fail "the ready program registered no tray item"
  tray=$(registered_after 1)
  read -r status took < <(second_launch)
  [ "$status" -eq 0 ] && [ "$took" -lt 3000 ] || fail "second launch before readiness: exit $status after $took ms"
  is_viewable "$r" && fail "main was shown before readiness"
  within 60 is_viewable "$r" || fail "main was not shown when ready"
  sleep 0.5  # the remembered restore'\''s late attempts end about 275 ms after it
  [ "$(xdotool search --onlyvisible --pid "$r" | wc -l)" -eq 1 ] || fail "more than one window shown"
  main=$(viewable "$r")

  # Minimised main comes back, viewable and active, for a second launch and for a tray click.
  for restore in launch tray; do
    xdotool windowminimize "$main"
    within 30 bash -c "! xdotool search --onlyvisible --pid $r | grep -q ." || fail "main did not minimise"
    # Timed from the signal on: the launch'\''s own time is checked above, and process starts are slow on a busy machine.
    if [ "$restore" = launch ]; then
      read -r status took < <(second_launch)
      [ "$status" -eq 0 ] || fail "second launch ended with $status"
      start=$(now_ms)
    else
      start=$(now_ms)
      gdbus call --session --dest "$tray" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
    fi
    within 10 bash -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $main ]" || fail "$restore did not restore main"
    [ $(($(now_ms) - start)) -le 3000 ] || fail "$restore restored main after more than 3 s"
    sleep 0.5  # the restore'\''s late attempts end about 275 ms after it
  done

  # The window manager'\''s close of main, with no page answering: the watchdog ends the program.
  start=$(now_ms)
  wmctrl -i -c "$main"
  ended_with_zero_after "$r" "$start"
  [ "$took" -ge 1500 ] && [ "$took" -le 8000 ] || fail "wmctrl close ended the program after $took ms"

  kill "$watcher_pid"
  exit 0
' single_instance_program "$1" "$2" "$3" "$4" "$5"
