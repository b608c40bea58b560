# Sourced by tests that act on the real program's windows in the desktop harness; each function takes the window's
# exact name and needs a fail function.
# The id of a shown window named $2, waiting up to $1 s for it.
await_window() {
  local end=$((SECONDS + $1)) id
  while ((SECONDS < end)); do
    id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1) || id=""
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "no shown window named $2"
}
# Asks the window manager to give window $2 the focus until it holds it, up to $1 s.
activate() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$2" ] && return
    xdotool windowactivate "$2" 2>/dev/null || true
    sleep 0.1
  done
  fail "window $2 never held the focus"
}
# The id of a shown window named $2 once it holds the focus, asking the window manager to give it the focus while it
# has not; waits up to $1 s. The window is looked for anew each time, for one that is shown again is another window.
await_focused_window() {
  local end=$((SECONDS + $1)) id
  while ((SECONDS < end)); do
    id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1) || id=""
    if [ -n "$id" ]; then
      [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ] && { echo "$id"; return; }
      xdotool windowactivate "$id" 2>/dev/null || true
    fi
    sleep 0.1
  done
  fail "no focused window named $2"
}
# Waits up to $1 s until no shown window is named $2.
await_no_window() {
  local end=$((SECONDS + $1))
  while xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1; do
    ((SECONDS < end)) || fail "the window $2 is still shown"
    sleep 0.1
  done
}
