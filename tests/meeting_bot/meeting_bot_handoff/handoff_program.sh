#!/usr/bin/env bash
# The real program beside the stand-in local core, with the test origins in its service settings:
#   handoff_program.sh PROGRAM LAUNCHER
# A page in "main" starts a handoff and reports each answer as a "/probe/<text>" request; curl, as the web
# application would, posts a draft with the page's code. The page sees it pending, takes it once and stops the
# handoff, after which nothing listens on 127.0.0.1:18765.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
root=$VORNAI_HARNESS_ROOT
settings="$XDG_CONFIG_HOME/ai.vorn.vizez/service-settings.json"
mkdir -p "$(dirname "$settings")" "$folder/web/assets"
printf '{"schema_version": 1, "web_site_origin": "https://web.vornai.localhost", "cloud_web_origin": "https://app.vornai.localhost"}' \
  >"$settings"
cat >"$folder/web/assets/probe.js" <<'JS'
const mark = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
const call = (name) => window.__VORNAI_DESKTOP__.invoke(name, {});
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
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
printf '<!doctype html><html><head><title>probe</title><script src="/assets/probe.js"></script></head><body></body></html>' \
  >"$folder/web/index.html"
report="$folder/local-core-report.json"
fail() { echo "FAILED: $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; exit 1; }
# The page's report with the given prefix, without it.
probe() { node -e '
  let r;
  try { r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); } catch { process.exit(1); }
  const hit = r.requests.map((q) => q.path).filter((p) => p.startsWith("/probe/"))
    .map((p) => decodeURIComponent(p.slice(7))).find((t) => t.startsWith(process.argv[2]));
  if (hit === undefined) process.exit(1);
  console.log(hit.slice(process.argv[2].length));' "$report" "$1" 2>/dev/null; }
wait_probe() { local answer; for _ in $(seq 400); do answer=$(probe "$1") && { echo "$answer"; return; }; sleep 0.1; done; return 1; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
code=$(wait_probe code:) || fail "no code; the page reported: $(probe refused: || true)"
[[ "$code" =~ ^[0-9a-f]{32}$ ]] || fail "code '$code'"
printf '%s' '{"schemaVersion":1,"requestId":"0190a5e0-1234-7abc-8def-0123456789ab","service":"google_meet","meetingUrl":"https://meet.google.com/abc-defg-hij"}' \
  >"$root/draft.json"
post() { curl -si --max-time 5 -X POST http://127.0.0.1:18765/v1/meeting-bot/handoff -H 'Origin: https://app.vornai.localhost' \
  -H "Authorization: Bearer $1" -H 'Content-Type: application/json' -H 'Expect:' --data-binary @"$root/draft.json"; }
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
[ "$status" = '{"accepted":true,"enabled":true,"expiresAtMs":'"$(node -e 'const s=JSON.parse(process.argv[1]);console.log(s.expiresAtMs)' "$status")"',"pending":true,"schemaVersion":1}' ] ||
  fail "status $status"
taken=$(wait_probe take:) || fail "no take"
[ "$taken" = '{"meetingUrl":"https://meet.google.com/abc-defg-hij","schemaVersion":1,"service":"google_meet"}' ] ||
  fail "take $taken"
[ "$(wait_probe again:)" = null ] || fail "a second take gave a draft"
[ "$(wait_probe stop:)" = null ] || fail "stop"
closed=$(wait_probe closed:) || fail "no status after the stop"
[ "$closed" = '{"accepted":false,"enabled":false,"expiresAtMs":null,"pending":false,"schemaVersion":1}' ] ||
  fail "status after the stop: $closed"
curl -s --max-time 5 http://127.0.0.1:18765/ >/dev/null 2>&1 && fail "still listening after the stop"
curl_status=0; curl -s --max-time 5 http://127.0.0.1:18765/ >/dev/null 2>&1 || curl_status=$?
[ "$curl_status" = 7 ] || fail "curl ended with $curl_status, not a refused connection"

kill -TERM "$pid"
exit_status=0; wait "$pid" || exit_status=$?
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
echo "ok handoff program"
