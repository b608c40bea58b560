#!/usr/bin/env bash
# The blocker pages of flow-pages/ with real chromium through the worker driver, inside the bot harness as the bot
# user: each gives its verdict in its phase, and the worker still leaves and ends cleanly.
#   bot-harness.sh bash worker_blockers_browser.sh DRIVER CASE...
set -euo pipefail
driver=$1
shift
out="$VORNAI_BOT_ROOT/driver.out"

# shellcheck source=leftovers.sh
source "$(dirname "${BASH_SOURCE[0]}")/leftovers.sh"
# shellcheck source=driver_replies.sh
source "$(dirname "${BASH_SOURCE[0]}")/driver_replies.sh"

m=https://meet.vornai.localhost z=https://zoom.vornai.localhost/j t=https://teams.vornai.localhost/meet
# Case: provider, link, the phase that meets the blocker, its verdict/reason.
declare -A cases=(
  [captcha]="google-meet $m/cap-tcha-abc sign_in_check UserActionRequired/CaptchaRequired"
  [sign-in]="google-meet $m/sgn-inpg-abc sign_in_check UserActionRequired/SignInRequired"
  [terms]="google-meet $m/trm-sofs-abc sign_in_check UserActionRequired/ConsentRequired"
  [recording-consent]="google-meet $m/rec-cons-abc sign_in_check UserActionRequired/ConsentRequired"
  [passcode]="zoom $z/456 prepare UserActionRequired/SignInRequired"
  [not-found]="teams $t/404 prepare Terminal/MeetingNotFound"
  [ended]="google-meet $m/end-edme-abc prepare Terminal/MeetingEnded"
  [bots-not-allowed]="teams $t/777 prepare Terminal/ExternalBotBlocked"
  [browser-join-disabled]="zoom $z/789 prepare UserActionRequired/BrowserPolicyBlocked"
  [meeting-full]="zoom $z/555 prepare Terminal/JoinRejected"
  [organisation-blocked]="teams $t/888 prepare Terminal/BrowserPolicyBlocked"
)
verdict_of() { jq -r '.verdict + "/" + (.reason // "")' <<<"$1"; }

ends_cleanly() {
  [ "$(ended)" = '[0,true,[]]' ] || fail "$1: ended $(ended)"
  [ -z "$(leftovers)" ] || fail "$1: left $(leftovers | tr '\n' ' ')"
}

blocker() {
  local name=$1 provider url phase want
  read -r provider url phase want <<<"${cases[$name]}"
  "$driver" --classify --provider "$provider" --url "$url" --command load:PageLoaded --command sign_in_check \
    --command prepare --command leave >"$out" 2>&1 || true
  cat "$out"
  [ "$(verdict_of "$(last_of load)")" = PageLoaded/ ] || fail "$name: load $(verdicts load)"
  [ "$(verdict_of "$(last_of "$phase")")" = "$want" ] || fail "$name: $phase $(last_of "$phase") (want $want)"
  # Where the sign-in check meets no blocker of its own, it says so.
  if [ "$phase" = prepare ]; then
    [ "$(verdicts sign_in_check)" = "NoSignInBlocker " ] || fail "$name: sign_in_check $(verdicts sign_in_check)"
  fi
  [ "$(last_of leave | jq -c '[.kind, .browser_closed, .browser_cleanup_failed]')" = '["leave_result",true,false]' ] ||
    fail "$name: leave $(last_of leave)"
  ends_cleanly "$name"
}

# A landing page with no name field: the user must act, until the page's own user continues; then the prepare types
# the name.
landing() {
  "$driver" --classify --provider teams --url "$t/246?userContinuesAfterMs=3000" --command load:PageLoaded \
    --command prepare:ReadyToJoin --command leave >"$out" 2>&1 || true
  cat "$out"
  local prepared
  prepared=$(phase prepare | jq -s -c 'map(.verdict + "/" + (.reason // ""))')
  [ "$(jq '.[0] == "UserActionRequired/UnsupportedPage" and .[-1] == "ReadyToJoin/" and
    (.[:-1] | all(. == "UserActionRequired/UnsupportedPage"))' <<<"$prepared")" = true ] || fail "landing: prepare $prepared"
  has_bit "$(last_of prepare)" 4 || fail "landing: the name is not in place"
  [ "$(clicks)" = "" ] || fail "landing: clicks $(clicks)"
  ends_cleanly landing
}

for name in "$@"; do
  : >"$VORNAI_BOT_FIXTURE_LOG"
  if [ "$name" = landing ]; then
    landing
  elif [ -n "${cases[$name]:-}" ]; then
    blocker "$name"
  else
    echo "worker_blockers_browser.sh: no case $name" >&2
    exit 2
  fi
done

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "worker blockers $*: ok"
