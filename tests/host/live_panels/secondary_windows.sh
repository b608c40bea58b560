#!/usr/bin/env bash
# The secondary windows on a real desktop: a shown live panel is viewable with its title and the context's default
# icon, kept above and out of the taskbar; a move reaches the layout file within 0.75 s and the next start puts the
# panel there again. The cloud verification page reaches the registered https handler, and a malformed code reaches
# nothing.
# Usage: secondary_windows.sh CHECK HARNESS
set -euo pipefail
check=$1
harness=$2

exec "$harness" bash -c '
  set -u
  check=$1
  support=$2
  root=$VORNAI_HARNESS_ROOT
  layout="$XDG_CONFIG_HOME/ai.vorn.vizez/live-panel-layout.json"
  pid=""
  fail() { echo "secondary_windows: $*" >&2; cat "$root"/check.err >&2 2>/dev/null; [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; exit 1; }
  start_panel() {
    "$check" show summary >"$root/check.out" 2>>"$root/check.err" &
    pid=$!
    wid=""
    for _ in $(seq 400); do
      wid=$(xdotool search --onlyvisible --pid "$pid" --name "リアルタイム要約" 2>/dev/null | head -1) && [ -n "$wid" ] && break
      sleep 0.1
    done
    [ -n "$wid" ] || fail "the summary panel never became viewable"
  }
  stop_panel() {
    kill -TERM "$pid"
    wait "$pid" || fail "the check ended with $? after SIGTERM"
  }

  start_panel
  answer=$(head -1 "$root/check.out")
  [ "$answer" = "{\"best_effort\":true,\"capture_excluded\":false,\"state\":\"unavailable\",\"warning_code\":\"capture_protection_unavailable\"}" ] ||
    fail "show answered $answer"
  [ "$(xprop -id "$wid" _NET_WM_NAME)" = "_NET_WM_NAME(UTF8_STRING) = \"VornAI Daruv · リアルタイム要約\"" ] || fail "title $(xprop -id "$wid" _NET_WM_NAME)"
  state=$(xprop -id "$wid" _NET_WM_STATE)
  case "$state" in *_NET_WM_STATE_ABOVE*) ;; *) fail "not kept above: $state" ;; esac
  case "$state" in *_NET_WM_STATE_SKIP_TASKBAR*) ;; *) fail "not skipped from the taskbar: $state" ;; esac
  xdotool getwindowgeometry "$wid" | grep -q "Geometry: 480x500" || fail "size $(xdotool getwindowgeometry "$wid")"
  icon=$(xprop -id "$wid" -notype -f _NET_WM_ICON 32c " = \$0+" _NET_WM_ICON)
  [ "$icon" = "_NET_WM_ICON = $("$check" icon)" ] || fail "icon $icon"

  rm -f "$layout"
  xdotool windowmove "$wid" 100 200
  saved=no
  for _ in $(seq 15); do
    sleep 0.05
    if grep -q "\"x\": 100," "$layout" 2>/dev/null && grep -q "\"y\": 200," "$layout"; then saved=yes; break; fi
  done
  [ "$saved" = yes ] || fail "the move did not reach the layout file within 0.75 s: $(cat "$layout" 2>/dev/null)"
  stop_panel

  start_panel
  xdotool getwindowgeometry "$wid" | grep -q "Position: 100,200" || fail "after a restart: $(xdotool getwindowgeometry "$wid")"
  stop_panel

  source "$support/browser-recorder.sh"
  for code in abcde-23456 ABCDE-2345O ABCDE-23450 ABCDI-23456 ABCDE-23451; do
    [ "$("$check" verify "$code")" = managed_cloud_verification_invalid_code ] || fail "$code was not refused"
  done
  [ "$("$check" verify ABCDE-23456)" = null ] || fail "a well-formed code was refused"
  [ "$(await_opened)" = "https://app.vornai.example/desktop/verify?user_code=ABCDE-23456" ] ||
    fail "the handler was given: $(cat "$opened" 2>/dev/null)"
  exit 0
' secondary_windows "$check" "$(cd "$(dirname "$harness")" && pwd)"
