# Sourced by tests of the real program that the bot harness runs as its user (bot-harness.sh bash SCRIPT ...):
#   source bot-program.sh SCRIPT PROGRAM LAUNCHER
# Sets the program up beside the stand-in (program-beside-core.sh) in the bot user's own folder, since the desktop's
# is root's, and starts a session bus of that user, which refuses any other: the program's own. Afterwards pid names
# the program while it runs; end_bot_program ends what is left.
export VORNAI_HARNESS_ROOT="$VORNAI_BOT_ROOT"
source "$(dirname "${BASH_SOURCE[0]}")/program-beside-core.sh" "$1" "$2" "$3"
pid="" bus_pid=""

dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$folder/bus.address" 5>"$folder/bus.pid"
bus_pid=$(cat "$folder/bus.pid")
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(cat "$folder/bus.address")

# The worker (the program's executable with the worker argument) and chromium, as "PID NAME" lines.
our_net=$(readlink /proc/self/ns/net)
bot_processes() {
  local entry exe
  for entry in $(find /proc -mindepth 1 -maxdepth 1 -regex '/proc/[0-9]+' -uid "$(id -u)" 2>/dev/null); do
    # Other bot tests run beside this one as the same user, each in a network namespace of its own.
    [ "$(readlink "$entry/ns/net" 2>/dev/null)" = "$our_net" ] || continue
    exe=$(readlink "$entry/exe" 2>/dev/null) || continue
    running "${entry#/proc/}" || continue
    case $exe in
      /usr/lib/chromium/*) echo "${entry#/proc/} chromium" ;;
      "$folder/vornai-daruv")
        tr '\0' ' ' <"$entry/cmdline" 2>/dev/null | grep -q -- --vornai-meeting-automation-worker-v1 &&
          echo "${entry#/proc/} worker" ;;
    esac
  done
  return 0
}
expect_no_bot_processes() { # within $1 seconds
  local end=$((SECONDS + $1))
  while [ -n "$(bot_processes)" ]; do
    ((SECONDS < end)) || fail "$2: left $(bot_processes | tr '\n' ' ')"
    sleep 0.1
  done
}

# Kills the program if it still runs, gives the job keepers their second to end the worker and the browser after
# it, and ends the bus.
end_bot_program() {
  [ -n "$pid" ] && { kill -KILL "$pid" 2>/dev/null || true; }
  for _ in $(seq 50); do [ -z "$(bot_processes)" ] && break; sleep 0.1; done
  [ -n "$bus_pid" ] && { kill "$bus_pid" 2>/dev/null || true; }
  return 0
}
