#!/usr/bin/env bash
# A ledger write, watched from outside: the temporary file is flushed before the rename and the folder after it;
# a process killed at the second write's rename leaves the first ledger whole.
set -euo pipefail
tests_binary=$1
command -v strace >/dev/null || { echo "strace missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
filter='SessionLedgerFile.ReplacesTheLedgerInOneStep'
ledger="$work/data/ai.vorn.vizez/local-meeting-bot/active-session-v1.json"

VORNAI_LEDGER_TRACE_FOLDER="$work" strace -f -qq -e trace=fsync,rename,renameat,renameat2 -o "$work/trace" \
  "$tests_binary" --gtest_filter="$filter" >/dev/null
order=$(grep -oE '^[0-9]+ +(fsync|rename|renameat2?)\(' "$work/trace" | sed -E 's/^[0-9]+ +//; s/\($//' | tr '\n' ' ')
echo "system calls: $order"
[ "$order" = "fsync rename fsync fsync rename fsync " ] || { cat "$work/trace"; exit 1; }
grep -q '"sequence":2}' "$ledger" || { echo "second ledger missing"; exit 1; }

rm -rf "$work/data" "$work/home"
set +e
VORNAI_LEDGER_TRACE_FOLDER="$work" strace -f -qq -o /dev/null \
  -e inject=rename,renameat,renameat2:signal=KILL:when=2 "$tests_binary" --gtest_filter="$filter" >/dev/null 2>&1
status=$?
set -e
[ "$status" -ne 0 ] || { echo "the run was not killed"; exit 1; }
content=$(cat "$ledger")
echo "left: $content"
case "$content" in
  '{"schemaVersion":1,'*'"sequence":1}') ;;
  *) echo "the first ledger is not whole"; exit 1 ;;
esac
