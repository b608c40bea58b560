#!/usr/bin/env bash
# The note page's export in the real program, in WebKitGTK rather than chromium: "この形式を準備して保存" leaves the
# WebVTT export in the user's XDG download folder under the local core's name, with the bytes the local core serves
# at the prepared address, and nothing else.
#   note_export_program.sh PROGRAM LAUNCHER UI_DIST DRIVER
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
cp -r "$3" "$folder/web"
cp "$4" "$folder/driver.js"
printf '{"fixture": "demo", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
downloads="$HOME/Saved files"
mkdir -p "$downloads"
printf 'XDG_DOWNLOAD_DIR="$HOME/Saved files"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
meeting=019a2b3c-4001-7a00-8b00-000000000001
pid=""

fail() {
  echo "FAILED: $*" >&2
  ls -la "$downloads" >&2 || true
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  [ -n "$pid" ] && running "$pid" && kill -TERM "$pid"
  exit 1
}
source "$(dirname "$0")/../../support/page-driver-probes.sh"

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
served=$(await_probe exported: 420)
file="$downloads/meeting-$meeting.vtt"
# A file still being written may differ once: it is read again until the deadline.
end=$((SECONDS + 60))
until [ -s "$file" ] && [ "$(sha256sum <"$file" | cut -d' ' -f1):$(stat -c %s "$file")" = "$served" ]; do
  ((SECONDS < end)) || fail "no export named meeting-$meeting.vtt with the served bytes ($served)"
  sleep 0.1
done
[ "$(head -n 1 "$file")" = WEBVTT ] || fail "the export does not begin with WEBVTT"
[ "$(find "$downloads" -type f | wc -l)" -eq 1 ] || fail "more than the export was saved"
running "$pid" || fail "the program ended"
kill -TERM "$pid"
end=$((SECONDS + 30))
while running "$pid"; do ((SECONDS < end)) || fail "the program did not end"; sleep 0.1; done
echo "ok the export was saved as $(basename "$file") with the served bytes"
