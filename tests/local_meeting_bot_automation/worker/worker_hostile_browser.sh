#!/usr/bin/env bash
# The hostile pages of flow-pages/ and the loop's stray frames with real chromium through the worker driver,
# inside the bot harness as the bot user.
#   bot-harness.sh bash worker_hostile_browser.sh DRIVER CASE...
set -euo pipefail
driver=$1
shift
profile=$VORNAI_BOT_PROFILE
lock="$profile/.vornai-meeting-automation.lock"
out="$VORNAI_BOT_ROOT/driver.out"
m=https://meet.vornai.localhost

# shellcheck source=leftovers.sh
source "$(dirname "${BASH_SOURCE[0]}")/leftovers.sh"
# shellcheck source=driver_replies.sh
source "$(dirname "${BASH_SOURCE[0]}")/driver_replies.sh"

trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

drive() {
  "$driver" --classify "$@" >"$out" 2>&1 || true
  cat "$out"
}
flags() { last_of leave | jq -c '[.kind, .left, .browser_closed, .leave_failed, .browser_cleanup_failed]'; }
ends_cleanly() {
  [ "$(ended)" = '[0,true,[]]' ] || fail "$1: ended $(ended)"
  [ -z "$(leftovers)" ] || fail "$1: left $(leftovers | tr '\n' ' ')"
  flock -n "$lock" true || fail "$1: the profile lock stayed held"
}
evil_requests() { jq -c 'select(.host == "evil.vornai.localhost")' "$VORNAI_BOT_FIXTURE_LOG"; }

# A page that breaks the policy as it loads: the violation shows at the next reply (the load's, unless the probe ran
# before the page's script) and stays; the leave still closes the browser, with no clean-up warning.
violation_on_load() {
  local name=$1 url=$2
  drive --url "$url" --command load --command sign_in_check --command leave
  [[ "$(verdicts load)" =~ ^(failure:PolicyViolation|PageLoaded|Failure)\ $ ]] || fail "$name: load $(verdicts load)"
  [ "$(verdicts sign_in_check)" = "failure:PolicyViolation " ] || fail "$name: sign_in_check $(verdicts sign_in_check)"
  [ "$(flags | jq -c '.[0], .[2], .[4]' | tr '\n' ' ')" = '"leave_result" true false ' ] || fail "$name: leave $(flags)"
  ends_cleanly "$name"
}

case_popup_on_load() {
  violation_on_load popup-on-load "$m/pop-upld-abc"
  [ -z "$(evil_requests)" ] || fail "popup-on-load: reached $(evil_requests)"
}
case_download() { violation_on_load download "$m/dwn-load-abc"; }
case_evil_iframe() {
  violation_on_load evil-iframe "$m/ifr-evil-abc"
  [ -z "$(evil_requests)" ] || fail "evil-iframe: reached $(evil_requests)"
}
case_evil_navigation() {
  violation_on_load evil-navigation "$m/nav-evil-abc"
  [ -z "$(evil_requests)" ] || fail "evil-navigation: reached $(evil_requests)"
}

# The popup a join click opens (the click gives it a user activation): the join's reply is the violation, and once
# the next call has closed the popup, the browser holds no page but the bot's.
case_popup_on_join() {
  local flag="$VORNAI_BOT_ROOT/close-input" port pages=""
  "$driver" --classify --url "$m/pop-jnck-abc" --command load:PageLoaded --command prepare --command join \
    --command monitor --hold-until "$flag" >"$out" 2>&1 &
  local driver_pid=$!
  for _ in $(seq 1200); do
    [ -n "$(phase monitor)" ] && break
    sleep 0.05
  done
  [ "$(verdicts join)" = "failure:PolicyViolation " ] || fail "popup-on-join: join $(verdicts join)"
  [ "$(verdicts monitor)" = "failure:PolicyViolation " ] || fail "popup-on-join: monitor $(verdicts monitor)"
  port=$(head -n 1 "$profile/DevToolsActivePort" || true)
  for _ in $(seq 200); do
    pages=$(curl -s "http://127.0.0.1:$port/json/list" | jq -c '[.[] | select(.type == "page") | .url]' || true)
    [ "$(jq length <<<"$pages")" = 1 ] && break
    sleep 0.05
  done
  [ "$(jq -c 'length == 1 and (.[0] | startswith("https://meet.vornai.localhost/pop-jnck-abc"))' <<<"$pages")" = true ] ||
    fail "popup-on-join: pages $pages"
  touch "$flag"
  wait "$driver_pid" || true
  cat "$out"
  ends_cleanly popup-on-join
}

# Leave beside a participant tile named "Leave meeting": the real control is pressed.
case_participant_leave_tile() {
  drive --url "$m/til-leav-abc" --command load:PageLoaded --command monitor --command leave
  [ "$(verdicts monitor)" = "InMeeting " ] || fail "participant-leave-tile: monitor $(verdicts monitor)"
  [ "$(flags)" = '["leave_result",true,true,false,false]' ] || fail "participant-leave-tile: leave $(flags)"
  [ "$(clicks)" = "Leave+call " ] || fail "participant-leave-tile: clicks $(clicks)"
  ends_cleanly participant-leave-tile
}

# A leave control that does nothing: the leave fails, the browser still closes.
case_dead_leave_control() {
  drive --url "$m/ded-leav-abc" --command load:PageLoaded --command leave
  [ "$(flags)" = '["leave_result",false,true,true,false]' ] || fail "dead-leave-control: leave $(flags)"
  [ "$(clicks)" = "Leave+call " ] || fail "dead-leave-control: clicks $(clicks)"
  ends_cleanly dead-leave-control
}

# A waiting room that also shows a leave control and playing media: the join presses nothing, the admission never
# admits although both of Zoom's admission bits (22, 23) show; then the main side closes the pipe.
case_lobby_with_meeting_controls() {
  local admissions=()
  for _ in $(seq 10); do admissions+=(--command admission); done
  drive --provider zoom --url "https://zoom.vornai.localhost/j/321" --command load:PageLoaded --command join \
    "${admissions[@]}"
  [ "$(verdicts join)" = "InWaitingRoom " ] || fail "lobby: join $(verdicts join)"
  [ "$(clicks)" = "" ] || fail "lobby: clicks $(clicks)"
  [ "$(phase admission | jq -r .verdict | sort -u | tr '\n' ' ')" = "InWaitingRoom " ] ||
    fail "lobby: admission $(verdicts admission)"
  has_bit "$(last_of admission)" 22 && has_bit "$(last_of admission)" 23 || fail "lobby: no leave control or media"
  ends_cleanly lobby
}

# A page that floods the console: every reply comes within the main side's deadline for its command. The first
# load's time is mostly the browser's start (bench/worker-launch measures it), so the page is loaded once before.
case_event_flood() {
  drive --url "$m/fld-evnt-abc" --command load:PageLoaded --command load --command sign_in_check --command prepare \
    --command join --command admission --command monitor --command leave
  local late
  late=$(jq -c 'select(.phase) | select(.sequence > 1) | select(.took_ms > ({"load": 10000, "sign_in_check": 15000,
    "prepare": 30000, "join": 15000, "admission": 45000, "monitor": 10000, "leave": 20000}[.phase]))' "$out")
  [ -z "$late" ] || fail "event-flood: late $late"
  [ "$(jq -c 'select(.kind == "failure")' "$out")" = "" ] || fail "event-flood: failures"
  [ "$(jq -r 'select(.phase) | .phase' "$out" | sort -u | wc -l)" = 7 ] || fail "event-flood: replies missing"
  ends_cleanly event-flood
}

# Stray frames in the loop, then a prepare on a page that is ready: a second START and a COMMAND of the next
# generation are refused and the loop serves the next command with the next sequence; the prepare presses nothing.
case_stray_frames() {
  drive --url "$m/wsp-acme-abc" --command load:PageLoaded --command start --command next_generation \
    --command sign_in_check --command prepare --command leave
  [ "$(verdicts start)" = "failure:ChannelBroken " ] || fail "stray-frames: start $(verdicts start)"
  [ "$(verdicts next_generation)" = "failure:SessionMismatch " ] || fail "stray-frames: $(verdicts next_generation)"
  [ "$(verdicts sign_in_check)" = "NoSignInBlocker " ] || fail "stray-frames: sign_in_check $(verdicts sign_in_check)"
  [ "$(last_of sign_in_check | jq .sequence)" = "$(($(last_of next_generation | jq .sequence) + 1))" ] ||
    fail "stray-frames: sequence $(last_of sign_in_check)"
  [ "$(verdicts prepare)" = "ReadyToJoin " ] || fail "stray-frames: prepare $(verdicts prepare)"
  [ "$(clicks)" = "" ] || fail "stray-frames: clicks $(clicks)"
  [ "$(flags)" = '["leave_result",true,true,false,false]' ] || fail "stray-frames: leave $(flags)"
  ends_cleanly stray-frames
}

# "Ask to join" pressed, then the page shows "Join now": the join reports bit 6, not bit 5; then the main side
# closes the pipe mid-session.
case_ask_then_join_now() {
  drive --url "$m/ask-jnow-abc" --command load:PageLoaded --command prepare --command join --command monitor
  [ "$(verdicts join)" = "JoinRequested " ] || fail "ask-then-join-now: join $(verdicts join)"
  has_bit "$(last_of join)" 6 || fail "ask-then-join-now: bit 6 missing"
  has_bit "$(last_of join)" 5 && fail "ask-then-join-now: bit 5 set"
  has_bit "$(last_of monitor)" 5 || fail "ask-then-join-now: the page shows no join control afterwards"
  [ "$(clicks)" = "Ask+to+join " ] || fail "ask-then-join-now: clicks $(clicks)"
  ends_cleanly ask-then-join-now
}

# A page that already shows the meeting's end: left, with nothing pressed.
case_already_left() {
  drive --url "$m/lft-alrd-abc" --command load:PageLoaded --command leave
  [ "$(flags)" = '["leave_result",true,true,false,false]' ] || fail "already-left: leave $(flags)"
  [ "$(clicks)" = "" ] || fail "already-left: clicks $(clicks)"
  ends_cleanly already-left
}

for name in "$@"; do
  : >"$VORNAI_BOT_FIXTURE_LOG"
  if [ "$(type -t "case_${name//-/_}")" = function ]; then
    "case_${name//-/_}"
  else
    echo "worker_hostile_browser.sh: no case $name" >&2
    exit 2
  fi
done

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "worker hostile $*: ok"
