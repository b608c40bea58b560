#!/usr/bin/env bash
# The data root moved through the built workspace in the real program, as a user does it: a page driver beside the
# stand-in presses the storage block's controls by their names, the folder is typed into the real folder chooser
# (Ctrl+L, the path, Return), and the restarted program's page names the new root, which holds the copied files.
#   workspace_storage_move.sh PROGRAM LAUNCHER UI_DIST DRIVER
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
chosen="$VORNAI_HARNESS_ROOT/chosen"
target="$chosen/VornAI Daruv"
original="$XDG_DATA_HOME/ai.vorn.vizez"
mkdir -p "$chosen" "$original/meetings" "$original/notes"
printf 'a' >"$original/meetings/a.json"
printf 'bb' >"$original/meetings/b.json"
printf 'ccc' >"$original/notes/c.txt"
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
write_page_driver <"$4"
printf '{"fixture": "demo", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
pid=""
restarted=""

# A process is gone once it has ended, reaped or not; the state is the field after the name.
ended() {
  local state
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -z "$state" ] || [ "$state" = Z ]
}
stop() { [ -n "$1" ] && ! ended "$1" && kill -TERM "$1" 2>/dev/null; return 0; }
fail() {
  echo "FAILED: $*" >&2
  echo "  windows:$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/ [/; s/$/]/' | tr -d '\n')" >&2
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  stop "$pid"; stop "$restarted"
  exit 1
}
report_field() { node -e 'console.log(JSON.stringify(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]]))' "$report" "$1"; }
await_ended() {  # pid, seconds, what
  local end=$((SECONDS + $2))
  while ((SECONDS < end)); do ended "$1" && return; sleep 0.1; done
  fail "$3"
}

# In its recent files, where this fresh desktop starts it, the chooser takes no typed location; the desktop's own
# setting (on this session's bus, under this test's HOME) opens it on a folder instead, as a user would set it.
gsettings set org.gtk.Settings.FileChooser startup-mode cwd
[ "$(gsettings get org.gtk.Settings.FileChooser startup-mode)" = "'cwd'" ] || fail "the chooser setting did not hold"

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
await_probe chooser >/dev/null
# Keys go to the dialog only once it is shown and has the focus.
dialog=""
end=$((SECONDS + 60))
while ((SECONDS < end)); do
  dialog=$(xdotool search --onlyvisible --name '^保存先を選択$' 2>/dev/null | head -n 1) || dialog=""
  [ -n "$dialog" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ] && break
  dialog=""
  sleep 0.1
done
[ -n "$dialog" ] || fail "the folder chooser never had the focus"
xdotool key --clearmodifiers ctrl+l
xdotool type --delay 20 "$chosen"
xdotool key --clearmodifiers Return
# The entry may have completed the typed folder with its slash.
shown=$(await_probe chosen: 60)
[ "$shown" = "$chosen" ] || [ "$shown" = "$chosen/" ] || fail "the page chose $shown"
count=$(await_probe count:)
[ "$count" = 3 ] || fail "the preview counted $count files, the tree holds 3"
await_probe success: 180 >/dev/null

# The old instance ends with 0 once it has started the new one on the new root.
await_ended "$pid" 60 "the first instance never restarted"
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the old instance ended with $status"
pid=""
shown=$(await_probe root:)
[ "$shown" = "$target" ] || fail "the restarted page shows $shown, not $target"
core=$(report_field pid)
restarted=$(sed 's/^.*) //' "/proc/$core/stat" | cut -d' ' -f2)
[ "$(readlink "/proc/$restarted/exe")" = "$folder/vornai-daruv" ] || fail "the new local core's parent is not the program"
[ "$(report_field arguments | node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8"))[6])')" = "$target" ] ||
  fail "the new local core does not run on the new root"
location="$XDG_CONFIG_HOME/ai.vorn.vizez/storage-location.json"
kept=$(node -e 'const p = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); console.log(p.active_root + ":" + p.previous_root)' "$location") ||
  fail "no readable $location"
[ "$kept" = "$target:$(readlink -f "$XDG_DATA_HOME")/ai.vorn.vizez" ] || fail "the stored location is $kept"
for name in meetings/a.json meetings/b.json notes/c.txt; do
  cmp -s "$original/$name" "$target/$name" || fail "$name was not copied"
done
kill -TERM "$restarted"
await_ended "$restarted" 30 "the restarted program did not end"
await_ended "$core" 30 "the local core outlived the program"
echo "ok the workspace moved the data root to $target"
