#!/usr/bin/env bash
# The listener's ownership passes, watched from outside: every descriptor table they read (/proc/PID/fd and the
# links in it) is a member's, while a process beside the job holds many descriptors.
#   descriptor_reads.sh PLATFORM_NETNS_TESTS    (inside tests/support/in-netns.sh)
set -euo pipefail
tests_binary=$1
command -v strace >/dev/null || { echo "strace missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
VORNAI_PIDS_FILE=$work/pids strace -f -qq -e trace=openat,readlink -o "$work/trace" "$tests_binary" \
  --gtest_filter='LoopbackListener.ReadsTheDescriptorTablesOfTheJobsMembersOnly' >/dev/null
outsider=$(awk '$1 == "outsider" {print $2}' "$work/pids")
[ -n "$outsider" ] || { echo "no outsider pid"; exit 1; }
read_tables=$(grep -oE '"/proc/[0-9]+/fd' "$work/trace" | grep -oE '[0-9]+' | sort -u)
[ -n "$read_tables" ] || { echo "no descriptor table read at all"; exit 1; }
for pid in $read_tables; do
  grep -qx "member $pid" "$work/pids" || { echo "read the descriptor table of $pid, no member (outsider $outsider)"; exit 1; }
done
echo "descriptor tables read: $(echo $read_tables)"
