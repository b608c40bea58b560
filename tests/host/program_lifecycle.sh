#!/usr/bin/env bash
# The real program under the desktop harness: with no local core beside it, it stays up showing no window, its
# hidden main window is loading (its web process runs), and SIGTERM ends it with code 0 within 3 s.
# Usage: program_lifecycle.sh PROGRAM HARNESS
set -euo pipefail
program=$1
harness=$2

exec "$harness" bash -c '
  set -u
  program=$1
  "$program" 2>"$VORNAI_HARNESS_ROOT/program.err" &
  pid=$!
  fail() { echo "program_lifecycle: $*" >&2; cat "$VORNAI_HARNESS_ROOT/program.err" >&2; kill -KILL "$pid" 2>/dev/null; exit 1; }
  web_process_seen=no
  for _ in $(seq 20); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then fail "a window of the program is viewable"; fi
    pgrep -P "$pid" -f WebKitWebProcess >/dev/null && web_process_seen=yes
  done
  [ "$web_process_seen" = yes ] || fail "the hidden main window never loaded a page"
  kill -TERM "$pid"
  for _ in $(seq 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running 3 s after SIGTERM"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
  for signal in INT HUP; do
    "$program" 2>/dev/null &
    pid=$!
    sleep 1
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "exit code $status after SIG$signal"
  done
  "$program" --vornai-meeting-automation-worker-v1 2>"$VORNAI_HARNESS_ROOT/worker.err"
  status=$?
  [ "$status" -eq 27 ] || fail "worker role ended with $status"
  [ "$(wc -l <"$VORNAI_HARNESS_ROOT/worker.err")" -eq 1 ] || fail "worker refusal is not one line"
  exit 0
' program_lifecycle "$program"
