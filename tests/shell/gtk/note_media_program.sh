#!/usr/bin/env bash
# The note page's downloads and media in the real program, in WebKitGTK rather than chromium:
#   note_media_program.sh PROGRAM LAUNCHER UI_DIST DRIVER CASE
# export: "この形式を準備して保存" leaves the WebVTT export in the user's XDG download folder under the local core's
#   name, with the bytes the local core serves at the prepared address, and nothing else.
# play: a transcript row's play button starts the saved audio at its segment's start, and it plays on from there.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
case=$5
case $case in
  export | play) ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
esac
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
{
  printf 'const CASE = "%s";\n' "$case"
  cat "$4"
} | write_page_driver
printf '{"fixture": "demo", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
source "$(dirname "$0")/../../support/page-downloads.sh"
meeting=019a2b3c-4001-7a00-8b00-000000000001

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
case $case in
  export)
    served=$(await_probe exported: 300)
    file="$downloads/meeting-$meeting.vtt"
    # A file still being written may differ once: it is read again until the deadline.
    end=$((SECONDS + 60))
    until [ -s "$file" ] && [ "$(sha256sum <"$file" | cut -d' ' -f1):$(stat -c %s "$file")" = "$served" ]; do
      ((SECONDS < end)) || fail "no export named meeting-$meeting.vtt with the served bytes ($served)"
      sleep 0.1
    done
    [ "$(head -n 1 "$file")" = WEBVTT ] || fail "the export does not begin with WEBVTT"
    [ "$(find "$downloads" -type f | wc -l)" -eq 1 ] || fail "more than the export was saved"
    outcome="the export was saved as $(basename "$file") with the served bytes"
    ;;
  play)
    at=$(await_probe button: 300)
    main=$(xdotool search --onlyvisible --name '^VornAI Daruv$' | head -n 1) || fail "no main window"
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    # The web view fills the window, so the button's page position is its place in the window.
    xdotool mousemove --window "$main" "${at%,*}" "${at#*,}" click 1
    played=$(await_probe played: 240)
    IFS=: read -r reached later stopped <<<"$played"
    [ "$stopped" = false ] || fail "the player stopped short of the end ($reached, $later)"
    outcome="the player reached ${reached} s from the segment at 4 s and went on to ${later} s"
    ;;
esac
running "$pid" || fail "the program ended"
kill -TERM "$pid"
end=$((SECONDS + 30))
while running "$pid"; do ((SECONDS < end)) || fail "the program did not end"; sleep 0.1; done
echo "ok $outcome"
