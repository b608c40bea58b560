#!/usr/bin/env bash
# The session token never reaches the disk. The real program beside the stand-in local core, which serves the built
# web UI with a fixed token and with caching allowed (no Cache-Control header) or refused ("no-store"):
#   session_token_on_disk.sh PROGRAM LAUNCHER WEB_DIST cacheable|no-store
# After the start, 6 s with the web UI up and the exit, no file under the desktop's folders (home with the data,
# settings and cache folders, the runtime and temporary folders, the program's folder) holds the token or
# "#session=", in UTF-8 or in UTF-16.
set -euo pipefail
program=$1 launcher=$2 web=$3 case=$4

source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
ln -s "$web" "$folder/web"
report="$folder/local-core-report.json"
token=TokenOnlyInTheFragment_0123456789-abcdefghijklmnop
case $case in
cacheable) cache_control="" ;;
no-store) cache_control="no-store" ;;
esac
printf '{"token": "%s", "cache_control": "%s"}' "$token" "$cache_control" >"$folder/local-core-knobs.json"
# What the program or its web processes put into a temporary file lands where this test looks too.
export TMPDIR="$VORNAI_HARNESS_ROOT/tmp"
mkdir -p "$TMPDIR"

fail() {
  echo "FAILED ($case): $*" >&2
  [ -f "$folder/stderr" ] && sed 's/^/  stderr: /' "$folder/stderr" >&2
  [ -f "$report" ] && sed 's/^/  report: /' "$report" >&2
  exit 1
}
"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
# The web UI opened its session with the token it took from the fragment: the page and its bundle were loaded.
page_opened() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const health = r.requests.filter((q) => q.path === "/api/v1/health" && q.session_header && q.status === 200);
  process.exit(health.length >= 2 && r.requests.some((q) => q.path.startsWith("/assets/index-")) ? 0 : 1);' \
  "$report" 2>/dev/null; }
deadline=$((SECONDS + 30))
until page_opened; do
  ((SECONDS < deadline)) || fail "the web UI never opened its session"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.2
done
sleep 6
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
status=0; wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
# Web processes that outlive their program by a moment may still be writing.
sleep 1

# What the test put there is not searched: the knob file holds the token, and the program's executable holds
# "#session=" in its embedded web UI.
found=$(node -e '
  const fs = require("fs"), path = require("path");
  const [root, token, ...placed] = process.argv.slice(1);
  const needles = [token, "#session="].flatMap((t) => [Buffer.from(t, "utf8"), Buffer.from(t, "utf16le")]);
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const at = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(at);
      else if (entry.isFile() && !placed.includes(at)) {
        let bytes;
        try {
          bytes = fs.readFileSync(at);
        } catch (error) {
          if (error.code === "ENOENT") continue;  // a lock or log that went while the walk ran
          throw error;
        }
        if (needles.some((n) => bytes.includes(n))) console.log(at);
      }
    }
  };
  walk(root);' "$VORNAI_HARNESS_ROOT" "$token" "$folder/local-core-knobs.json" "$folder/vornai-daruv" \
  "$folder/vornai-local-core")
[ -z "$found" ] || fail "the token is on disk in: $found"
[ -d "$XDG_CACHE_HOME/ai.vorn.vizez" ] || fail "no web view data folder: the search looked in the wrong place"
echo "ok no session token on disk ($case)"
