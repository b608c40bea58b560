# Sourced by the handoff's tests of the real program, after program-beside-core.sh, with the page's script on
# standard input: the test origins in the service settings, the scripted page (tests/support/scripted-page.sh),
# and a valid draft with curl to post it.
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
