#!/usr/bin/env bash
# The real program beside the stand-in local core, with the test origins in its service settings:
#   handoff_program.sh PROGRAM LAUNCHER
# A page in "main" starts a handoff and reports each answer as a "/probe/<text>" request; curl, as the web
# application would, posts a draft with the page's code. The page sees it pending, takes it once and stops the
# handoff, after which nothing listens on 127.0.0.1:18765.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
source "$(dirname "$0")/handoff_page.sh" <<'JS'
(async () => {
  try {
    const ticket = await call("start_meeting_bot_handoff");
    await mark("code:" + ticket.code);
    for (let i = 0; i < 300; i++) {
      const status = await call("get_meeting_bot_handoff");
      if (status.pending) { await mark("status:" + JSON.stringify(status)); break; }
      await sleep(100);
    }
    await mark("take:" + JSON.stringify(await call("take_meeting_bot_handoff")));
    await mark("again:" + JSON.stringify(await call("take_meeting_bot_handoff")));
    await mark("stop:" + JSON.stringify(await call("stop_meeting_bot_handoff")));
    await mark("closed:" + JSON.stringify(await call("get_meeting_bot_handoff")));
  } catch (error) {
    await mark("refused:" + error);
  }
})();
JS

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
code=$(wait_probe code:) || fail "no code; the page reported: $(probe refused: || true)"
[[ "$code" =~ ^[0-9a-f]{32}$ ]] || fail "code '$code'"
first_line() { head -1 <<<"$1" | tr -d '\r'; }
wrong=$(first_line "$(post "${code%?}x" || true)")
[ "$wrong" = "HTTP/1.1 401 Response" ] || fail "a changed code got '$wrong'"
# Before the draft: once the page sees it pending, it takes it and stops the handoff.
preflight=$(first_line "$(curl -si --max-time 5 -X OPTIONS http://127.0.0.1:18765/v1/meeting-bot/handoff \
  -H 'Origin: https://web.vornai.localhost' -H 'Access-Control-Request-Method: POST' \
  -H 'Access-Control-Request-Headers: authorization, content-type' || true)")
[ "$preflight" = "HTTP/1.1 204 Response" ] || fail "the preflight got '$preflight'"

answer=$(post "$code" | tr -d '\r' || true)
[ "$(head -1 <<<"$answer")" = "HTTP/1.1 202 Response" ] || fail "the draft got: $answer"
grep -qx 'Access-Control-Allow-Origin: https://app.vornai.localhost' <<<"$answer" || fail "no CORS block: $answer"
[ "$(tail -1 <<<"$answer")" = '{"schemaVersion":1,"accepted":true}' ] || fail "body: $answer"

status=$(wait_probe status:) || fail "the page never saw the draft pending"
[ "$status" = '{"schemaVersion":1,"enabled":true,"expiresAtMs":'"$(node -e 'const s=JSON.parse(process.argv[1]);console.log(s.expiresAtMs)' "$status")"',"pending":true,"accepted":true}' ] ||
  fail "status $status"
taken=$(wait_probe take:) || fail "no take"
[ "$taken" = '{"schemaVersion":1,"service":"google_meet","meetingUrl":"https://meet.google.com/abc-defg-hij"}' ] ||
  fail "take $taken"
[ "$(wait_probe again:)" = null ] || fail "a second take gave a draft"
[ "$(wait_probe stop:)" = null ] || fail "stop"
closed=$(wait_probe closed:) || fail "no status after the stop"
[ "$closed" = "$closed_status" ] || fail "status after the stop: $closed"
expect_refused "after the stop"
end_program "handoff program"
