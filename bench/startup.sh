#!/usr/bin/env bash
# Start-up time of the program with the stand-in local core at zero delay, against a bare WebKitGTK window of our
# own loading the same stand-in page, both measured in this run; and the host's CPU use while the local core stays
# "starting", against two bare loops, in three rounds of 10 s each. Runs in a desktop and a network namespace of
# its own.
#   bench/startup.sh [RUNS]     (after `make build ui`)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
if [ -z "${VORNAI_HARNESS_ROOT:-}" ]; then
  exec bash "$top/tests/support/in-netns.sh" bash "$top/tests/support/desktop-harness.sh" bash "$0" "$@"
fi

build="$top/build"
folder="$VORNAI_HARNESS_ROOT/program"
mkdir -p "$folder"
cp "$build/vornai-daruv" "$build/tools/local-core/vornai-local-core" "$folder/"
ln -s "$top/src-ui/dist" "$folder/web"
report="$folder/local-core-report.json"
now_ms() { date +%s%3N; }
await_visible() { # NAME → prints the time it became viewable
  for _ in $(seq 1000); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && { now_ms; return; }
    sleep 0.01
  done
  echo "never viewable: $1" >&2; exit 1
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
milestones() { # T0 MAPPED → "spawn token healthy navigation mapped", milliseconds after T0
  for _ in $(seq 100); do
    node -e '
      const [t0, mapped, path] = process.argv.slice(1).map((v, i) => (i < 2 ? Number(v) : v));
      const r = JSON.parse(require("fs").readFileSync(path, "utf8"));
      const healthy = r.requests.find((q) => q.path === "/api/v1/health" && q.status === 200 && q.session_header);
      const page = r.requests.find((q) => q.path.startsWith("/assets/index-"));
      if (!healthy || !page || r.token_written_at_ms === null) process.exit(1);
      console.log([r.started_at_ms, r.token_written_at_ms, healthy.at_ms, page.at_ms, mapped].map((t) => t - t0).join(" "));
    ' "$1" "$2" "$report" 2>/dev/null && return
    sleep 0.05
  done
  echo "no milestones in the report" >&2; exit 1
}

serve_stand_in() { # starts the stand-in the way the program does, sets $core, returns once it listens
  local cache="$VORNAI_HARNESS_ROOT/baseline-root/cache"
  mkdir -p "$cache" "$VORNAI_HARNESS_ROOT/native-temp"
  env -i PYTHONUTF8=1 PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1 TEMP="$cache" TMP="$cache" TMPDIR="$cache" \
    SYSTEMROOT=/ USERPROFILE="$VORNAI_HARNESS_ROOT/baseline-root" LOCALAPPDATA="$VORNAI_HARNESS_ROOT/baseline-root" \
    VORNAI_NATIVE_ASCII_TEMP="$VORNAI_HARNESS_ROOT/native-temp" \
    "$folder/vornai-local-core" serve --host 127.0.0.1 --port 8765 --data-dir "$VORNAI_HARNESS_ROOT/baseline-root" \
    --managed-asr-pack "$VORNAI_HARNESS_ROOT/baseline-root/.packaged-local-asr-unavailable" & core=$!
  for _ in $(seq 200); do node -e 'require("net").connect(8765,"127.0.0.1").on("connect",()=>process.exit(0)).on("error",()=>process.exit(1))' && break; sleep 0.02; done
}

declare -a spawn token healthy navigation mapped baseline
for run in $(seq "$runs"); do
  rm -f "$report" "$folder/local-core-knobs.json"
  t0=$(now_ms)
  "$folder/vornai-daruv" 2>/dev/null & pid=$!
  shown=$(await_visible '^VornAI Daruv$')
  read -r s t h n m < <(milestones "$t0" "$shown")
  spawn+=("$s"); token+=("$t"); healthy+=("$h"); navigation+=("$n"); mapped+=("$m")
  kill -TERM "$pid"; wait "$pid" || true

  # The baseline loads the same page from a stand-in started beforehand, the way the program's window does.
  rm -f "$report"
  serve_stand_in
  t0=$(now_ms)
  "$build/bench/bench_bare_webview" "http://127.0.0.1:8765/" 2>/dev/null & bare=$!
  shown=$(await_visible '^VornAI Daruv baseline$')
  baseline+=("$((shown - t0))")
  kill "$bare" "$core"; wait "$bare" "$core" 2>/dev/null || true
done

m() { printf '%s\n' "$@" | median; }
echo "start-up, medians of $runs runs (ms after the program's start):"
echo "  spawn $(m "${spawn[@]}")  token $(m "${token[@]}")  first healthy reply $(m "${healthy[@]}")  navigation $(m "${navigation[@]}")  window mapped $(m "${mapped[@]}")"
echo "  baseline (bare WebKitGTK window, local core already up): window mapped $(m "${baseline[@]}")"
awk -v a="$(m "${mapped[@]}")" -v b="$(m "${baseline[@]}")" 'BEGIN { printf "  ratio program / baseline: %.2f\n", a / b }'

# Where the time before the spawn goes: three more starts under strace, filtered in the kernel so that only the
# marking calls stop the program, each step marked by the first call it makes. Times in ms, medians, each step
# from the end of the one before.
# WebKit's library, its context and the main window's page are loaded and made once the setup has run, so their
# steps follow the spawn.
step_names=("libraries and guard (to the context thread)" "context (to the display)"
  "display, window main and setup step 1 (to the layout read)" "setup steps 2 to 4 (to the data root's location read)"
  "start_local_core (to the spawn)" "WebKit and its context, after the spawn (to the network process)"
  "main window's page (to its web process)")
declare -a steps
for run in 1 2 3; do
  rm -f "$report" "$folder/local-core-knobs.json" "$folder/trace"
  strace --seccomp-bpf -f -ttt -qq -o "$folder/trace" -e trace=execve,prctl,connect,openat \
    "$folder/vornai-daruv" 2>/dev/null & pid=$!
  await_visible '^VornAI Daruv$' >/dev/null
  # The program is strace's child; a TERM to strace would only detach it and leave it running.
  kill -TERM $(pgrep -P "$pid" -x vornai-daruv); wait "$pid" || true
  steps+=("$(awk '
    BEGIN { split("vornai-context|/tmp/.X11-unix|live-panel-layout.json|storage-location.json|vornai-local-core\", [|WebKitNetworkProcess\"|WebKitWebProcess\"", marks, "|") }
    NR == 1 { t0 = $2; at = 1 }
    at <= 7 && index($0, marks[at]) { printf "%s%.0f", (at > 1 ? " " : ""), ($2 - (at > 1 ? last : t0)) * 1000; last = $2; at++ }
    END { print "" }' "$folder/trace")")
done
echo "setup before the spawn, medians of 3 traced starts (ms, each step after the one before):"
for i in "${!step_names[@]}"; do
  printf '  %-56s %s\n' "${step_names[$i]}" "$(printf '%s\n' "${steps[@]}" | awk -v f=$((i + 1)) '{print $f}' | median)"
done

# CPU while the local core stays "starting": the readiness loop's 50 ms passes are all the host does. The program
# and the two bare loops take turns in three rounds of 10 s, so that a change in the machine's load meets all
# three, and each figure is the median of its rounds. The program's CPU is the sum of its threads' run time from
# their scheduler statistics, in nanoseconds: the 10 ms ticks of /proc/PID/stat were about a tenth of a 1.2 %
# figure over 10 s.
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d", ns}'; }
declare -a host least proved
for round in 1 2 3; do
  printf '{"starting_ms": 600000}' >"$folder/local-core-knobs.json"
  "$folder/vornai-daruv" 2>/dev/null & pid=$!
  sleep 2
  before=$(run_ns "$pid"); sleep 10; after=$(run_ns "$pid")
  kill -TERM "$pid"; wait "$pid" || true
  host+=("$(awk -v ns="$((after - before))" 'BEGIN { printf "%.2f", 100 * ns / 1e9 / 10 }')")
  # The same "starting" stand-in polled by the least a pass can be (one connection and health request per 50 ms),
  # then by the least a pass with the program's listener proof can be.
  serve_stand_in
  least+=("$("$build/bench/bench_bare_health_poll" 10)")
  proved+=("$("$build/bench/bench_bare_health_poll" 10 "$core")")
  kill "$core"; wait "$core" 2>/dev/null || true
done
echo "host CPU while the local core is starting: $(m "${host[@]}") % of one core (rounds of 10 s: ${host[*]})"
echo "  baseline (a bare loop: one health request per 50 ms): $(m "${least[@]}") % of one core (${least[*]})"
echo "  baseline with the listener proof (the same loop proving the listener first in each pass): $(m "${proved[@]}") %" \
  "of one core (${proved[*]})"
awk -v a="$(m "${host[@]}")" -v b="$(m "${least[@]}")" -v c="$(m "${proved[@]}")" \
  'BEGIN { printf "  ratio program / baseline: %.2f; program / baseline with the proof: %.2f\n", a / b, a / c }'
