#!/usr/bin/env bash
# bench/bot-session inside the bot harness, as the bot user:
#   inside.sh PROGRAM LAUNCHER DRIVER RUNS
# Alternating runs on the Meet fixture with a 2 s lobby, both on the harness's bot profile: the page in "main" of the
# real program starts a session and waits for its JOINED event, then leaves; the worker driver sends the same
# commands with the same 250 ms pauses (load until loaded, sign-in check, prepare, join, admission until admitted).
set -euo pipefail
driver=$3
runs=$4
export VORNAI_HARNESS_ROOT="$VORNAI_BOT_ROOT"
source "$(dirname "$0")/../../tests/support/program-beside-core.sh" "$0" "$1" "$2"
# Orders come as "/assets/main-<n>.js" ({name, args}), looked for every 100 ms: each look is a request that the
# stand-in logs by rewriting its whole report, so a faster poll loaded both sides with a growing file. Each answer is
# reported as "main:<n>:<sent>:<answered>:<json>" and each event as "event:<arrived>:<payload>", the times from the
# page's own clock in ms.
source "$(dirname "$0")/../../tests/support/scripted-page.sh" <<'JS'
(async () => {
  await window.__VORNAI_DESKTOP__.listen("local-meeting-bot-session-changed", (payload) => {
    const arrived = performance.now();
    mark("event:" + arrived + ":" + (typeof payload === "string" ? payload : JSON.stringify(payload)));
  });
  await mark("ready:main");
  for (let n = 1; ; n++) {
    let order;
    for (;;) {
      const reply = await fetch("/assets/main-" + n + ".js").catch(() => null);
      if (reply !== null && reply.status === 200) {
        order = JSON.parse(await reply.text());
        break;
      }
      await sleep(100);
    }
    const sent = performance.now();
    const answer = await call(order.name, order.args).then((ok) => ({ ok }), (error) => ({ error: String(error) }));
    await mark("main:" + n + ":" + sent + ":" + performance.now() + ":" + JSON.stringify(answer));
  }
})();
JS

readonly link="https://meet.vornai.localhost/abc-defg-hij?admitAfterMs=2000"
lock="$VORNAI_BOT_PROFILE/.vornai-meeting-automation.lock"
out="$VORNAI_BOT_ROOT/driver.out"
pid="" bus_pid="" sent=0
ours=() answered=() theirs=()

finish() {
  [ -n "$pid" ] && { kill -KILL "$pid" 2>/dev/null || true; }
  [ -n "$bus_pid" ] && { kill "$bus_pid" 2>/dev/null || true; }
  return 0
}
trap finish EXIT
# The bus refuses any user but the one that started it: the program's own.
dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$folder/bus.address" 5>"$folder/bus.pid"
bus_pid=$(cat "$folder/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(cat "$folder/bus.address")
export DBUS_SESSION_BUS_ADDRESS

# Whether the report holds a probe whose URI-encoded text starts with $1 and contains each further argument. A grep
# of the report, not a node start: one every poll took a third of the free core, from the program's side alone.
logged() {
  local lines
  lines=$(grep -F "\"/probe/$1" "$report" 2>/dev/null) || return 1
  shift
  for piece; do lines=$(grep -F "$piece" <<<"$lines") || return 1; done
}
# The text of the first probe that starts with $1 (given URI-encoded), decoded, without that start. The start's
# answer comes while the bot's browser starts: a node start to read it took a tenth of a second of CPU on the
# program's side alone.
probe_text() {
  local raw
  raw=$(grep -o -m 1 "\"/probe/$1[^\"]*\"" "$report" 2>/dev/null) || return 1
  raw=${raw#\"/probe/$1}
  raw=${raw%\"}
  printf '%b' "${raw//%/\\x}"
}
# Waits up to 180 s for the page's first probe that starts with $1 and prints it without that start.
await() {
  local end=$((SECONDS + 180))
  until logged "${1//:/%3A}" && probe_text "${1//:/%3A}"; do
    ((SECONDS < end)) || fail "no probe $1"
    sleep 0.05
  done
}
# Hands the page the order $1 and sets answer to "<sent>:<answered>:<json>".
send() {
  sent=$((sent + 1))
  printf '%s' "$1" >"$folder/web/assets/.order"
  mv "$folder/web/assets/.order" "$folder/web/assets/main-$sent.js"
  answer=$(await "main:$sent:")
}
order() {
  jq -c -n --arg name "$1" --argjson request "$2" '{name: $name, args: {request: $request}}'
}
# Every event the page got, in the order the stand-in logged them.
probe_events() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const q of r.requests) {
    const text = decodeURIComponent(q.path.slice(7));
    if (!q.path.startsWith("/probe/") || !text.startsWith("event:")) continue;
    console.log(text.slice(text.indexOf(":", 6) + 1));
  }' "$report"; }
# When the page got the first event of session $1 in state $2, waited for up to 180 s.
event_at() {
  local end=$((SECONDS + 180)) at
  while ((SECONDS < end)); do
    logged event%3A "%22sessionId%22%3A%22$1%22" "%22state%22%3A%22$2%22" || { sleep 0.1; continue; }
    at=$(node -e '
      const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      for (const q of r.requests) {
        const text = decodeURIComponent(q.path.slice(7));
        if (!q.path.startsWith("/probe/") || !text.startsWith("event:")) continue;
        const [, arrived] = text.split(":", 2);
        const event = JSON.parse(text.slice(("event:" + arrived + ":").length));
        if (event.sessionId === process.argv[2] && event.state === process.argv[3]) { console.log(arrived); break; }
      }' "$report" "$1" "$2" 2>/dev/null || true)
    [ -n "$at" ] && { echo "$at"; return; }
    sleep 0.1
  done
  fail "session $1 never reached $2; events: $(probe_events | jq -r '.state + "/" + (.failureCode // "-")' | tr '\n' ' ')"
}
# Until the session's worker and browser let go of the bot profile.
profile_free() {
  for _ in $(seq 300); do flock -n "$lock" true 2>/dev/null && return; sleep 0.1; done
  fail "the bot profile stayed locked"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

"$folder/vornai-daruv" 2>>"$folder/stderr" &
pid=$!
await "ready:main" >/dev/null
# The profile made and used once before the runs, as a first start would.
"$driver" --url "$link" --command load:PageLoaded --command leave >/dev/null 2>&1
for run in $(seq "$runs"); do
  send "$(order start_local_meeting_bot_session "$(jq -c -n --arg url "$link" '{schemaVersion: 2, service: "google_meet",
    meetingUrl: $url, mode: "join_now", recordingPolicy: "manual", noticeConfirmed: true}')")"
  IFS=: read -r started start_answered start_answer <<<"$answer"
  id=$(jq -r '.ok.sessionId // empty' <<<"$start_answer")
  [ -n "$id" ] || fail "the start answered $start_answer"
  joined=$(event_at "$id" JOINED)
  ours+=("$(awk -v a="$started" -v b="$joined" 'BEGIN { printf "%d", b - a }')")
  answered+=("$(awk -v a="$started" -v b="$start_answered" 'BEGIN { printf "%.1f", b - a }')")
  send "$(order leave_local_meeting_bot_session "$(jq -c -n --arg id "$id" '{schemaVersion: 2, sessionId: $id}')")"
  event_at "$id" STOPPED >/dev/null
  profile_free

  # Emptied here: the background driver truncates it only once it runs, and the wait below could meanwhile find the
  # run before's admission.
  : >"$out"
  began=$(date +%s%N)
  "$driver" --classify --url "$link" --command load:PageLoaded --command sign_in_check --command prepare \
    --command join --command admission:Admitted --command leave >"$out" 2>&1 &
  driver_pid=$!
  until grep -q '"verdict":"Admitted"' "$out"; do
    kill -0 "$driver_pid" 2>/dev/null || { cat "$out"; fail "the driver ended before the admission"; }
    sleep 0.02
  done
  theirs+=("$((($(date +%s%N) - began) / 1000000))")
  wait "$driver_pid" || true
  profile_free
  echo "run $run: the page's start to JOINED ${ours[-1]} ms (answered in ${answered[-1]} ms), driver ${theirs[-1]} ms" >&2
done
kill -TERM "$pid"
wait "$pid" || true
pid=""

awk -v o="$(median "${ours[@]}")" -v t="$(median "${theirs[@]}")" -v a="$(median "${answered[@]}")" -v n="$runs" 'BEGIN {
  printf "bot-session, medians of %d alternating runs\n", n
  printf "  the page'"'"'s start to JOINED  %6d ms   worker driver to Admitted %6d ms   ratio %.2f\n", o, t, o / t
  printf "  the start command'"'"'s answer  %8.1f ms\n", a
}'
