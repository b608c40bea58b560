#!/usr/bin/env bash
# The session start's failures that only the machine can provoke, each in a world of its own:
#   - no room for one more process: a user id that nothing else on the machine uses, at its process limit;
#   - a full bot root: a tmpfs with no space left over the bot's root, in a mount namespace of its own.
#   session_engine_limits.sh SESSION_ENGINE_TESTS
set -euo pipefail
tests=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root for a user id of its own and a mount namespace; skipped"
  exit 0
fi
readonly own_uid=61326
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# The folders of one run: HOME and the XDG folders under $1, with the application's local data folder.
folders() {
  mkdir -p "$1/home" "$1/config" "$1/cache" "$1/data/ai.vorn.vizez"
}
# The environment of one run in those folders, as a command prefix.
run_env() {
  printf '%s\0' env -i PATH=/usr/bin:/bin HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache" \
    XDG_DATA_HOME="$1/data"
}
status=0

left=$(ps -o pid= -u "$own_uid" || true)
if [ -n "$left" ]; then
  echo "user id $own_uid is in use: $left"
  exit 1
fi
folders "$work/user"
chown -R "$own_uid:$own_uid" "$work/user"
chmod 700 "$work/user"
mapfile -d '' user_env < <(run_env "$work/user")
"${user_env[@]}" VORNAI_SESSION_OWN_USER=1 setpriv --reuid="$own_uid" --regid="$own_uid" --clear-groups \
  "$tests" --gtest_filter=SessionEngineLimits.NoRoomForTheWorkerProcessEndsTheStartAndKeepsTheLedger || status=1

folders "$work/full"
mapfile -d '' full_env < <(run_env "$work/full")
unshare -m bash -c '
  set -euo pipefail
  mount --make-rprivate /
  root="$1/data/ai.vorn.vizez/local-meeting-bot"
  mkdir -m 700 "$root"
  mount -t tmpfs -o size=64k,mode=700 tmpfs "$root"
  dd if=/dev/zero of="$root/filler" bs=4k 2>/dev/null || true
  shift
  exec "$@"
' bash "$work/full" "${full_env[@]}" VORNAI_SESSION_FULL_ROOT=1 "$tests" --gtest_filter=SessionEngineLimits.AFullBotRootEndsTheStartBeforeAnyWorker || status=1
exit $status
