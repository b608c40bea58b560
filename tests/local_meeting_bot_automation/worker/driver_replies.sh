# Sourced by the worker's browser tests: reading the worker driver's output in "$out" (run with --classify) and the
# fixture server's log. `failures` counts what `fail` reported.
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The replies to one phase, the last of them, and their verdicts (or kinds and codes) in order.
phase() { jq -c "select(.phase == \"$1\")" "$out"; }
last_of() { phase "$1" | tail -n 1; }
verdicts() { phase "$1" | jq -r '.verdict // (.kind + ":" + (.code // ""))' | tr '\n' ' '; }
# has_bit REPLY BIT
has_bit() { [ "$(jq ".bits != null and ((.bits / $(( 1 << $2 )) | floor) % 2 == 1)" <<<"$1")" = true ]; }
# The driver's last line: [exit, job empty, the worker's standard error].
ended() { jq -c 'select(has("exit")) | [.exit, .job_empty, .stderr]' "$out"; }
# The fixture pages' reports (flow-pages/_fixture/course.js), as their query strings.
reports() { jq -r 'select(.path == "/_report") | .query' "$VORNAI_BOT_FIXTURE_LOG"; }
clicks() { reports | grep '^?event=click&' | sed 's/^?event=click&label=//' | tr '\n' ' '; }
