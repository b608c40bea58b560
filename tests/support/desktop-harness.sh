#!/usr/bin/env bash
# Runs one command of a test of the real program inside a desktop of its own:
#   desktop-harness.sh COMMAND [ARGUMENTS...]
# Xvfb on a free display, openbox with screen margins (so work areas are smaller than the screen), a D-Bus session
# bus, and fresh HOME and XDG folders. The command's exit code is the harness's; everything is torn down after it.
# The desktop's folder is in $VORNAI_HARNESS_ROOT for the command. VORNAI_HARNESS_MARGINS ("TOP BOTTOM LEFT RIGHT",
# screen pixels; default "32 48 16 24") and VORNAI_HARNESS_SCREEN (default 1920x1080) choose another desktop.
set -euo pipefail

if (($# == 0)); then
  echo "usage: desktop-harness.sh COMMAND [ARGUMENTS...]" >&2
  exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/vornai-desktop.XXXXXX")
xvfb_pid=""
# Keeps the command's exit code: a web process that is still writing its cache while the folder goes makes rm fail,
# which is no fault of the test.
cleanup() {
  local status=$?
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  for _ in 1 2 3; do rm -rf "$root" 2>/dev/null && break; sleep 0.2; done
  exit "$status"
}
trap cleanup EXIT

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$XDG_CONFIG_HOME/openbox" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export VORNAI_HARNESS_ROOT="$root"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
# This X server has no GPU, so WebKit's compositing would run on Mesa's software GL: in a desktop test that was about
# half of all the CPU spent, which on two cores is time taken from the pages and the bot's browser. The pages paint
# the same without it.
export WEBKIT_DISABLE_COMPOSITING_MODE=1

read -r margin_top margin_bottom margin_left margin_right <<<"${VORNAI_HARNESS_MARGINS:-32 48 16 24}"
screen=${VORNAI_HARNESS_SCREEN:-1920x1080}
cat >"$XDG_CONFIG_HOME/openbox/rc.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>$margin_top</top><bottom>$margin_bottom</bottom><left>$margin_left</left><right>$margin_right</right></margins>
  <desktops><number>1</number></desktops>
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
</openbox_config>
XML

# -displayfd picks a free display and tells us which. Under a load of 75 Xvfb took 11 s to answer; the wait only
# tells a slow start from a hung one. An Xvfb that exits without a display (seen once with seven desktops starting
# at once) is told at once, with its log, and started again.
display_number=""
for attempt in 1 2 3; do
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$root/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 60); do
    read -r -t 1 -u "$display_fd" display_number && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
  done
  exec {display_fd}<&-
  [ -n "$display_number" ] && break
  echo "desktop-harness: Xvfb did not start (attempt $attempt):" >&2
  tail -n 5 "$root/xvfb.log" >&2
  # It has mostly exited already, and a failed kill must not end the harness before its next attempt.
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "$display_number" ] || exit 1
export DISPLAY=":$display_number"

# Inside the session bus: the window manager first (ready once it owns the screen), then the command.
exec 3>&-
dbus-run-session -- bash -c '
  openbox --config-file "$XDG_CONFIG_HOME/openbox/rc.xml" >"$VORNAI_HARNESS_ROOT/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null
  exit "$status"
' desktop-harness "$@"
