#!/usr/bin/env bash
# The meeting bot through the real settings page in the real program, run by the bot harness as its user: a page
# driver (bot_card_driver.js) fills the bot card and starts a session on the Meet fixture, and the card follows it
# to JOINED. Cases:
#   road          "Botを停止・退出": the card walks LAUNCHING ... JOINED, LEAVING, STOPPED and forgets the session; the
#                 fixture saw the leave, the ledger is gone and nothing of the bot is left.
#   gate-joined   the route check of the joined session's browser, then "録音画面へ進む": the recording starts with
#                 the preflight id the stand-in gave for that browser.
#   gate-leaving  the same gate, then the bot leaves (a meeting whose leave control does nothing, so the session
#                 stays LEAVING): the start sends nothing.
#   bot-harness.sh bash bot_card_program.sh PROGRAM LAUNCHER UI_DIST DRIVER CASE
# UI_DIST is the web UI built with the test hosts as its meeting hosts. A start that fails "join_verification_failed"
# (the browser's start outlasting the first page's deadline on a loaded machine) is made again, at most twice, and
# the last line names such starts.
set -euo pipefail
case_name=$5
source "$(dirname "$0")/../../support/bot-program.sh" "$0" "$1" "$2"
fail() {
  echo "FAILED ($case_name): $*" >&2
  probe timeout: | sed 's/^/  the driver gave up at: /' >&2 || true
  jq -r 'select(.path == "/_report") | "  the meeting page: " + .query' "$VORNAI_BOT_FIXTURE_LOG" >&2 || true
  sed 's/^/  stderr: /' "$folder/stderr" >&2 2>/dev/null || true
  exit 1
}
case $case_name in
  road | gate-joined) meeting="https://meet.vornai.localhost/abc-defg-hij?admitAfterMs=2000" ;;
  gate-leaving) meeting="https://meet.vornai.localhost/abc-defg-hij?admitAfterMs=2000&leaveIgnored=1" ;;
  *) fail "no case $case_name" ;;
esac
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
{
  printf 'const CASE = "%s";\nconst MEETING = "%s";\n' "$case_name" "$meeting"
  cat "$4"
} | write_page_driver
# The record page offers an application's audio only on a platform that has it.
printf '{"fixture": "demo", "page_driver": "driver.js", "audio_platform": "windows", "control": true}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
ledger="$XDG_DATA_HOME/ai.vorn.vizez/local-meeting-bot/active-session-v1.json"
trap end_bot_program EXIT
field() { jq -r "$2" <<<"$1"; }
# The recording starts the page sent, as "status key,key,..." lines.
starts() { node -e '
  for (const q of JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).requests)
    if (q.method === "POST" && q.path === "/api/v1/recordings") console.log(q.status, (q.body_keys ?? []).join());' "$report"; }

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
joined=$(await_probe joined: 780)
[ "$(field "$joined" .label)" = 参加中 ] || fail "the card shows $joined"
[ "$(field "$joined" '.states[0]')" = LAUNCHING ] || fail "the card began with $(field "$joined" .states)"
id=$(field "$joined" .remembered | jq -r .sessionId)
[ "$(field "$joined" .remembered)" = "{\"schemaVersion\":1,\"sessionId\":\"$id\",\"service\":\"google_meet\"}" ] ||
  fail "the card remembers $(field "$joined" .remembered)"

case $case_name in
  road)
    end=$(await_probe end: 180)
    [ "$(field "$end" '[.state, .label, .remembered] | tostring')" = '["STOPPED","終了",null]' ] || fail "the end: $end"
    # Every state of the last start follows the one before on the road, and the leave shows before the end.
    walk=$(field "$end" '.states | join(" ")')
    walk="LAUNCHING${walk##*LAUNCHING}"
    [[ $walk =~ ^LAUNCHING( (PREJOIN|JOINING|WAITING_ROOM))*\ JOINED\ LEAVING\ STOPPED$ ]] || fail "the card walked $walk"
    [ -n "$(jq -c 'select(.path == "/_report" and (.query | test("label=Leave")))' "$VORNAI_BOT_FIXTURE_LOG")" ] ||
      fail "the fixture never saw the leave click"
    [ ! -e "$ledger" ] || fail "the ledger outlived the session"
    expect_no_bot_processes 10 "after the end"
    ;;
  gate-joined)
    source=$(await_probe source:)
    [[ $source == process:* ]] || fail "the session's browser is $source"
    await_probe recording: 180 >/dev/null
    [ "$(starts)" = "201 device_id,title,project_ids,capture_system_audio,application_audio_source_id,allow_device_wide_fallback,end_reminder_enabled,language_hints,processing_mode,realtime_transcription,application_audio_preflight_id" ] ||
      fail "the starts sent: $(starts)"
    started=$(node -e 'fetch("http://127.0.0.1:8765/__control/recordings").then((r) => r.text()).then(console.log)' |
      jq -c '.recordings | map([.application_audio_source_id, .preflight_source])')
    [ "$started" = "[[\"$source\",\"$source\"]]" ] || fail "the recording started with [source, the preflight's source] $started"
    end=$(await_probe end: 180)
    [[ $(field "$end" .state) == STOPPED ]] || fail "the end: $end"
    expect_no_bot_processes 10 "after the end"
    ;;
  gate-leaving)
    await_probe source: >/dev/null
    attempt=$(await_probe attempt: 180)
    [ "$(field "$attempt" '[.state, .live] | tostring')" = '["LEAVING",false]' ] || fail "the start while leaving: $attempt"
    [ -z "$(starts)" ] || fail "a start was sent: $(starts)"
    end=$(await_probe end: 180)
    [[ $(field "$end" .state) =~ ^(STOPPED|STOPPED_WITH_WARNINGS)$ ]] || fail "the end: $end"
    [ -z "$(starts)" ] || fail "a start was sent: $(starts)"
    expect_no_bot_processes 10 "after the end"
    ;;
esac
running "$pid" || fail "the program ended"
kill -TERM "$pid"
end_at=$((SECONDS + 60))
while running "$pid"; do ((SECONDS < end_at)) || fail "the program did not end"; sleep 0.1; done
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with $status"
retries=$(node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(r.requests.map((q) => decodeURIComponent(q.path)).filter((p) => p.startsWith("/probe/retry:")).map((p) => p.slice(13)).join(", ") || "none");' "$report")
echo "ok $case_name (starts again: $retries): the card showed $(field "$end" '.states | join(" ")')${attempt:+; the start while leaving: $attempt}"
