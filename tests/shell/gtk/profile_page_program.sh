#!/usr/bin/env bash
# The profile page in the real program: its "現在の保存先" shows the data root that the host's get_storage_location
# answers, which is the program's default root under the user's XDG data folder. The insights page's CSV lands in
# the user's XDG download folder under the page's dated name, with its byte order mark, CR LF line ends and the
# formula guard on a title that begins with "=".
#   profile_page_program.sh PROGRAM LAUNCHER UI_DIST DRIVER
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
write_page_driver <"$4"
printf '{"fixture": "insights", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
source "$(dirname "$0")/../../support/page-downloads.sh"

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
shown=$(await_probe root: 150)
expected="$XDG_DATA_HOME/ai.vorn.vizez"
[ "$shown" = "$expected" ] || [ "$shown" = "$(readlink -f "$XDG_DATA_HOME")/ai.vorn.vizez" ] || fail "the page shows $shown, not $expected"
day=$(date -u +%F)
await_probe csv >/dev/null
end=$((SECONDS + 60))
until csv=$(ls "$downloads"/vornai-voice-insights-*.csv 2>/dev/null) && [ -s "$csv" ]; do
  ((SECONDS < end)) || fail "no insights CSV was saved"
  sleep 0.1
done
case "$(basename "$csv")" in
  "vornai-voice-insights-$day.csv" | "vornai-voice-insights-$(date -u +%F).csv") ;;
  *) fail "the CSV is named $(basename "$csv")" ;;
esac
# A file still being written may fail the check once: it is read again until the deadline.
end=$((SECONDS + 30))
until node -e '
  const bytes = require("fs").readFileSync(process.argv[1]);
  const text = bytes.toString("utf8");
  if (bytes[0] !== 0xef || bytes[1] !== 0xbb || bytes[2] !== 0xbf) throw new Error("no byte order mark");
  if (text.replace(/\r\n/g, "").includes("\n")) throw new Error("a line does not end in CR LF");
  if (!text.includes("\"\x27=HYPERLINK(")) throw new Error("the formula title is not guarded");' "$csv" 2>"$folder/csv-check"; do
  ((SECONDS < end)) || fail "the CSV: $(cat "$folder/csv-check")"
  sleep 0.1
done
running "$pid" || fail "the program ended"
kill -TERM "$pid"
end=$((SECONDS + 30))
while running "$pid"; do ((SECONDS < end)) || fail "the program did not end"; sleep 0.1; done
echo "ok the profile page shows the data root $shown and the insights CSV was saved as $(basename "$csv")"
