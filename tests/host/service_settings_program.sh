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
root=$VORNAI_HARNESS_ROOT
settings="$XDG_CONFIG_HOME/ai.vorn.vizez/service-settings.json"
mkdir -p "$(dirname "$settings")" "$folder/web/assets" "$XDG_DATA_HOME/applications"
if [ "$mode" = invalid ]; then
  printf '{"schema_version": 1, "google_meet_host": "Meet.vornai.localhost"}' >"$settings"
else
  printf '{"schema_version": 1, "cloud_web_origin": "https://app.vornai.localhost"}' >"$settings"
fi
printf "#!/bin/sh\nprintf \"%%s\\\\n\" \"\$1\" >>\"%s/opened\"\n" "$root" >"$root/recorder"
chmod +x "$root/recorder"
printf "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n" "$root/recorder" \
  >"$XDG_DATA_HOME/applications/recorder.desktop"
printf "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n" >"$XDG_CONFIG_HOME/mimeapps.list"
cat >"$folder/web/assets/probe.js" <<'JS'
const mark = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
window.__VORNAI_DESKTOP__.invoke("open_managed_cloud_storage_settings", {}).then(
  () => mark("opened"),
  (error) => mark("refused:" + error));
JS
printf '<!doctype html><html><head><title>probe</title><script src="/assets/probe.js"></script></head><body></body></html>' \
  >"$folder/web/index.html"
report="$folder/local-core-report.json"
fail() { echo "FAILED ($mode): $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; exit 1; }
# The page's first probe, waited for up to 60 s.
await_probe() { node "$await_report" "$report" 60 probe "" 2>/dev/null; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
answer=$(await_probe) || answer=""
xdotool search --onlyvisible --name '^VornAI Daruv$' >/dev/null || fail "main is not shown"
lines=$(grep -c '^vornai_service_settings_invalid=' "$folder/stderr" || true)
if [ "$mode" = invalid ]; then
  [ "$answer" = "refused:managed_cloud_storage_settings_browser_unavailable" ] || fail "the page got '$answer'"
  [ "$lines" = 1 ] || fail "$lines settings lines"
  grep -qx 'vornai_service_settings_invalid=google_meet_host' "$folder/stderr" || fail "the line names another fault"
  [ ! -e "$root/opened" ] || fail "the browser was given: $(cat "$root/opened")"
else
  [ "$answer" = opened ] || fail "the page got '$answer'"
  [ "$lines" = 0 ] || fail "$lines settings lines"
  for _ in $(seq 200); do [ -s "$root/opened" ] && break; sleep 0.1; done
  [ "$(cat "$root/opened" 2>/dev/null)" = "https://app.vornai.localhost/?desktop_storage=1" ] ||
    fail "the browser was given: $(cat "$root/opened" 2>/dev/null)"
fi
kill -TERM "$pid"
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
echo "ok service settings $mode"
