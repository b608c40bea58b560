#!/usr/bin/env bash
# One meeting with real chromium through the worker driver, inside the bot harness as the bot user, on a fixture
# page of flow-pages/: load, prepare, join, monitor, leave, and nothing left afterwards.
#   bot-harness.sh bash worker_flow_browser.sh DRIVER PROVIDER URL JOIN_BIT
# JOIN_BIT is the status bit the join's control sets (6 for "ask to join", 5 for "join now"); the other must be clear.
set -euo pipefail
driver=$1
provider=$2
url=$3
join_bit=$4
other_bit=$((11 - join_bit))
profile=$VORNAI_BOT_PROFILE
lock="$profile/.vornai-meeting-automation.lock"
out="$VORNAI_BOT_ROOT/driver.out"
failures=0

# shellcheck source=leftovers.sh
source "$(dirname "${BASH_SOURCE[0]}")/leftovers.sh"

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

reply() { jq -c "select(.kind) | select(.sequence == $1)" "$out"; }
has_bit() { [ "$(reply "$1" | jq ".bits != null and ((.bits / $(( 1 << $2 )) | floor) % 2 == 1)")" = true ]; }

"$driver" --provider "$provider" --url "$url" --command load --command prepare --command join --command monitor --command leave >"$out" 2>&1 || true
cat "$out"

[ "$(jq -c 'select(.kind) | .kind' "$out" | tr '\n' ' ')" = \
  '"observation" "observation" "observation" "observation" "leave_result" ' ] || fail "reply kinds"
# prepare typed the name (bit 4), with the devices blocked (bits 2 and 3).
for b in 2 3 4; do has_bit 2 "$b" || fail "prepare: bit $b missing"; done
has_bit 3 "$join_bit" || fail "join: bit $join_bit missing"
has_bit 3 "$other_bit" && fail "join: bit $other_bit set"
has_bit 4 22 || fail "monitor: no leave control"
[ "$(reply 5 | jq -c '[.left, .browser_closed, .leave_failed, .browser_cleanup_failed]')" = '[true,true,false,false]' ] ||
  fail "leave: $(reply 5)"
[ "$(jq -c 'select(has("exit")) | [.exit, .job_empty, .stderr]' "$out")" = '[0,true,[]]' ] || fail "ended"
flock -n "$lock" true || fail "the profile lock stayed held"
[ -z "$(leftovers)" ] || fail "left: $(leftovers | tr '\n' ' ')"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "worker flow: ok"
