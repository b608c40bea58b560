#!/usr/bin/env bash
# Bot sessions through the real program, run by the bot harness as its user (the program, its web processes, the
# stand-in, the worker and chromium all as uid 65534, with a session bus of that user): a page in "main" sends the
# session commands the test hands it and reports every answer and every "local-meeting-bot-session-changed" event.
#   bot-harness.sh bash session_program.sh PROGRAM LAUNCHER CASE [ROUNDS]
# CASE: road (the whole meeting on Meet, the refusals and the second start; road-zoom and road-teams the same on
# Zoom and Teams), extend-storm (100 extends in the waiting room, then a leave and 100 cancels and leaves during its
# teardown), kill (ROUNDS kill -9 while JOINED, each followed by a restart), locked-restart (a restart after a kill
# while flock holds the bot profile's lock), hostile-ledger (a link, a folder and a FIFO in place of the ledger),
# exit (exit_application while JOINED), cancel-during-launch (ROUNDS cancels 0-500 ms after the start).
set -euo pipefail
case_name=$3
rounds=${4:-1}
source "$(dirname "$0")/../../support/bot-program.sh" "$0" "$1" "$2"
source "$(dirname "$0")/../../support/scripted-page.sh" <<'JS'
// Orders come as "/assets/<window>-<n>.js" ({name, args} or {calls: [...], spacingMs}); each answer is reported
// as "<window>:<n>:<json>", each call of a burst as "<window>:<n>:<i>:<json>", each event as "event:<k>:<payload>".
const where = location.hash.includes("panel=summary") ? "summary" : "main";
(async () => {
  if (where === "main") {
    let events = 0;
    await window.__VORNAI_DESKTOP__.listen("local-meeting-bot-session-changed", (payload) => {
      events += 1;
      mark("event:" + events + ":" + (typeof payload === "string" ? payload : JSON.stringify(payload)));
    });
  }
  const once = (order) => call(order.name, order.args).then((ok) => ({ ok }), (error) => ({ error: String(error) }));
  await mark("ready:" + where);
  for (let n = 1; ; n++) {
    let order;
    for (;;) {
      const reply = await fetch("/assets/" + where + "-" + n + ".js").catch(() => null);
      if (reply !== null && reply.status === 200) {
        order = JSON.parse(await reply.text());
        break;
      }
      await sleep(50);
    }
    if (order.calls === undefined) {
      await mark(where + ":" + n + ":" + JSON.stringify(await once(order)));
      continue;
    }
    const answers = [];
    for (const [i, each] of order.calls.entries()) {
      answers.push(once(each).then((answer) => mark(where + ":" + n + ":" + i + ":" + JSON.stringify(answer))));
      await sleep(order.spacingMs);
    }
    await Promise.all(answers);
    await mark(where + ":" + n + ":done");
  }
})();
JS

# The meeting every case but the other services' roads joins: its service, its link and the start of its leave
# control's label as the fixture reports the click.
service=google_meet meeting_link="https://meet.vornai.localhost/abc-defg-hij" leave_label=Leave
case $case_name in
  road-zoom) service=zoom meeting_link="https://zoom.vornai.localhost/j/123" leave_label=Leave ;;
  road-teams) service=teams meeting_link="https://teams.vornai.localhost/meet/12345" leave_label=Hang ;;
esac
readonly service meeting_link leave_label
bot_root_folder="$XDG_DATA_HOME/ai.vorn.vizez/local-meeting-bot"
ledger="$bot_root_folder/active-session-v1.json"
profile_lock="$VORNAI_BOT_PROFILE/.vornai-meeting-automation.lock"
holder=""
declare -A sent=()

finish() {
  [ -n "$holder" ] && { pkill -P "$holder" sleep; kill "$holder" 2>/dev/null || true; }
  end_bot_program
}
trap finish EXIT

# Every probe the page reported that starts with $1, without that start, in the order the stand-in logged them.
probes() { node -e '
  let r;
  try { r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); } catch { process.exit(0); }
  for (const q of r.requests) {
    if (!q.path.startsWith("/probe/")) continue;
    const text = decodeURIComponent(q.path.slice(7));
    if (text.startsWith(process.argv[2])) console.log(text.slice(process.argv[2].length));
  }' "$report" "$1"; }
# The first probe that starts with $1, without that start, waited for up to $2 s (default 180: a web view's first page
# takes over a minute on a machine loaded far beyond its cores).
await_answer() { wait_probe "$1" "${2:-180}"; }
# When the stand-in logged the first probe that matches the pattern $1 (ms since the epoch).
probe_time() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const hit = r.requests.find((q) => q.path.startsWith("/probe/") && new RegExp(process.argv[2]).test(decodeURIComponent(q.path.slice(7))));
  if (hit === undefined) process.exit(1);
  console.log(hit.at_ms);' "$report" "$1"; }

start_program() {
  rm -f "$folder"/web/assets/main-*.js "$folder"/web/assets/summary-*.js "$report"
  sent=([main]=0 [summary]=0)
  "$folder/vornai-daruv" 2>>"$folder/stderr" &
  pid=$!
  await_answer "ready:main" >/dev/null || fail "the page in main never became ready"
}
# Ends the program with SIGTERM; it must exit with 0.
stop_program() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the program ended with $status"
}

# Hands the page in window $1 the order $2 and sets answer to its answer ({"ok": ...} or {"error": "..."}). Never in a
# subshell: the order count must stay.
send() {
  local window=$1 n
  n=$((sent[$window] + 1))
  sent[$window]=$n
  printf '%s' "$2" >"$folder/web/assets/.order"
  mv "$folder/web/assets/.order" "$folder/web/assets/$window-$n.js"
  answer=$(await_answer "$window:$n:") || fail "no answer to $2"
}
# A burst: the orders of the JSON array $1, $2 ms apart; waits up to $3 s for every answer and sets answers to them,
# one a line.
burst() {
  local n end
  n=$((sent[main] + 1))
  sent[main]=$n
  jq -c --argjson spacing "$2" '{calls: ., spacingMs: $spacing}' <<<"$1" >"$folder/web/assets/.order"
  mv "$folder/web/assets/.order" "$folder/web/assets/main-$n.js"
  wait_probe "main:$n:done" "$3" >/dev/null || fail "a burst of $(jq length <<<"$1") calls was not answered within $3 s"
  answers=$(probes "main:$n:" | grep -v '^done$' | sed 's/^[0-9]*://')
}
request() { jq -c -n --arg name "$1" --argjson request "$2" '{name: $name, args: {request: $request}}'; }
start_order() {
  request start_local_meeting_bot_session "$(jq -c -n --arg url "$1" --arg service "$service" \
    '{schemaVersion: 2, service: $service, meetingUrl: $url, mode: "join_now", recordingPolicy: "manual", noticeConfirmed: true}')"
}
lookup() { request "$1" "$(jq -c -n --arg id "$2" --argjson v "${3:-2}" '{schemaVersion: $v, sessionId: $id}')"; }

events() { probes "event:" | sed 's/^[0-9]*://'; }
event_count() { events | wc -l; }
# Waits up to $3 s for an event of session $1 in a state matching $2 and prints it.
wait_event() {
  node "$await_report" "$report" "$3" event "$1" "$2" 2>/dev/null && return
  fail "session $1 never reached $2; events: $(events | jq -r '.state + "/" + (.failureCode // "-")' | tr '\n' ' ')"
}

# Starts a session on the case's meeting (query $1) and sets id to its id; the answer must be the start view.
start_session() {
  send main "$(start_order "$meeting_link${1:-}")"
  [ "$(jq -c '.ok | [.state, .applicationSourceId, .service]' <<<"$answer")" = "[\"LAUNCHING\",null,\"$service\"]" ] ||
    fail "the start answered $answer"
  id=$(jq -r .ok.sessionId <<<"$answer")
}
# Ends session $1 with a leave and waits for its end.
leave_session() {
  send main "$(lookup leave_local_meeting_bot_session "$1")"
  [ "$(jq -r .ok.state <<<"$answer")" = LEAVING ] || fail "the leave answered $answer"
  wait_event "$1" "STOPPED|STOPPED_WITH_WARNINGS" 120 >/dev/null
}
ledger_field() { jq -r ".$1" "$ledger"; }
# What stat says of a placed entry, to tell that nothing touched it.
entry_stat() { stat -c '%F %i %s %Y %a %N' "$1"; }

case $case_name in
  road | road-zoom | road-teams)
    start_program
    # A start from the summary panel is refused by the grants, before any body: a ledger placed meanwhile stays.
    send main '{"name": "show_live_panel", "args": {"panel": "summary"}}'
    jq -e .ok <<<"$answer" >/dev/null || fail "show_live_panel answered $answer"
    await_answer "ready:summary" >/dev/null || fail "the summary panel's page never became ready"
    mkdir -p "$bot_root_folder"
    printf '{"schemaVersion":1,"sessionId":"placed"}' >"$ledger"
    placed=$(entry_stat "$ledger")
    send summary "$(start_order "$meeting_link")"
    [ "$answer" = '{"error":"Command start_local_meeting_bot_session not allowed by ACL"}' ] ||
      fail "the summary panel's start answered $answer"
    sleep 1
    [ "$(entry_stat "$ledger")" = "$placed" ] || fail "the placed ledger changed: $(entry_stat "$ledger")"
    [ -z "$(bot_processes)" ] || fail "a refused start left $(bot_processes)"
    [ "$(event_count)" -eq 0 ] || fail "a refused start published $(events)"
    rm "$ledger"

    for lookup_case in \
      "1|01890a5d-ac96-774b-bcce-b302099a8057|unsupported_schema_version" \
      "2|not-a-session-id|invalid_session_id" \
      "2|01890a5d-ac96-774b-bcce-b302099a8057|session_not_found"; do
      IFS='|' read -r version id expected <<<"$lookup_case"
      send main "$(lookup get_local_meeting_bot_session "$id" "$version")"
      [ "$(jq -r .error <<<"$answer")" = "$expected" ] || fail "get of $id (schema $version) answered $answer"
    done

    start_session "?admitAfterMs=3000"
    first=$(events | head -1)
    [ "$(jq -c '[.sessionId == $id, .state, .sequence]' --arg id "$id" <<<"$first")" = '[true,"LAUNCHING",1]' ] ||
      fail "the first event is $first"
    # A second start while the first runs: refused, the first session, its ledger and its slot unchanged.
    wait_event "$id" "PREJOIN|JOINING|WAITING_ROOM|JOINED" 180 >/dev/null
    send main "$(lookup get_local_meeting_bot_session "$id")"; before=$answer
    ledger_before=$(cat "$ledger")
    send main "$(start_order "$meeting_link")"
    [ "$(jq -r .error <<<"$answer")" = profile_locked ] || fail "the second start answered $answer"
    ledger_after=$(cat "$ledger")
    send main "$(lookup get_local_meeting_bot_session "$id")"; after=$answer
    # The first session goes on meanwhile and rewrites its ledger on each step: the ledger must stay its own, never
    # behind what it was nor ahead of the session, and byte for byte the same when the session took no step since.
    [ "$(jq -c '[.sessionId, .generation]' <<<"$ledger_after")" = "$(jq -c '[.sessionId, .generation]' <<<"$ledger_before")" ] &&
      (($(jq .sequence <<<"$ledger_after") >= $(jq .sequence <<<"$ledger_before") &&
        $(jq .sequence <<<"$ledger_after") <= $(jq .ok.sequence <<<"$after"))) ||
      fail "the second start changed the ledger: $ledger_before, then $ledger_after"
    if [ "$(jq .sequence <<<"$ledger_before")" = "$(jq .ok.sequence <<<"$after")" ]; then
      [ "$ledger_after" = "$ledger_before" ] || fail "the second start changed the ledger: $ledger_before, then $ledger_after"
    fi
    [ "$(jq -r .ok.sessionId <<<"$after")" = "$id" ] && (($(jq .ok.sequence <<<"$after") >= $(jq .ok.sequence <<<"$before"))) ||
      fail "after the second start: $after"
    [ "$(events | jq -r .sessionId | sort -u)" = "$id" ] || fail "the second start published an event"

    joined=$(wait_event "$id" JOINED 180)
    [[ $(jq -r .applicationSourceId <<<"$joined") == process:* ]] || fail "JOINED without the browser: $joined"
    send main "$(lookup leave_local_meeting_bot_session "$id")"
    [ "$(jq -r .ok.state <<<"$answer")" = LEAVING ] || fail "the leave answered $answer"
    wait_event "$id" LEAVING 10 >/dev/null
    end=$(wait_event "$id" "STOPPED|STOPPED_WITH_WARNINGS" 120)
    [ "$(jq -c '[.state, .failureCode, .warningCodes]' <<<"$end")" = '["STOPPED",null,[]]' ] || fail "the end: $end"
    leaving_at=$(probe_time '^event:[0-9]+:.*"state":"LEAVING"')
    click_at=$(jq -r --arg control "$leave_label" 'select(.path == "/_report" and (.query | test("label=" + $control))) | .time' \
      "$VORNAI_BOT_FIXTURE_LOG" | head -1)
    [ -n "$click_at" ] || fail "the fixture never saw the leave click"
    ((leaving_at <= click_at)) || fail "the page saw LEAVING at $leaving_at, after the leave click at $click_at"
    [ ! -e "$ledger" ] || fail "the ledger outlived the session"
    expect_no_bot_processes 5 "after STOPPED"

    # A cancel of the finished session: its snapshot unchanged, one more event, no ledger.
    count=$(event_count)
    send main "$(lookup cancel_local_meeting_bot_session "$id")"
    [ "$(jq -c '[.ok.state, .ok.sequence]' <<<"$answer")" = "$(jq -c '[.state, .sequence]' <<<"$end")" ] ||
      fail "the cancel after the end answered $answer"
    sleep 1
    [ "$(event_count)" -eq $((count + 1)) ] || fail "the cancel after the end published $(($(event_count) - count)) events"
    [ ! -e "$ledger" ] || fail "the cancel after the end wrote a ledger"
    stop_program
    ;;

  extend-storm)
    start_program
    # Long in the lobby: 100 extends there emit nothing.
    start_session "?admitAfterMs=15000"
    wait_event "$id" WAITING_ROOM 180 >/dev/null
    count=$(event_count)
    extends=$(jq -c -n --arg id "$id" '[range(100) | {name: "extend_local_meeting_bot_waiting_room",
      args: {request: {schemaVersion: 2, sessionId: $id}}}]')
    burst "$extends" 5 30
    [ "$(jq -r '.ok.state // .error' <<<"$answers" | sort -u)" = WAITING_ROOM ] ||
      fail "extends in the waiting room answered $(jq -r '.ok.state // .error' <<<"$answers" | sort | uniq -c)"
    [ "$(events | tail -n +$((count + 1)) | jq -r .state | sort -u)" = "" ] || fail "an extend published an event"
    wait_event "$id" JOINED 180 >/dev/null
    send main "$(lookup extend_local_meeting_bot_waiting_room "$id")"
    [ "$(jq -r .error <<<"$answer")" = waiting_room_not_active ] || fail "an extend in JOINED answered $answer"

    # The leave, then 100 cancels and leaves over 2 s while its teardown runs, a get after each.
    storm=$(jq -c -n --arg id "$id" '{schemaVersion: 2, sessionId: $id} as $r
      | [{name: "leave_local_meeting_bot_session", args: {request: $r}}] + [range(100) as $i
      | ({name: (if $i % 2 == 0 then "cancel" else "leave" end + "_local_meeting_bot_session"), args: {request: $r}},
         {name: "get_local_meeting_bot_session", args: {request: $r}})]')
    burst "$storm" 10 30
    bad=$(jq -c 'select(.error != null or (.ok.state | test("^(LEAVING|STOPPED|STOPPED_WITH_WARNINGS)$") | not))' <<<"$answers")
    [ -z "$bad" ] || fail "answers in the teardown: $(head -3 <<<"$bad")"
    # In call order: the leave, then each cancel or leave followed by its get.
    probes "main:${sent[main]}:" | grep -v '^done$' | sort -n -t: -k1,1 | sed 's/^[0-9]*://' >"$folder/storm"
    leaving_sequence=$(head -1 "$folder/storm" | jq .ok.sequence)
    [ "$(head -1 "$folder/storm" | jq -r .ok.state)" = LEAVING ] || fail "the leave answered $(head -1 "$folder/storm")"
    gets=$(awk 'NR > 1 && NR % 2 == 1' "$folder/storm" | jq .ok.sequence)
    [ "$gets" = "$(sort -n <<<"$gets")" ] || fail "get's sequence fell: $(tr '\n' ' ' <<<"$gets")"
    end=$(wait_event "$id" "STOPPED|STOPPED_WITH_WARNINGS" 120)
    end_sequence=$(jq .sequence <<<"$end")
    sleep 1
    # The teardown raises the sequence as the owner changes the session (its media states, then the end), and the
    # session stays LEAVING until the end: a cancel answers LEAVING below the end's sequence, or the end itself.
    bad=$(awk 'NR > 1 && NR % 2 == 0' "$folder/storm" | jq -c --argjson a "$leaving_sequence" --argjson b "$end_sequence" \
      'select(if .ok.state == "LEAVING" then .ok.sequence < $a or .ok.sequence >= $b else .ok.sequence != $b end)')
    [ -z "$bad" ] || fail "a cancel answered outside LEAVING's $leaving_sequence..$end_sequence: $(head -3 <<<"$bad")"
    # Every snapshot of one sequence is the same, in the events and in the answers alike.
    split=$( (events; jq -c .ok <"$folder/storm") | jq -s -c --argjson a "$leaving_sequence" \
      'map(select(.sequence >= $a)) | group_by(.sequence) | map(select(unique | length > 1) | .[0].sequence) | .[]')
    [ -z "$split" ] || fail "different snapshots with sequence $(tr '\n' ' ' <<<"$split")"
    # The events from the leave's on arrive in any order; each cancel and leave adds one and raises nothing, so
    # beside the storm's 101 there are the owner's: one for each raise up to the end, and its own announcement of
    # LEAVING as its teardown begins.
    since_leave=$(events | jq -s --arg id "$id" --argjson a "$leaving_sequence" \
      'map(select(.sessionId == $id and .sequence >= $a)) | length')
    expected=$((101 + end_sequence - leaving_sequence + 1))
    ((since_leave == expected)) ||
      fail "$since_leave events from the leave on, not $expected (sequences $leaving_sequence..$end_sequence)"
    newest=$(events | jq -s -c 'max_by(.sequence) | .state')
    [ "$newest" = "$(jq -c .state <<<"$end")" ] || fail "the newest event shows $newest"
    echo "cancels and leaves that saw LEAVING: $(awk 'NR > 1 && NR % 2 == 0' "$folder/storm" | grep -c '"LEAVING"' || true) of 100"
    expect_no_bot_processes 5 "after the storm"
    stop_program
    ;;

  kill)
    start_program
    previous_generation=0
    for round in $(seq "$rounds"); do
      start_session "?admitAfterMs=2000"
      wait_event "$id" JOINED 180 >/dev/null
      generation=$(ledger_field generation)
      ((generation > previous_generation)) || fail "round $round: generation $generation after $previous_generation"
      kill -KILL "$pid"
      wait "$pid" 2>/dev/null || true
      pid=""
      sleep 1
      [ -z "$(bot_processes)" ] || fail "round $round: one second after the kill: $(bot_processes | tr '\n' ' ')"
      [ "$(ledger_field sessionId) $(ledger_field state)" = "$id JOINED" ] ||
        fail "round $round: the ledger after the kill: $(cat "$ledger")"
      start_program
      send main "$(lookup get_local_meeting_bot_session "$id")"
      [ "$(jq -c '[.ok.state, .ok.failureCode]' <<<"$answer")" = '["STOPPED","duplicate_bot_detected"]' ] ||
        fail "round $round: get after the restart answered $answer"
      previous_generation=$generation
    done
    start_session
    wait_event "$id" "LAUNCHING|PREJOIN" 30 >/dev/null
    (($(ledger_field generation) > previous_generation)) || fail "the new ledger's generation $(ledger_field generation)"
    leave_session "$id"
    stop_program
    ;;

  locked-restart)
    start_program
    start_session "?admitAfterMs=2000"
    wait_event "$id" JOINED 180 >/dev/null
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
    expect_no_bot_processes 5 "after the kill"
    flock "$profile_lock" sleep 600 &
    holder=$!
    for _ in $(seq 100); do [ "$(ps -o comm= --ppid "$holder")" = sleep ] && break; sleep 0.05; done
    start_program
    send main "$(lookup get_local_meeting_bot_session "$id")"
    [ "$(jq -r .ok.state <<<"$answer")" = FAILED ] || fail "get while the lock is held answered $answer"
    send main "$(start_order "$meeting_link")"
    [ "$(jq -r .error <<<"$answer")" = profile_locked ] || fail "a start while the lock is held answered $answer"
    send main "$(lookup cancel_local_meeting_bot_session "$id")"
    [ "$(jq -r .ok.state <<<"$answer")" = LEAVING ] || fail "a cancel while the lock is held answered $answer"
    sleep 2
    send main "$(lookup get_local_meeting_bot_session "$id")"
    [ "$(jq -r .ok.state <<<"$answer")" = LEAVING ] || fail "the session left recovery while the lock was held: $answer"
    # The lock lives in the sleep that flock runs, which keeps it after flock itself ends.
    pkill -P "$holder" sleep
    wait "$holder" 2>/dev/null || true
    holder=""
    send main "$(lookup cancel_local_meeting_bot_session "$id")"
    [ "$(jq -r .ok.state <<<"$answer")" = STOPPED ] || fail "a cancel after the holder ended answered $answer"
    stop_program
    ;;

  hostile-ledger)
    start_program
    for kind in symlink folder fifo; do
      start_session "?admitAfterMs=2000"
      wait_event "$id" JOINED 180 >/dev/null
      rm "$ledger"
      case $kind in
        symlink) ln -s "$folder/elsewhere" "$ledger" ;;
        folder) mkdir "$ledger" ;;
        fifo) mkfifo "$ledger" ;;
      esac
      placed=$(entry_stat "$ledger")
      send main "$(lookup leave_local_meeting_bot_session "$id")"
      [ "$(jq -r .ok.state <<<"$answer")" = LEAVING ] || fail "$kind: the leave answered $answer"
      wait_event "$id" "STOPPED|STOPPED_WITH_WARNINGS|FAILED" 120 >/dev/null
      expect_no_bot_processes 10 "$kind: after the end"
      send main "$(start_order "$meeting_link")"
      [ "$(jq -r .error <<<"$answer")" = profile_locked ] || fail "$kind: a later start answered $answer"
      [ "$(entry_stat "$ledger")" = "$placed" ] || fail "$kind: the placed entry changed: $(entry_stat "$ledger")"
      [ ! -e "$folder/elsewhere" ] || fail "$kind: the link was followed"
      rm -r "$ledger"
    done
    stop_program
    ;;

  exit)
    start_program
    start_session "?admitAfterMs=2000"
    wait_event "$id" JOINED 180 >/dev/null
    asked=$(date +%s%N)
    printf '%s' '{"name": "exit_application", "args": {}}' >"$folder/web/assets/main-$((sent[main] + 1)).js"
    status=0
    wait "$pid" || status=$?
    pid=""
    took=$((($(date +%s%N) - asked) / 1000000))
    [ "$status" -eq 0 ] || fail "exit_application ended the program with $status"
    # The automation's 2 s, then the local core's stop; the rest is room for a loaded machine.
    ((took < 20000)) || fail "the exit took $took ms"
    expect_no_bot_processes 3 "after the exit"
    if [ -e "$ledger" ]; then echo "the ledger stays for the next recovery"; else echo "the teardown finished in time"; fi
    start_program
    start_session
    leave_session "$id"
    stop_program
    ;;

  cancel-during-launch)
    start_program
    for round in $(seq "$rounds"); do
      start_session
      sleep "0.$(printf '%03d' $((RANDOM % 500)))"
      send main "$(lookup cancel_local_meeting_bot_session "$id")"
      state=$(jq -r '.ok.state // .error' <<<"$answer")
      case $state in LEAVING | STOPPED | STOPPED_WITH_WARNINGS) ;; *) fail "round $round: the cancel answered $answer" ;; esac
      wait_event "$id" "STOPPED|STOPPED_WITH_WARNINGS" 120 >/dev/null
      expect_no_bot_processes 10 "round $round"
    done
    bad=$(probes "main:" | grep invalid_state_transition || true)
    [ -z "$bad" ] || fail "$bad"
    start_session
    leave_session "$id"
    stop_program
    ;;

  *) fail "no case $case_name" ;;
esac
echo "ok $case_name"
