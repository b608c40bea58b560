#!/usr/bin/env bash
# The data root moved through the built workspace in the real program, as a user does it: a page driver beside the
# stand-in presses the storage block's controls by their names, the folder is typed into the real folder chooser,
# and the restarted program's page names the new root.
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
cp "$4" "$folder/driver.js"
printf '{"fixture": "demo", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
fail() { echo "FAILED: $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; pkill -f "$folder/vornai-daruv" || true; exit 1; }
# The first step the driver reported that starts with $1, without that start.
probe() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const hit = r.requests.map((q) => decodeURIComponent(q.path)).find((p) => p.startsWith("/probe/" + process.argv[2]));
  if (hit === undefined) process.exit(1);
  console.log(hit.slice(("/probe/" + process.argv[2]).length));' "$report" "$1" 2>/dev/null; }
await_probe() { for _ in $(seq $((${2:-60} * 10))); do probe "$1" && return; sleep 0.1; done; fail "the driver never reported $1"; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
await_probe chooser >/dev/null
# The chooser is the program's own GTK dialog: its location field takes the path.
for _ in $(seq 50); do xdotool search --name '保存先を選択' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
xdotool key --clearmodifiers ctrl+l
xdotool type --delay 20 "$chosen"
xdotool key Return
for _ in $(seq 30); do probe chosen: >/dev/null && break; sleep 0.1; done
probe chosen: >/dev/null || { xdotool key Return; await_probe chosen: 10 >/dev/null; }
[ "$(probe chosen:)" = "$chosen" ] || [ "$(probe chosen:)" = "$chosen/" ] || fail "the page chose $(probe chosen:)"
count=$(await_probe count:)
[ "$count" = 3 ] || fail "the preview counted $count files, the tree holds 3"
await_probe "success:" 90 >/dev/null
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "the first instance never restarted"
wait "$pid" || fail "the old instance ended with $?"
shown=$(await_probe root: 60)
[ "$shown" = "$target" ] || fail "the restarted page shows $shown, not $target"
for name in meetings/a.json meetings/b.json notes/c.txt; do cmp -s "$original/$name" "$target/$name" || fail "$name was not copied"; done
new=$(pgrep -f "$folder/vornai-daruv" | head -n 1)
[ -n "$new" ] && kill -TERM "$new"
for _ in $(seq 50); do pgrep -f "$folder/vornai-daruv" >/dev/null || break; sleep 0.1; done
pgrep -f "$folder/vornai-daruv" >/dev/null && fail "the restarted program did not end"
echo "ok the workspace moved the data root to $target"
