#!/usr/bin/env bash
# The real program beside the stand-in, ended by SIGTERM while its page's task commands are under way: the page
# asks for each secondary window many times without waiting, so that one show of a window runs while the next ones
# wait for their turn, and the test sends SIGTERM once the first show has answered. The program ends with 0 and, in
# the sanitizer tree's build, without a sanitizer report: the tasks' calls are released while the shell still
# exists.
#   exit_during_tasks.sh PROGRAM LAUNCHER
set -euo pipefail
source "$(dirname "$0")/../support/program-beside-core.sh" "$0" "$@"
source "$(dirname "$0")/../support/scripted-page.sh" <<'JS'
(async () => {
  // The secondary windows load the same page; only "main" asks.
  if (location.hash.includes("surface=")) return;
  const shows = [];
  for (let round = 0; round < 40; round++) {
    shows.push(call("show_live_panel", { panel: "summary" }));
    shows.push(call("show_live_panel", { panel: "translation" }));
    shows.push(call("show_recording_control"));
  }
  try {
    await Promise.any(shows);
    await mark("answered");
  } catch (error) {
    await mark("refused:" + error.errors.join(","));
  }
})();
JS
trap 'kill -KILL "${pid:-}" 2>/dev/null || true' EXIT

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
wait_probe answered >/dev/null || fail "no show answered: $(probe refused: || echo nothing)"
kill -TERM "$pid"
status=0; wait "$pid" || status=$?
if grep -qE 'Sanitizer|runtime error:' "$folder/stderr"; then fail "sanitizer report after SIGTERM"; fi
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
echo "ok exit during tasks"
