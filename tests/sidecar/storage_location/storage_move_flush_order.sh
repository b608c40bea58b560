#!/usr/bin/env bash
# A "copy_and_switch" move watched from outside: the copied data is flushed (syncfs of the target's file system)
# before the staging folder is renamed into place, and that before the location document is replaced.
#   storage_move_flush_order.sh STORAGE_CRASH_DRIVER
set -euo pipefail
driver=$1
command -v strace >/dev/null || { echo "strace missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old/meetings/2026" "$work/chosen" "$work/roaming"
head -c 300000 /dev/urandom >"$work/old/meetings/2026/audio.opus"
printf abc >"$work/old/notes.db"
strace -f -qq -e trace=syncfs,fsync,rename,renameat,renameat2 -o "$work/trace" \
  "$driver" apply "$work/old" "$work/chosen" "$work/roaming/storage-location.json" "$work/roaming/journal.json" \
  "$work/old" >/dev/null
line_of() { grep -nE "$1" "$work/trace" | head -1 | cut -d: -f1; }
flush=$(line_of '^[0-9]+ +syncfs\(')
staging=$(line_of '^[0-9]+ +renameat2\(.*\.vornai-migration-.*RENAME_NOREPLACE')
location=$(line_of '^[0-9]+ +rename(at2?)?\(.*storage-location\.json"')
echo "syncfs at ${flush:-none}, staging rename at ${staging:-none}, location replace at ${location:-none}"
[ -n "$flush" ] && [ -n "$staging" ] && [ -n "$location" ] && ((flush < staging && staging < location)) ||
  { cat "$work/trace"; exit 1; }
