#!/usr/bin/env bash
# bench/worker-launch inside the bot harness, as the bot user:
#   inside.sh DRIVER RUNS MEMORY_RUNS
set -euo pipefail
driver=$1
runs=$2
memory_runs=$3
here=$(cd "$(dirname "$0")" && pwd)
url=https://meet.vornai.localhost/wsp-acme-abc
profile=$VORNAI_BOT_PROFILE
copy="$VORNAI_BOT_ROOT/baseline-profile"
out="$VORNAI_BOT_ROOT/driver.out"
ours=() theirs=() hwm=() pss=()

# Chromium processes of this user in this network namespace.
browsers() {
  local net entry
  net=$(readlink /proc/self/ns/net)
  for entry in $(find /proc -mindepth 1 -maxdepth 1 -regex '/proc/[0-9]+' -uid "$(id -u)" 2>/dev/null); do
    [ "$(readlink "$entry/ns/net" 2>/dev/null)" = "$net" ] || continue
    [[ "$(readlink "$entry/exe" 2>/dev/null)" == /usr/lib/chromium/* ]] && echo "${entry#/proc/}"
  done
  return 0
}
# The largest browser-tree PSS (KiB) and worker VmHWM (KiB) seen while the driver runs.
sample() {
  local worker="" best_pss=0 best_hwm=0 total pid value
  while kill -0 "$1" 2>/dev/null; do
    [ -n "$worker" ] || worker=$(jq -r 'select(.worker_pid) | .worker_pid' "$out" 2>/dev/null | head -n 1)
    total=0
    for pid in $(browsers); do
      value=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
      total=$((total + ${value:-0}))
    done
    ((total > best_pss)) && best_pss=$total
    if [ -n "$worker" ]; then
      value=$(awk '/^VmHWM:/ { print $2 }' "/proc/$worker/status" 2>/dev/null || true)
      ((${value:-0} > best_hwm)) && best_hwm=${value:-0}
    fi
    sleep 0.1
  done
  echo "$best_pss $best_hwm"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

drive() {
  "$driver" --classify --url "$url" --command load --command monitor --command monitor --command monitor \
    --command leave >"$out" 2>&1
}

# The reused profile: made and used once before the runs.
"$driver" --url "$url" --command load:PageLoaded --command leave >/dev/null 2>&1
for run in $(seq "$runs"); do
  drive || true
  load_ms=$(jq -r 'select(.phase == "load") | .at_ms' "$out" | head -n 1)
  leave_ms=$(jq -r 'select(.phase == "leave") | .took_ms' "$out")
  [ "$(jq -r 'select(.phase == "load") | .kind' "$out" | head -n 1)" = observation ] || { cat "$out"; exit 1; }
  ours+=("$load_ms $leave_ms")

  rm -rf "$copy"
  cp -a "$profile" "$copy"
  rm -f "$copy/.vornai-meeting-automation.lock" "$copy/DevToolsActivePort"
  theirs+=("$(node --experimental-websocket --no-warnings "$here/baseline.mjs" /usr/lib/chromium/chromium "$copy" "$url")")
  echo "run $run: ours ${ours[-1]} (load, leave ms), baseline ${theirs[-1]}" >&2
done
# The sizes come from runs of their own: the sampler's process starts every 100 ms took a core's share from the
# worker's side alone, which made its first OBSERVATION half as slow again on two cores.
for run in $(seq "$memory_runs"); do
  drive &
  driver_pid=$!
  read -r run_pss run_hwm < <(sample "$driver_pid")
  wait "$driver_pid" || true
  pss+=("$run_pss")
  hwm+=("$run_hwm")
  echo "memory run $run: browser PSS ${pss[-1]} KiB, worker VmHWM ${hwm[-1]} KiB" >&2
done

ours_load=$(median $(printf '%s\n' "${ours[@]}" | cut -d' ' -f1))
ours_leave=$(median $(printf '%s\n' "${ours[@]}" | cut -d' ' -f2))
theirs_load=$(median $(printf '%s\n' "${theirs[@]}" | jq -r .load_ms))
theirs_close=$(median $(printf '%s\n' "${theirs[@]}" | jq -r .close_ms))
awk -v ol="$ours_load" -v tl="$theirs_load" -v ov="$ours_leave" -v tc="$theirs_close" \
  -v p="$(median "${pss[@]}")" -v h="$(median "${hwm[@]}")" -v n="$runs" -v m="$memory_runs" 'BEGIN {
  printf "worker-launch, medians of %d alternating runs\n", n
  printf "  START to first load OBSERVATION  %6d ms   plain launch to readyState %6d ms   ratio %.2f\n", ol, tl, ol / tl
  printf "  leave (LEAVE RESULT)             %6d ms   plain Browser.close to exit %5d ms   ratio %.2f\n", ov, tc, ov / tc
  printf "  worker VmHWM %d KiB, browser tree PSS %d KiB (medians of %d runs of their own)\n", h, p, m
  if (ol > 5000) print "  the first OBSERVATION took more than 5 s: the load deadline has too little margin"
}'
