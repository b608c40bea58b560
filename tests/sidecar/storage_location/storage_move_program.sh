#!/usr/bin/env bash
# The data root moved from a page of the real program beside the stand-in local core:
#   storage_move_program.sh PROGRAM LAUNCHER move|recording
# move: the page applies a "future_only" change; the local core is stopped before the answer, so the page keeps the
#   answer and its time in local storage (which outlives the restart) and the restarted instance's page reports them:
#   the answer names the new root, the restart follows 700 to 1200 ms after it (750 ms, then the shutdown), and the
#   new instance's local core runs on the new root with the old one kept for a rollback.
# recording: with a recording lock held by the local core the answer is "storage_change_recording_active" and the
#   local core still runs.
# rollback-gone: "storage-location.json" keeps a previous root that has since been deleted; the page's rollback
#   answers "storage_io_failed:NotFound" and the local core started before it still runs.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
mode=$3
chosen="$VORNAI_HARNESS_ROOT/chosen"
target="$chosen/VornAI Daruv"
mkdir -p "$chosen" "$folder/web/assets"
json() { node -e 'console.log(JSON.stringify(process.argv[1]))' "$1"; }
cat >"$folder/web/assets/probe.js" <<JS
const desktop = window.__VORNAI_DESKTOP__;
const mark = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
(async () => {
  const kept = localStorage.getItem("probe.answer");
  if (kept !== null) {
    const current = await desktop.invoke("get_storage_location", {});
    return mark("restarted:" + kept + ":" + current.active_root + ":" + current.previous_root + ":" + current.rollback_available);
  }
  try {
    if ($(json "$mode") === "rollback-gone") {
      await desktop.invoke("rollback_storage_location", {});
      return mark("rolled-back");
    }
    const request = { selectedDirectory: $(json "$chosen"), mode: "future_only" };
    const change = await desktop.invoke("apply_storage_change", request);
    localStorage.setItem("probe.answer", Date.now() + ":" + change.active_root + ":" + change.restart_required);
  } catch (error) {
    mark("failed:" + error);
  }
})();
JS
printf '<!doctype html><html><head><title>probe</title><script src="/assets/probe.js"></script></head><body></body></html>' \
  >"$folder/web/index.html"
report="$folder/local-core-report.json"
roaming="$XDG_CONFIG_HOME/ai.vorn.vizez"
fail() { echo "FAILED ($mode): $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; pkill -f "$folder/vornai-daruv" || true; exit 1; }
# Waits up to $2 s for a probe that starts with $1.
await_probe() { node "$await_report" "$report" "$2" probe "$1" >/dev/null 2>&1 || true; }
report_field() { node -e 'console.log(JSON.stringify(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]]))' "$report" "$1"; }

case $mode in
recording)
  printf '{"recording_lock": "s1"}' >"$folder/local-core-knobs.json"
  "$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
  await_probe failed: 60
  [ "$(probe failed:)" = storage_change_recording_active ] || fail "answer: $(probe failed: || echo none)"
  core=$(report_field pid)
  running "$core" || fail "the local core was stopped"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  kill -TERM "$pid"; wait "$pid" || true
  ;;
rollback-gone)
  original="$XDG_DATA_HOME/ai.vorn.vizez"
  mkdir -p "$original" "$roaming"
  printf '{"schema_version": 1, "active_root": %s, "previous_root": %s, "updated_at_unix_ms": 1767225600000}' \
    "$(json "$(readlink -f "$original")")" "$(json "$VORNAI_HARNESS_ROOT/gone")" >"$roaming/storage-location.json"
  cp "$roaming/storage-location.json" "$VORNAI_HARNESS_ROOT/location-before.json"
  "$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
  await_probe failed: 60
  [ "$(probe failed:)" = storage_io_failed:NotFound ] || fail "answer: $(probe failed: || probe rolled-back || echo none)"
  # The stop comes before the answer and a restart only after a stop: the local core still running is the proof.
  core=$(report_field pid)
  running "$core" || fail "the local core was stopped"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  cmp -s "$roaming/storage-location.json" "$VORNAI_HARNESS_ROOT/location-before.json" || fail "the document changed"
  kill -TERM "$pid"; wait "$pid" || true
  ;;
move)
  "$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
  # The old process ends with 0 once the new instance has been started.
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && fail "the first instance never restarted"
  status=0; wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the old instance ended with $status"
  new=$(pgrep -f "$folder/vornai-daruv" | head -n 1)
  [ -n "$new" ] || fail "no new instance"
  # The new instance's start on the wall clock: its start in clock ticks since boot, against the uptime now.
  now_ms=$(date +%s%3N)
  uptime=$(awk '{print $1}' /proc/uptime)
  started_ms=$(awk -v now="$now_ms" -v up="$uptime" -v hz="$(getconf CLK_TCK)" \
    '{printf "%.0f", now - (up - $22 / hz) * 1000}' "/proc/$new/stat")
  await_probe restarted: 60
  restarted=$(probe restarted:) || fail "the restarted page reported nothing"
  IFS=: read -r answered_ms answered_root restart_required active previous rollback <<<"$restarted"
  original=$(readlink -f "$XDG_DATA_HOME")/ai.vorn.vizez
  [ "$answered_root" = "$target" ] && [ "$restart_required" = true ] || fail "answer: $restarted"
  [ "$active" = "$target" ] && [ "$previous" = "$original" ] && [ "$rollback" = true ] || fail "location: $restarted"
  [ "$(report_field arguments | node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8"))[6])')" = "$target" ] ||
    fail "the new local core does not run on the new root"
  delay=$((started_ms - answered_ms))
  echo "restart $delay ms after the answer"
  ((delay >= 500 && delay <= 1500)) || fail "the restart came $delay ms after the answer"
  kill -TERM "$new"
  for _ in $(seq 50); do running "$new" || break; sleep 0.1; done
  ;;
esac
echo "ok storage $mode"
