#!/usr/bin/env bash
# An atomic replace, watched from outside: the temporary file is flushed before the rename, and the folder after it.
set -euo pipefail
tests_binary=$1
command -v strace >/dev/null || { echo "strace missing"; exit 1; }
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
strace -f -qq -e trace=fsync,rename,renameat,renameat2 -o "$trace" \
  "$tests_binary" --gtest_filter='ReplaceFileAtomically.MovesATemporaryFileItsWriterStillHoldsOpen' >/dev/null
order=$(grep -oE '^[0-9]+ +(fsync|rename|renameat2?)\(' "$trace" | sed -E 's/^[0-9]+ +//; s/\($//' | tr '\n' ' ')
echo "system calls: $order"
[ "$order" = "fsync rename fsync " ] || { cat "$trace"; exit 1; }
