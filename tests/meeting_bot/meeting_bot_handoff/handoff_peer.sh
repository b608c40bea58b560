#!/usr/bin/env bash
# The real program beside the stand-in local core, and handoff-peer.mjs as a raw-socket client of its handoff:
#   handoff_peer.sh PROGRAM LAUNCHER [--expiry]
# A page in "main" starts a handoff and reports each step as a "/probe/<text>" request, which the peer reads from
# the local core's report. Without --expiry: once the peer's draft is pending the page starts a second handoff and
# reports its code and status. With --expiry: the page polls the status until the handoff has closed by itself.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
mode=${3:-}
source "$(dirname "$0")/handoff_page.sh" <<'JS'
const expiry = false;
(async () => {
  try {
    const first = await call("start_meeting_bot_handoff");
    await mark("code:" + JSON.stringify(first));
    if (expiry) {
      for (let i = 0; i < 4000; i++) {
        const status = await call("get_meeting_bot_handoff");
        if (!status.enabled) { await mark("closed:" + JSON.stringify(status)); return; }
        await sleep(100);
      }
      return;
    }
    for (let i = 0; i < 3000; i++) {
      if ((await call("get_meeting_bot_handoff")).pending) break;
      await sleep(100);
    }
    const second = await call("start_meeting_bot_handoff");
    await mark("second:" + JSON.stringify(second));
    await mark("status:" + JSON.stringify(await call("get_meeting_bot_handoff")));
    await mark("take:" + JSON.stringify(await call("take_meeting_bot_handoff")));
  } catch (error) {
    await mark("refused:" + error);
  }
})();
JS
if [ "$mode" = --expiry ]; then
  sed -i 's/^const expiry = false;/const expiry = true;/' "$folder/web/assets/probe.js"
fi
"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
node "$(dirname "$0")/handoff-peer.mjs" --report "$report" $mode || fail "the peer found faults"
end_program "handoff peer"
