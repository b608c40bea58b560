#!/bin/bash
# Kills a "copy_and_switch" move of a small data root at every file-system call it makes (strace injects SIGKILL
# on entry to the Nth call of each kind) and at random times, then reads the location document as a start does.
# Each time the start must settle on the old root or on the new one holding the whole copy, and the old root must be
# unchanged. Prints the number of violations and fails unless it is 0.
#   storage_crash_matrix.sh STORAGE_CRASH_DRIVER [RANDOM_RUNS] [STRIDE]
# STRIDE 1 (the default) kills at every call; a larger one at every STRIDE-th call of each kind, and always at the
# first and the last call of each kind that changes the disk, for a shorter round.
set -euo pipefail
driver=$1
random_runs=${2:-30}
stride=${3:-1}
syscalls=(openat write copy_file_range fsync fdatasync syncfs mkdir mkdirat rename renameat renameat2 linkat unlinkat
  ftruncate fchmod)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The old root is the local data folder, which a start without a location document settles on.
old=$work/local
chosen=$work/chosen
target=$chosen/"VornAI Daruv"
location=$work/roaming/storage-location.json
mkdir -p "$old/meetings/2026" "$old/cache/capture/s1" "$old/cache/models" "$old/native-temp"
printf abc >"$old/notes.db"
printf '{"id":1}' >"$old/meetings/2026/m1.json"
: >"$old/meetings/empty.txt"
head -c 300000 /dev/urandom >"$old/meetings/2026/audio.opus"  # several copy chunks
printf secret >"$old/cache/api-session.token"
printf model >"$old/cache/models/big.bin"
printf pcm >"$old/cache/capture/s1/audio.raw"
printf tmp >"$old/native-temp/t"
old_digest=$("$driver" digest "$old" "$old")

runs=0
violations=0
violation() {
  violations=$((violations + 1))
  echo "VIOLATION ($1): $2" >&2
}

fresh() {
  rm -rf "$chosen" "$work/roaming"
  mkdir -p "$chosen" "$work/roaming"
}
apply() { "$@" "$driver" apply "$old" "$chosen" "$location" "$work/roaming/journal.json" "$old"; }

check() {  # what killed the move
  runs=$((runs + 1))
  local started digest
  if ! started=$("$driver" start "$location"); then
    violation "$1" "the start refuses: $started"
  elif [ "$started" = "$target" ]; then
    digest=$("$driver" digest "$target" "$old") || digest="unreadable: $digest"
    [ "$digest" = "$old_digest" ] || violation "$1" "the new root is named but holds $digest"
  elif [ "$started" != default ]; then
    violation "$1" "the start settles on $started"
  fi
  digest=$("$driver" digest "$old" "$old") || true
  [ "$digest" = "$old_digest" ] || violation "$1" "the old root now holds $digest"
}

# A clean run first: it must end on the new root, and its trace tells how many calls of each kind a move makes.
fresh
filter=$(IFS=,; echo "${syscalls[*]}")
apply strace -f -qq -o "$work/trace" -e trace="$filter" >/dev/null
check "no kill"
[ "$("$driver" start "$location")" = "$target" ] || violation "no kill" "the move did not switch"

# Until the first call that changes the disk the move only reads (the loader, the plan checked again, the
# inventory): a kill there is sampled; from then on every call of every kind is a step.
calls=$(sed -E 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/' "$work/trace")
first_change=$(grep -nvxm1 openat <<<"$calls" | cut -d: -f1)
kill_points() {  # call kind
  local count before n
  count=$(grep -cx "$1" <<<"$calls" || true)
  before=$(head -n $((first_change - 1)) <<<"$calls" | grep -cx "$1" || true)
  for ((n = 1; n <= before; n += 10 * stride)); do echo "$n"; done
  for ((n = before + 1; n <= count; n += stride)); do echo "$n"; done
  if ((count > before && (count - before - 1) % stride != 0)); then echo "$count"; fi
}

for call in "${syscalls[@]}"; do
  for n in $(kill_points "$call"); do
    fresh
    apply strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$n" >/dev/null 2>&1 || true
    check "$call #$n"
  done
done

# Random times, spread over the duration of an unkilled move.
fresh
start=$(date +%s%N)
apply >/dev/null
span_us=$((($(date +%s%N) - start) / 1000 + 1))
for ((i = 0; i < random_runs; i++)); do
  fresh
  delay_us=$(((RANDOM * 32768 + RANDOM) % span_us))
  apply exec >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '0.%06d' "$delay_us")"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check "random kill after ${delay_us} us"
done

echo "crash matrix: $runs runs, $violations violations"
[ "$runs" -ge $((stride == 1 ? 50 : 10)) ] || { echo "too few runs" >&2; exit 1; }
[ "$violations" -eq 0 ]
