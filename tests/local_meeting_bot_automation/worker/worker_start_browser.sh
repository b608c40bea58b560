#!/usr/bin/env bash
# The worker's start with real chromium, through the worker driver, inside the bot harness as the bot user:
#   bot-harness.sh bash worker_start_browser.sh DRIVER refusals|success|driver-killed|hidden-browser [ROUNDS]
# ROUNDS (default 1) repeats the group in the one harness; the drill runs many.
set -euo pipefail
driver=$1
group=$2
rounds=${3:-1}
profile=$VORNAI_BOT_PROFILE
lock="$profile/.vornai-meeting-automation.lock"
meeting_get='select(.method == "GET" and .host == "meet.vornai.localhost" and .path == "/abc-defg-hij")'
failures=0
out="$VORNAI_BOT_ROOT/driver.out"

# Whatever the script started in the background ends with it.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The driver's output: its reply lines, then its last line.
replies() { jq -c 'select(.kind)' "$out"; }
last_line() { jq -c 'select(has("exit"))' "$out"; }

# Runs the driver to its end and expects exactly one FAILURE with sequence 1 and CODE, and worker exit 0.
expect_failure() {
  local name=$1 code=$2
  shift 2
  "$driver" "$@" >"$out" 2>&1 || true
  local want="{\"code\":\"$code\",\"generation\":1,\"kind\":\"failure\",\"sequence\":1}"
  [ "$(replies)" = "$want" ] || fail "$name: replies $(replies | tr '\n' ' ') (want $want)"
  [ "$(last_line | jq -c '[.exit, .job_empty, .stderr]')" = '[0,true,[]]' ] || fail "$name: ended $(last_line)"
}

# shellcheck source=leftovers.sh
source "$(dirname "${BASH_SOURCE[0]}")/leftovers.sh"

wait_for_meeting_get() {
  for _ in $(seq 600); do
    [ -n "$(jq -c "$meeting_get" "$VORNAI_BOT_FIXTURE_LOG")" ] && return 0
    sleep 0.05
  done
  return 1
}

# The browser the worker started: chromium's main process for this profile.
browser_pid() {
  local entry
  for entry in $(pgrep -u "$(id -u)" -x chromium); do
    tr '\0' '\n' <"/proc/$entry/cmdline" 2>/dev/null | grep -qx -- "--user-data-dir=$profile" || continue
    tr '\0' '\n' <"/proc/$entry/cmdline" 2>/dev/null | grep -q -- '^--type=' && continue
    echo "$entry"
  done
}

prepare_profile() {
  # The driver prepares the profile as the main side does; a refused URL is enough to have that done.
  "$driver" --url "https://evil.vornai.localhost/abc-defg-hij" >/dev/null 2>&1 || true
  [ -d "$profile" ] || { echo "the profile was not prepared"; exit 1; }
}

command_frame_hex() {
  printf '56 56 02 02 01 %s %s' "5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01" "01 00 00 00 00 00 00 00"
}

group_refusals() {
  prepare_profile
  expect_failure "refused link" InvalidMeetingUrl --url "https://evil.vornai.localhost/abc-defg-hij"
  other="$VORNAI_BOT_ROOT/other/local-meeting-bot/edge-profile"
  mkdir -p "$other"
  expect_failure "another edge-profile" ProfileUnavailable --profile "$other"
  cased=${profile/local-meeting-bot/Local-Meeting-Bot}
  mkdir -p "$cased"
  expect_failure "other letter case" ProfileUnavailable --profile "$cased"
  ln -sfn "$HOME" "$VORNAI_BOT_ROOT/linked-home"
  expect_failure "linked ancestor" ProfileUnavailable \
    --profile "$VORNAI_BOT_ROOT/linked-home/${profile#"$HOME"/}"
  flock -x "$lock" "$driver" >"$VORNAI_BOT_ROOT/flocked.out" 2>&1 || true
  cp "$VORNAI_BOT_ROOT/flocked.out" "$out"
  [ "$(replies)" = '{"code":"ProfileUnavailable","generation":1,"kind":"failure","sequence":1}' ] ||
    fail "lock held: $(replies)"
  mkdir "$profile/DevToolsActivePort"
  expect_failure "port file folder" BrowserPolicyBlocked
  rmdir "$profile/DevToolsActivePort"
  # A COMMAND first: no reply, exit 27.
  "$driver" --raw "$(command_frame_hex)" >"$out" 2>&1 || true
  [ -z "$(replies)" ] || fail "command first: replies $(replies)"
  [ "$(last_line | jq -c '[.exit, .stderr]')" = '[27,[]]' ] || fail "command first: ended $(last_line)"
  # The expected folder written with a "./" component is accepted.
  : >"$VORNAI_BOT_FIXTURE_LOG"
  "$driver" --profile "$HOME/./${profile#"$HOME"/}" >"$out" 2>&1 || true
  [ -z "$(replies)" ] || fail "./ component: replies $(replies)"
  [ "$(last_line | jq -c '[.exit, .job_empty]')" = '[0,true]' ] || fail "./ component: ended $(last_line)"
  [ "$(jq -c "$meeting_get" "$VORNAI_BOT_FIXTURE_LOG" | wc -l)" = 1 ] || fail "./ component: the meeting was not opened once"
}

group_hidden_browser() {
  [ ! -e /usr/lib/chromium/chromium ] || { echo "chromium is not hidden"; exit 1; }
  expect_failure "no browser" BrowserUnavailable
}

group_success() {
  prepare_profile
  # A stale port file naming a port where something of ours listens must not be taken for the browser's.
  perl -MSocket=:all -e 'socket(S, PF_INET, SOCK_STREAM, 0) or die; setsockopt(S, SOL_SOCKET, SO_REUSEADDR, 1);
    bind(S, sockaddr_in(9444, inet_aton("127.0.0.1"))) or die; listen(S, 5) or die; sleep 120' &
  stale_listener=$!
  printf '9444\n/devtools/browser/stale-00000000-0000-0000-0000-000000000000' >"$profile/DevToolsActivePort"
  : >"$VORNAI_BOT_FIXTURE_LOG"
  # The round before left its flag: the driver would close the worker's input at once.
  flag="$VORNAI_BOT_ROOT/close-input"
  rm -f "$flag"
  "$driver" --hold-until "$flag" >"$out" 2>&1 &
  driver_pid=$!
  wait_for_meeting_get || fail "the meeting page was not requested"
  [ "$(jq -c "$meeting_get" "$VORNAI_BOT_FIXTURE_LOG" | wc -l)" = 1 ] || fail "the meeting was requested more than once"
  browser=$(browser_pid)
  [ -n "$browser" ] || fail "no browser for the profile"
  if [ -n "$browser" ]; then
    expected=$(printf '%s\n' /usr/lib/chromium/chromium --new-window --no-first-run --no-default-browser-check \
      --disable-extensions --disable-background-mode --remote-debugging-port=0 "--user-data-dir=$profile" about:blank)
    [ "$(tr '\0' '\n' <"/proc/$browser/cmdline")" = "$expected" ] ||
      fail "browser command line: $(tr '\0' ' ' <"/proc/$browser/cmdline")"
    [ "$(readlink "/proc/$browser/exe")" = /usr/lib/chromium/chromium ] || fail "browser image $(readlink "/proc/$browser/exe")"
  fi
  flock -n "$lock" true && fail "the profile lock was free while the worker ran"
  touch "$flag"
  wait "$driver_pid" || true
  [ -z "$(replies)" ] || fail "replies $(replies)"
  [ "$(last_line | jq -c '[.exit, .job_empty, .stderr]')" = '[0,true,[]]' ] || fail "ended $(last_line)"
  [ "$(last_line | jq '.exit_after_close_ms <= 2200')" = true ] || fail "exit after close: $(last_line)"
  [ -z "$(leftovers)" ] || fail "left: $(leftovers | tr '\n' ' ')"
  flock -n "$lock" true || fail "the profile lock stayed held"
  kill "$stale_listener" 2>/dev/null || true
  wait "$stale_listener" 2>/dev/null || true
}

group_driver_killed() {
  prepare_profile
  : >"$VORNAI_BOT_FIXTURE_LOG"
  "$driver" --hold-until "$VORNAI_BOT_ROOT/never" >"$out" 2>&1 &
  driver_pid=$!
  wait_for_meeting_get || fail "the meeting page was not requested"
  [ -n "$(browser_pid)" ] || fail "no browser for the profile"
  kill -9 "$driver_pid"
  wait "$driver_pid" 2>/dev/null || true
  # The worker ends when it sees its input close, and its job's end takes the browser with it; how soon that comes
  # on a busy machine is not the check (a second was outrun under load), so the wait only ends a hang.
  for _ in $(seq 100); do
    [ -z "$(leftovers)" ] && break
    sleep 0.2
  done
  [ -z "$(leftovers)" ] || fail "left 20 s after the driver's kill: $(leftovers | tr '\n' ' ')"
}

case "$group" in
  refusals | success | driver-killed | hidden-browser) ;;
  *)
    echo "usage: worker_start_browser.sh DRIVER refusals|success|driver-killed|hidden-browser [ROUNDS]" >&2
    exit 2
    ;;
esac
for _ in $(seq "$rounds"); do
  "group_${group//-/_}"
done


[ "$failures" = 0 ] || { echo "$failures failure(s) in $group"; exit 1; }
echo "worker start $group: ok"
