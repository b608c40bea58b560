#!/usr/bin/env bash
# Starts the built program with the stand-in local core beside it. Without a display it runs in a virtual one
# (Xvfb and openbox) and writes a screenshot of the screen every few seconds, so the window can be looked at.
# Ctrl-C ends the program in order.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
run="$build/run"
mkdir -p "$run"
# The program looks for the local core beside its own executable.
cp "$build/vornai-daruv" "$run/vornai-daruv"
cp "$build/tools/local-core/vornai-local-core" "$run/vornai-local-core"
ln -sfn "$top/src-ui/dist" "$run/web"
# The stand-in answers the workspace from its demo data set.
printf '{"fixture": "demo"}\n' > "$run/local-core-knobs.json"

if [ -n "${DISPLAY:-}" ]; then
  exec "$run/vornai-daruv"
fi

screenshot="$run/screen.png"
echo "No display: running in a virtual one. A screenshot is written to $screenshot every 3 s; Ctrl-C ends it."
exec bash "$top/tests/support/desktop-harness.sh" bash -c '
  "$0" & program=$!
  trap "kill -TERM $program 2>/dev/null" INT TERM
  while kill -0 "$program" 2>/dev/null; do
    sleep 3
    import -window root "$1.tmp.png" 2>/dev/null && mv "$1.tmp.png" "$1" || true
  done
  wait "$program"
' "$run/vornai-daruv" "$screenshot"
