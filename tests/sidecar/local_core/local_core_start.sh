#!/usr/bin/env bash
# The real program with the stand-in local core beside it, one case per run:
#   local_core_start.sh PROGRAM LAUNCHER WEB_DIST CASE
# Runs inside a desktop of its own (desktop-harness.sh) in a network namespace of its own (in-netns.sh).
set -euo pipefail
program=$1 launcher=$2 web=$3 case=$4

source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
ln -s "$web" "$folder/web"
report="$folder/local-core-report.json"
data="$XDG_DATA_HOME/ai.vorn.vizez"
knobs() { printf '%s' "$1" >"$folder/local-core-knobs.json"; }

fail() { echo "FAILED ($case): $*" >&2; [ -f "$folder/stderr" ] && sed 's/^/  stderr: /' "$folder/stderr" >&2; exit 1; }
start() { "$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!; }
# Waits for the program to end on its own within $1 seconds; sets $code.
await_exit() {
  local waited=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.1; waited=$((waited + 1))
    ((waited <= $1 * 10)) || fail "still running after $1 s"
  done
  code=0; wait "$pid" || code=$?
}
visible_main() { xdotool search --onlyvisible --name '^VornAI Daruv$' >/dev/null 2>&1; }
# No process of the local core's job may outlive the program.
no_core_left() {
  [ -f "$report" ] || return 0
  local core; core=$(node -e 'console.log(require(process.argv[1]).pid ?? "")' "$report")
  [ -z "$core" ] && return 0
  for _ in $(seq 20); do running "$core" || return 0; sleep 0.1; done
  fail "local core $core still alive"
}
expect_failure() {
  await_exit "$2"
  [ "$code" = 1 ] || fail "exit code $code, not 1"
  grep -qx "vornai_startup_failure=$1" "$folder/stderr" || fail "no line vornai_startup_failure=$1"
  no_core_left
}

case $case in
ready)
  start
  for _ in $(seq 200); do visible_main && break; sleep 0.1; done
  visible_main || fail "main not viewable within 20 s"
  [ ! -e "$data/cache/api-session.token" ] || fail "token file still there"
  canonical=$(readlink -f "$data")
  # The web UI's own requests follow the window's showing; the report is read until they are in it.
  cat >"$folder/check-report.js" <<'JS'
const [report, root, folder] = process.argv.slice(2);
const r = JSON.parse(require('fs').readFileSync(report, 'utf8'));
const expected = ["serve", "--host", "127.0.0.1", "--port", "8765", "--data-dir", root, "--managed-asr-pack",
  root + "/.packaged-local-asr-unavailable"];
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const variables = ["PYTHONUTF8", "PYTHONNOUSERSITE", "PYTHONDONTWRITEBYTECODE", "TEMP", "TMP", "TMPDIR", "SYSTEMROOT",
  "USERPROFILE", "LOCALAPPDATA", "VORNAI_NATIVE_ASCII_TEMP"];
const checks = {
  arguments: same(r.arguments, expected),
  environment: same(Object.keys(r.environment).sort(), [...variables].sort()) && r.environment.TEMP === root + "/cache",
  working_directory: r.working_directory === folder,
  page_loaded: r.requests.some((q) => q.path.startsWith("/assets/index-") && q.status === 200),
  // The host's readiness check and then the page's opening of its session: the only two that carry the token.
  token_sent_twice: r.requests.filter((q) => q.session_header).map((q) => `${q.path} ${q.status}`).join() ===
    "/api/v1/health 200,/api/v1/health 200",
};
for (const [name, ok] of Object.entries(checks)) if (!ok) { console.error(name, JSON.stringify(r)); process.exit(1); }
JS
  for _ in $(seq 200); do node "$folder/check-report.js" "$report" "$canonical" "$folder" 2>/dev/null && break; sleep 0.1; done
  node "$folder/check-report.js" "$report" "$canonical" "$folder" || fail "report does not match"
  kill -TERM "$pid"
  await_exit 3
  [ "$code" = 0 ] || fail "exit code $code after SIGTERM"
  no_core_left
  ;;
port-held)
  node -e 'require("net").createServer().listen(8765, "127.0.0.1")' & holder=$!
  for _ in $(seq 200); do node -e 'require("net").connect(8765,"127.0.0.1").on("connect",()=>process.exit(0)).on("error",()=>process.exit(1))' && break; sleep 0.1; done
  start
  expect_failure PortUnavailable 5
  [ ! -e "$data" ] || fail "data folder created"
  kill "$holder"
  ;;
empty-workspace)
  knobs '{"workspace_id": ""}'
  start
  expect_failure HealthContract 10
  grep -qx 'vornai_health_contract_checks=http_status:200 http:true status:true scope:true auth:true workspace:false' \
    "$folder/stderr" || fail "no diagnostic line"
  ;;
token-changed)
  knobs '{"rewrite_token_on_health": true}'
  start
  expect_failure CapabilityConsumption 10
  ;;
foreign-listener)
  # The stand-in writes its token but never listens; once the token is there the start has passed its port probe,
  # and a listener of this test, outside the job, takes the port.
  knobs '{"never_listen": true}'
  start
  for _ in $(seq 200); do [ -e "$data/cache/api-session.token" ] && break; sleep 0.1; done
  node -e 'require("net").createServer().listen(8765, "127.0.0.1")' & holder=$!
  expect_failure SidecarIdentity 10
  kill "$holder"
  ;;
core-exits)
  knobs '{"exit_after_ms": 1500, "exit_code": 3}'
  start
  expect_failure SidecarUnavailable 10
  ;;
exit-zero-with-child)
  knobs '{"exit_leaving_child": true}'
  start
  for _ in $(seq 200); do visible_main && break; sleep 0.1; done
  visible_main || fail "main not viewable within 20 s"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  kill -TERM "$pid"
  await_exit 3
  [ "$code" = 0 ] || fail "exit code $code after SIGTERM"
  ;;
*) echo "unknown case $case" >&2; exit 2 ;;
esac
echo "ok $case"
