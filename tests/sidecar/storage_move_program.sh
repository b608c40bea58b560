#!/usr/bin/env bash
# The data root moved from a page of the real program beside the stand-in local core: the page previews and applies
# a "future_only" change, the program restarts, and the new instance starts the local core on the new root, whose
# page sees the old root kept for a rollback. (The change stops the first local core before it answers, so the
# first page's own reports cannot reach it; the new instance's state is what proves the move.)
#   storage_move_program.sh PROGRAM LAUNCHER
set -euo pipefail
source "$(dirname "$0")/../support/program-beside-core.sh" "$0" "$@"
chosen="$VORNAI_HARNESS_ROOT/chosen"
mkdir -p "$chosen" "$folder/web/assets"
# The page moves the root unless it is already the new one (the restarted instance).
cat >"$folder/web/assets/probe.js" <<JS
const desktop = window.__VORNAI_DESKTOP__;
const mark = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
(async () => {
  try {
    const current = await desktop.invoke("get_storage_location", {});
    if (current.active_root === $(node -e 'console.log(JSON.stringify(process.argv[1]))' "$chosen/VornAI Daruv")) {
      return mark("second-instance:" + current.previous_root + ":" + current.rollback_available);
    }
    const request = { selectedDirectory: $(node -e 'console.log(JSON.stringify(process.argv[1]))' "$chosen"), mode: "future_only" };
    const preview = await desktop.invoke("preview_storage_change", request);
    mark("preview:" + preview.target_root);
    const change = await desktop.invoke("apply_storage_change", request);
    mark("applied:" + change.active_root + ":" + change.restart_required);
  } catch (error) {
    mark("failed:" + error);
  }
})();
JS
printf '<!doctype html><html><head><title>probe</title><script src="/assets/probe.js"></script></head><body></body></html>' \
  >"$folder/web/index.html"
report="$folder/local-core-report.json"
fail() { echo "FAILED: $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; [ -f "$report" ] && cat "$report" >&2; pkill -f "$folder/vornai-daruv" || true; exit 1; }
requested() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  if (!r.requests.some((q) => q.path === "/probe/" + encodeURIComponent(process.argv[2]))) process.exit(1);' "$report" "$1" 2>/dev/null; }
data_root() { node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).arguments[6])' "$report" 2>/dev/null; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
target="$chosen/VornAI Daruv"
original=$(readlink -f "$XDG_DATA_HOME")/ai.vorn.vizez
# The old process ends with 0 once the new instance has been started.
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the first instance never restarted"
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the old instance ended with $status"
for _ in $(seq 150); do requested "second-instance:$original:true" && break; sleep 0.1; done
[ "$(data_root)" = "$target" ] || fail "the new instance's local core runs on $(data_root)"
requested "second-instance:$original:true" || fail "the new instance's page did not see the old root kept"
node -e '
  const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  if (d.active_root !== process.argv[2] || d.previous_root === null) process.exit(1);' \
  "$XDG_CONFIG_HOME/ai.vorn.vizez/storage-location.json" "$target" || fail "storage-location.json does not name the new root"
pkill -TERM -f "$folder/vornai-daruv" || true
for _ in $(seq 50); do pgrep -f "$folder/vornai-daruv" >/dev/null || break; sleep 0.1; done
echo "ok storage move"
