#!/usr/bin/env bash
# The profile page in the real program: its "現在の保存先" shows the data root that the host's get_storage_location
# answers, which is the program's default root under the user's XDG data folder.
#   profile_page_program.sh PROGRAM LAUNCHER UI_DIST DRIVER
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
cp -r "$3" "$folder/web"
cp "$4" "$folder/driver.js"
printf '{"fixture": "demo", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
pid=""

ended() {
  local state
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -z "$state" ] || [ "$state" = Z ]
}
fail() {
  echo "FAILED: $*" >&2
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  [ -n "$pid" ] && ! ended "$pid" && kill -TERM "$pid"
  exit 1
}
probe() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const hit = r.requests.map((q) => decodeURIComponent(q.path)).find((p) => p.startsWith("/probe/" + process.argv[2]));
  if (hit === undefined) process.exit(1);
  console.log(hit.slice(("/probe/" + process.argv[2]).length));' "$report" "$1" 2>/dev/null; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
end=$((SECONDS + 150))
until shown=$(probe root:); do
  probe timeout >/dev/null && fail "the driver found no storage location on the profile page"
  ((SECONDS < end)) || fail "the profile page never showed the storage location"
  sleep 0.1
done
expected="$XDG_DATA_HOME/ai.vorn.vizez"
[ "$shown" = "$expected" ] || [ "$shown" = "$(readlink -f "$XDG_DATA_HOME")/ai.vorn.vizez" ] || fail "the page shows $shown, not $expected"
ended "$pid" && fail "the program ended"
kill -TERM "$pid"
end=$((SECONDS + 30))
until ended "$pid"; do ((SECONDS < end)) || fail "the program did not end"; sleep 0.1; done
echo "ok the profile page shows the data root $shown"
