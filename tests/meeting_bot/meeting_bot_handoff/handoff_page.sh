# Sourced by the handoff's tests of the real program, after program-beside-core.sh, with the page's script on
# standard input: the test origins in the service settings, the scripted page (tests/support/scripted-page.sh),
# a valid draft with curl to post it, and the checks that end such a test.
settings="$XDG_CONFIG_HOME/ai.vorn.vizez/service-settings.json"
mkdir -p "$(dirname "$settings")"
printf '{"schema_version": 1, "web_site_origin": "https://web.vornai.localhost", "cloud_web_origin": "https://app.vornai.localhost"}' \
  >"$settings"
source "$(dirname "${BASH_SOURCE[0]}")/../../support/scripted-page.sh"
# A valid draft, and curl posting it as the web application would, with the given code.
printf '%s' '{"schemaVersion":1,"requestId":"0190a5e0-1234-7abc-8def-0123456789ab","service":"google_meet","meetingUrl":"https://meet.google.com/abc-defg-hij"}' \
  >"$VORNAI_HARNESS_ROOT/draft.json"
post() { curl -si --max-time 5 -X POST http://127.0.0.1:18765/v1/meeting-bot/handoff -H 'Origin: https://app.vornai.localhost' \
  -H "Authorization: Bearer $1" -H 'Content-Type: application/json' -H 'Expect:' --data-binary @"$VORNAI_HARNESS_ROOT/draft.json"; }
# The status of a closed handoff, as get_meeting_bot_handoff answers it.
closed_status='{"schemaVersion":1,"enabled":false,"expiresAtMs":null,"pending":false,"accepted":false}'
# Passes when nothing listens on 127.0.0.1:18765 any more (curl's 7 is a refused connection).
expect_refused() {
  local curl_status=0
  curl -s --max-time 5 http://127.0.0.1:18765/ >/dev/null 2>&1 || curl_status=$?
  [ "$curl_status" = 7 ] || fail "$1: curl ended with $curl_status, not a refused connection"
}
# Ends the program started as $pid as the session would and passes when it exits cleanly.
end_program() {
  kill -TERM "$pid" 2>/dev/null || true
  local exit_status=0
  wait "$pid" || exit_status=$?
  [ "$exit_status" -eq 0 ] || fail "the program ended with $exit_status"
  echo "ok $1"
}
