#!/usr/bin/env bash
# One meeting with real chromium through the worker driver, inside the bot harness as the bot user, on a fixture
# page of flow-pages/: load, sign-in check, prepare, join, admission, monitor and leave, nothing left afterwards,
# and a second start on the profile chromium rewrote.
#   bot-harness.sh bash worker_flow_browser.sh DRIVER PROVIDER URL JOIN_BIT lobby|direct
# JOIN_BIT is the status bit the join's control sets (6 for "ask to join", 5 for "join now"); the other must be clear.
# With "lobby" the admission sees the waiting room first; with "direct" the join leads straight into the meeting.
set -euo pipefail
driver=$1
provider=$2
url=$3
join_bit=$4
course=$5
other_bit=$((11 - join_bit))
profile=$VORNAI_BOT_PROFILE
lock="$profile/.vornai-meeting-automation.lock"
out="$VORNAI_BOT_ROOT/driver.out"

# shellcheck source=leftovers.sh
source "$(dirname "${BASH_SOURCE[0]}")/leftovers.sh"
# shellcheck source=driver_replies.sh
source "$(dirname "${BASH_SOURCE[0]}")/driver_replies.sh"

: >"$VORNAI_BOT_FIXTURE_LOG"
# The load is asked again while the page is still coming, as the session side does within its deadline.
"$driver" --classify --provider "$provider" --url "$url" --command load:PageLoaded --command sign_in_check \
  --command prepare --command join --command admission:Admitted --command monitor:InMeeting --command leave \
  >"$out" 2>&1 || true
cat "$out"

[ "$(last_of load | jq -r .verdict)" = PageLoaded ] || fail "load: $(verdicts load)"
# A Zoom "/j/" link reaches the web client through the server's redirect.
if [[ "$url" =~ ^https://[^/]+/j/([0-9]+) ]]; then
  [ -n "$(jq -c "select(.method == \"GET\" and .path == \"/wc/${BASH_REMATCH[1]}/join\")" "$VORNAI_BOT_FIXTURE_LOG")" ] ||
    fail "the web client was never requested"
fi
[ "$(verdicts sign_in_check)" = "NoSignInBlocker " ] || fail "sign_in_check: $(verdicts sign_in_check)"
[ "$(verdicts prepare)" = "ReadyToJoin " ] || fail "prepare: $(verdicts prepare)"
# The name in place (bit 4), with the devices blocked (bits 2 and 3).
for b in 2 3 4; do has_bit "$(last_of prepare)" "$b" || fail "prepare: bit $b missing"; done
[ "$(verdicts join)" = "JoinRequested " ] || fail "join: $(verdicts join)"
has_bit "$(last_of join)" "$join_bit" || fail "join: bit $join_bit missing"
has_bit "$(last_of join)" "$other_bit" && fail "join: bit $other_bit set"

# Admission: the lobby first where there is one, then a run of probes that ends in Admitted; the run holds at least
# three probes and spans at least 1.5 s.
admission=$(verdicts admission)
case "$course" in
  lobby) [[ "$admission" == "InWaitingRoom "* ]] || fail "admission: no waiting room first: $admission" ;;
  direct) [[ "$admission" != *InWaitingRoom* ]] || fail "admission: a waiting room: $admission" ;;
esac
[[ "$admission" == *"Admitted " ]] || fail "admission: never admitted: $admission"
run=$(phase admission | jq -s -c '[.[] | select(.verdict != "InWaitingRoom")]')
[ "$(jq 'length >= 3 and (map(.verdict) | .[:-1] | all(. == "KeepWaiting"))' <<<"$run")" = true ] ||
  fail "admission: run $run"
[ "$(jq '(.[-1].at_ms - .[0].at_ms) >= 1500' <<<"$run")" = true ] || fail "admission: span $run"
[ "$(last_of monitor | jq -r .verdict)" = InMeeting ] || fail "monitor: $(verdicts monitor)"
[ "$(last_of leave | jq -c '[.kind, .left, .browser_closed, .leave_failed, .browser_cleanup_failed]')" = \
  '["leave_result",true,true,false,false]' ] || fail "leave: $(last_of leave)"
[ "$(last_of leave | jq '.at_ms < 30000')" = true ] || fail "the flow took $(last_of leave | jq .at_ms) ms"
[ "$(ended)" = '[0,true,[]]' ] || fail "ended $(ended)"
flock -n "$lock" true || fail "the profile lock stayed held"
[ -z "$(leftovers)" ] || fail "left: $(leftovers | tr '\n' ' ')"

# The blocked defaults show the page "denied" for both devices, and nothing else.
permissions=$(reports | grep '^?event=permission&' | sort -u | tr '\n' ' ')
[ "$permissions" = "?event=permission&name=camera&state=denied ?event=permission&name=microphone&state=denied " ] ||
  fail "permissions: $permissions"

# Chromium rewrote "Preferences" during the run; the next start checks it again and runs.
"$driver" --classify --provider "$provider" --url "$url" --command load:PageLoaded --command leave >"$out" 2>&1 || true
cat "$out"
[ "$(last_of load | jq -r .verdict)" = PageLoaded ] || fail "second start: $(verdicts load)"
[ "$(ended)" = '[0,true,[]]' ] || fail "second start ended $(ended)"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "worker flow: ok"
