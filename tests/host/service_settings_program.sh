#!/usr/bin/env bash
# The real program beside the stand-in local core with a service settings file, a recorder standing in for the
# default browser:
#   service_settings_program.sh PROGRAM LAUNCHER invalid|test
# invalid: a file it must refuse. It writes exactly one "vornai_service_settings_invalid=" line naming the bad key,
# still shows "main", and the cloud storage settings page answers that no browser could open it.
# test: the test hosts' file. No line; the page opens on the file's cloud origin.
set -euo pipefail
source "$(dirname "$0")/../support/program-beside-core.sh" "$0" "$@"
mode=$3
settings="$XDG_CONFIG_HOME/ai.vorn.vizez/service-settings.json"
mkdir -p "$(dirname "$settings")"
if [ "$mode" = invalid ]; then
  printf '{"schema_version": 1, "google_meet_host": "Meet.vornai.localhost"}' >"$settings"
else
  printf '{"schema_version": 1, "cloud_web_origin": "https://app.vornai.localhost"}' >"$settings"
fi
source "$(dirname "$0")/../support/browser-recorder.sh"
source "$(dirname "$0")/../support/scripted-page.sh" <<'JS'
call("open_managed_cloud_storage_settings").then(
  () => mark("opened"),
  (error) => mark("refused:" + error));
JS
fail() { echo "FAILED ($mode): $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; exit 1; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
# The page's first probe.
answer=$(wait_probe "" 60) || answer=""
xdotool search --onlyvisible --name '^VornAI Daruv$' >/dev/null || fail "main is not shown"
lines=$(grep -c '^vornai_service_settings_invalid=' "$folder/stderr" || true)
if [ "$mode" = invalid ]; then
  [ "$answer" = "refused:managed_cloud_storage_settings_browser_unavailable" ] || fail "the page got '$answer'"
  [ "$lines" = 1 ] || fail "$lines settings lines"
  grep -qx 'vornai_service_settings_invalid=google_meet_host' "$folder/stderr" || fail "the line names another fault"
  [ ! -e "$opened" ] || fail "the browser was given: $(cat "$opened")"
else
  [ "$answer" = opened ] || fail "the page got '$answer'"
  [ "$lines" = 0 ] || fail "$lines settings lines"
  [ "$(await_opened)" = "https://app.vornai.localhost/?desktop_storage=1" ] ||
    fail "the browser was given: $(cat "$opened" 2>/dev/null)"
fi
kill -TERM "$pid"
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
echo "ok service settings $mode"
