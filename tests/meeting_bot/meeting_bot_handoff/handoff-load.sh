#!/usr/bin/env bash
# The handoff of the real program under load, beside the stand-in local core:
#   handoff-load.sh PROGRAM LAUNCHER [--full]
# handoff-load.mjs meets it with slow clients, connect-and-reset clients, wrong tokens and start/stop cycles: a
# tenth of the counts and 5 slow clients, or all of them with --full. The page in "main" starts and stops the
# handoffs and reports each step as a "/probe/<text>" request; it waits for the load's next step as a file that the
# load writes into the page's assets ("/assets/<step>.js"), the file's text being the step's argument.
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
mode=${3:-}
source "$(dirname "$0")/handoff_page.sh" <<'JS'
const step = async (name) => {
  for (;;) {
    const answer = await fetch(`/assets/${name}.js`, { cache: "no-store" });
    if (answer.ok) return answer.text();
    await sleep(50);
  }
};
(async () => {
  try {
    // Slow clients, and a stop while they attack.
    await mark("attack:" + JSON.stringify(await call("start_meeting_bot_handoff")));
    await step("stop");
    const began = performance.now();
    await call("stop_meeting_bot_handoff");
    await mark("stopped:" + Math.round(performance.now() - began));
    // Resets and wrong tokens against one handoff.
    await mark("flood:" + JSON.stringify(await call("start_meeting_bot_handoff")));
    await step("flooded");
    await mark("flood-status:" + JSON.stringify(await call("get_meeting_bot_handoff")));
    await call("stop_meeting_bot_handoff");
    // Start/stop cycles, the descriptors counted after the first.
    const cycles = Number(await step("cycles"));
    const failures = [];
    const cycle = async () => {
      try {
        await call("start_meeting_bot_handoff");
      } catch (error) {
        failures.push(String(error));
      }
      await sleep(20);
      await call("stop_meeting_bot_handoff");
    };
    await cycle();
    await mark("first-cycle:" + JSON.stringify(failures));
    await step("counted");
    for (let i = 1; i < cycles; i++) await cycle();
    await mark("cycles:" + JSON.stringify(failures));
  } catch (error) {
    await mark("refused:" + error);
  }
})();
JS

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
node "$(dirname "$0")/handoff-load.mjs" --report "$report" --pid "$pid" --steps "$folder/web/assets" $mode ||
  fail "the load found faults"
expect_refused "after the cycles"
end_program "handoff load"
