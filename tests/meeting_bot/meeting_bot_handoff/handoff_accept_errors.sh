#!/usr/bin/env bash
# The handoff's listener thread in the real program meets accept errors that strace injects:
#   handoff_accept_errors.sh PROGRAM LAUNCHER
# ECONNABORTED, EPROTO, EINTR, EMFILE and ENOBUFS pass (the handoff stays open and a draft then gets 202); EINVAL
# ends the handoff: the page's status shows it closed and connecting is refused.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
source "$(dirname "$0")/handoff_page.sh" <<'JS'
(async () => {
  try {
    await mark("code:" + (await call("start_meeting_bot_handoff")).code);
    for (let i = 0; i < 3000; i++) {
      const status = await call("get_meeting_bot_handoff");
      if (!status.enabled) { await mark("closed:" + JSON.stringify(status)); return; }
      await sleep(100);
    }
  } catch (error) {
    await mark("refused:" + error);
  }
})();
JS

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
code=$(wait_probe code:) || fail "no code; the page reported: $(probe refused: || true)"
tid=
for task in /proc/"$pid"/task/*; do
  [ "$(cat "$task/comm" 2>/dev/null)" = meeting-draft-h ] && tid=${task##*/}
done
[ -n "$tid" ] || fail "no meeting-draft-h thread"
post_line() { post "$1" | head -1 | tr -d '\r'; }
# Attaches to the thread alone, fails its next accept4 with the error and detaches once strace shows it done.
inject() {
  local log="$VORNAI_HARNESS_ROOT/strace-$1.log"
  : >"$log"
  strace -qq -p "$tid" -e trace=accept4 -e inject=accept4:error="$1":when=1 -o "$log" & local tracer=$!
  for _ in $(seq 200); do grep -q "(INJECTED)" "$log" && break; sleep 0.05; done
  kill -TERM "$tracer" 2>/dev/null || true; wait "$tracer" || true
  grep -q "$1 .*(INJECTED)" "$log" || fail "strace never injected $1: $(cat "$log")"
}
for error in ECONNABORTED EPROTO EINTR EMFILE ENOBUFS; do
  inject "$error"
  answer=$(post_line "${code%?}x" || true)
  [ "$answer" = "HTTP/1.1 401 Response" ] || fail "after $error a wrong code got '$answer'"
done
answer=$(post_line "$code" || true)
[ "$answer" = "HTTP/1.1 202 Response" ] || fail "after the passing errors the draft got '$answer'"
inject EINVAL
closed=$(wait_probe closed:) || fail "the page never saw the handoff closed after EINVAL"
[ "$closed" = "$closed_status" ] || fail "status after EINVAL: $closed"
expect_refused "after EINVAL"
end_program "handoff accept errors"
