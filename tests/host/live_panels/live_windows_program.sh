#!/usr/bin/env bash
# The live panel windows of the real program beside the stand-in, after the driver started a recording on the record
# page. "翻訳の小窓を開く" shows the translation panel window, whose page opens the session on its own and translates.
# There, real keys: Tab to the move grip, Enter grabs it, ArrowRight twice moves the window 32 px right on the
# desktop, Escape releases it and a later ArrowRight moves nothing. The summary panel's evidence item, pressed while
# that panel holds the focus, makes "main" the active window with the cited live row focused in it.
#   live_windows_program.sh PROGRAM LAUNCHER UI_DIST DRIVER
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
cp -r "$3" "$folder/web"
cp "$4" "$folder/driver.js"
printf '{"fixture": "demo", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
pid=""

fail() {
  echo "FAILED: $*" >&2
  node -e 'for (const q of JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).requests)
    if (q.path.startsWith("/probe/")) console.error("  probe:", decodeURIComponent(q.path).slice(7))' "$report" 2>&1 || true
  echo "  windows:$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/ [/; s/$/]/' | tr -d '\n')" >&2
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  [ -n "$pid" ] && running "$pid" && kill -TERM "$pid" 2>/dev/null
  exit 1
}
source "$(dirname "$0")/../../support/page-driver-probes.sh"
# The id of the shown window named exactly $2, waiting up to $1 s for it.
await_window() {
  local end=$((SECONDS + $1)) id
  while ((SECONDS < end)); do
    id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1) || id=""
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
  fail "no shown window named $2"
}
# Asks the window manager to give window $2 the focus until it holds it, up to $1 s.
activate() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$2" ] && return
    xdotool windowactivate "$2" 2>/dev/null || true
    sleep 0.2
  done
  fail "window $2 never held the focus"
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

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
meeting=$(await_probe live: 300)
await_probe opened:translation >/dev/null
panel=$(await_window 120 'VornAI Daruv · リアルタイム翻訳')
await_probe translated 180 >/dev/null
node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    process.exit(r.requests.some((q) => q.method === "POST" && q.path === "/api/v1/meeting-assistant/translate" && q.status === 200) ? 0 : 1)' "$report" ||
  fail "the panel never posted a translation"

activate 60 "$panel"
# The number of focus changes the panel reported, and the last one.
focuses() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const seen = r.requests.map((q) => decodeURIComponent(q.path)).filter((p) => p.startsWith("/probe/focus:"));
  const last = seen.map((p) => p.split(":")).sort((a, b) => a[1] - b[1]).at(-1);
  console.log(seen.length, last ? last.slice(2).join(":") : "");' "$report"; }
# A first Tab may only move GTK's focus onto the web view: a key that the page never saw is pressed again.
focus=""
for _ in $(seq 12); do
  read -r count _ < <(focuses)
  xdotool key --clearmodifiers Tab
  end=$((SECONDS + 20))
  while ((SECONDS < end)); do
    read -r now focus < <(focuses)
    ((now > count)) && break
    sleep 0.1
  done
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

core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$report")
running "$pid" || fail "the program ended"
kill -TERM "$pid"
end=$((SECONDS + 60))
while running "$pid"; do ((SECONDS < end)) || fail "the program did not end"; sleep 0.1; done
pid=""
for _ in $(seq 100); do running "$core" || break; sleep 0.1; done
running "$core" && fail "the local core outlived the program"
xdotool search --onlyvisible --name 'VornAI Daruv' >/dev/null 2>&1 && fail "a window outlived the program"
echo "ok the translation panel moved 32 px right by keys, and the evidence focused ${focused%%:*} in \"main\""
