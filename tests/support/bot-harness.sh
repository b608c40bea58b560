#!/usr/bin/env bash
# The environment of every bot test: real chromium on local pages, as an unprivileged user.
#   bot-harness.sh COMMAND [ARGUMENTS...]
# In a network namespace of its own (in-netns.sh; a veth pair inside it, so chromium counts itself online) and a
# desktop of its own (desktop-harness.sh), it makes for uid 65534 a HOME and XDG folders of its own with
#   - a throw-away CA and leaf certificate (EC P-256, one day) for the test hosts, "*.zoom.vornai.localhost" and
#     "evil.vornai.localhost", trusted only in the user's NSS database ($HOME/.pki/nssdb),
#   - "service-settings.json" naming the test hosts, and the application's local data folder,
# starts the fixture server (root, 127.0.0.1:443 and [::1]:443; tests/support/bot-fixture-server), then runs
# COMMAND as uid 65534. Chromium keeps its sandbox and resolves "*.localhost" to loopback itself.
# COMMAND sees:
#   VORNAI_BOT_ROOT          the user's folder (HOME is "$VORNAI_BOT_ROOT/home")
#   VORNAI_BOT_FIXTURE_LOG   one JSON line per request: {"time", "method", "host", "path", "query"}
#   VORNAI_BOT_PROFILE       the bot's "edge-profile" folder, as the main side names it
# Settings: VORNAI_BOT_NSS=empty leaves the CA out of the NSS database; VORNAI_BOT_HIDE_BROWSER=1 runs COMMAND with
# a tmpfs over /usr/lib/chromium; VORNAI_BOT_PAGES names the pages folder (default tests/support/bot-pages);
# VORNAI_BOT_FIXTURE_SERVER the compiled server (default build/tests/bot-fixture-server/server.js).
# Afterwards no process of uid 65534 may be left in the namespace: any is reported, killed, and fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if (($# == 0)); then
  echo "usage: bot-harness.sh COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
if [ "${VORNAI_BOT_HARNESS_STAGE:-}" != inside ]; then
  export VORNAI_BOT_HARNESS_STAGE=inside
  exec bash "$here/in-netns.sh" bash "$here/desktop-harness.sh" bash "$here/bot-harness.sh" "$@"
fi
unset VORNAI_BOT_HARNESS_STAGE

readonly bot_uid=65534
server_js=${VORNAI_BOT_FIXTURE_SERVER:-$here/../../build/tests/bot-fixture-server/server.js}
[ -f "$server_js" ] || { echo "bot-harness: no fixture server at $server_js (build the tree first)" >&2; exit 1; }

# Both ends stay in this namespace and no route leads anywhere: nothing leaves it.
ip link add vornai-bot0 type veth peer name vornai-bot1
# No IPv6 on the pair: its link-local addresses end their duplicate check a second or so after the links come up, and
# chromium takes that change of addresses for a change of network and fails a page load then under way, which the
# worker reports as PolicyViolation at `load`.
echo 1 >/proc/sys/net/ipv6/conf/vornai-bot0/disable_ipv6
echo 1 >/proc/sys/net/ipv6/conf/vornai-bot1/disable_ipv6
ip addr add 10.213.0.1/30 dev vornai-bot0
ip addr add 10.213.0.2/30 dev vornai-bot1
ip link set vornai-bot0 up
ip link set vornai-bot1 up
# The browser starts on a settled network: both ends carry their link.
for _ in $(seq 250); do
  ip -o link show vornai-bot0 | grep -q 'state UP' && ip -o link show vornai-bot1 | grep -q 'state UP' && break
  sleep 0.02
done

# The desktop's folder is root's (0700): the user gets one of its own.
bot_root=$(mktemp -d "${TMPDIR:-/tmp}/vornai-bot.XXXXXX")
certs="$VORNAI_HARNESS_ROOT/certs"
server_pid=""
our_net=$(readlink /proc/self/ns/net)

# Processes of the bot user in this namespace.
bot_processes() {
  local entry
  for entry in $(find /proc -mindepth 1 -maxdepth 1 -regex '/proc/[0-9]+' -uid $bot_uid 2>/dev/null); do
    [ "$(readlink "$entry/ns/net" 2>/dev/null)" = "$our_net" ] && echo "${entry#/proc/}"
  done
  return 0
}

finish() {
  local status=$?
  local left
  left=$(bot_processes)
  if [ -n "$left" ]; then
    echo "bot-harness: processes of uid $bot_uid left after the command:" >&2
    for pid in $left; do echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2; done
    kill -9 $left 2>/dev/null || true
    status=1
  fi
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  for _ in 1 2 3; do rm -rf "$bot_root" 2>/dev/null && break; sleep 0.2; done
  exit "$status"
}
trap finish EXIT

as_bot() { setpriv --reuid=$bot_uid --regid=$bot_uid --clear-groups "$@"; }

hosts=(meet accounts zoom zoomsignin teams teamslive login loginlive www app evil)
sans="DNS:*.zoom.vornai.localhost"
for host in "${hosts[@]}"; do sans+=",DNS:$host.vornai.localhost"; done
mkdir -m 700 "$certs"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=VornAI bot test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$certs/ca.key" -out "$certs/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=vornai.localhost" \
  -keyout "$certs/leaf.key" -out "$certs/leaf.csr" 2>/dev/null
openssl x509 -req -in "$certs/leaf.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial -days 1 \
  -out "$certs/leaf.pem" -extfile <(printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$sans") 2>/dev/null

bot_home="$bot_root/home"
bot_config="$bot_home/.config" bot_data="$bot_home/.local/share" bot_cache="$bot_home/.cache"
mkdir -p "$bot_config/ai.vorn.vizez" "$bot_data/ai.vorn.vizez" "$bot_cache" "$bot_root/runtime"
# The test hosts' settings file, taken from the one the C++ tests read (tests/support/service_hosts.hpp).
awk '/kTestServiceSettingsFile = R"\(/ { sub(/.*R"\(/, ""); on = 1 } on && /^}\)";/ { print "}"; exit } on { print }' \
  "$here/service_hosts.hpp" >"$bot_config/ai.vorn.vizez/service-settings.json"
cp "$certs/ca.pem" "$bot_root/ca.pem"
chown -R $bot_uid:$bot_uid "$bot_root"
chmod -R go-rwx "$bot_root"
mkdir -p "$bot_home/.pki/nssdb"
chown -R $bot_uid:$bot_uid "$bot_home/.pki"
as_bot certutil -N -d "sql:$bot_home/.pki/nssdb" --empty-password
if [ "${VORNAI_BOT_NSS:-}" != empty ]; then
  as_bot certutil -A -d "sql:$bot_home/.pki/nssdb" -n "VornAI bot test CA" -t "C,," -i "$bot_root/ca.pem"
fi

fixture_log="$bot_root/fixture.log"
: >"$fixture_log"
chown $bot_uid:$bot_uid "$fixture_log"
node "$server_js" "$certs/leaf.pem" "$certs/leaf.key" "$fixture_log" "${VORNAI_BOT_PAGES:-$here/bot-pages}" \
  >"$VORNAI_HARNESS_ROOT/fixture-server.out" 2>&1 &
server_pid=$!
for _ in $(seq 600); do
  grep -q '"ready":true' "$fixture_log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$VORNAI_HARNESS_ROOT/fixture-server.out" >&2; exit 1; }
  sleep 0.05
done
grep -q '"ready":true' "$fixture_log" || { echo "bot-harness: the fixture server did not start" >&2; exit 1; }
: >"$fixture_log"

run=(env -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER HOME="$bot_home" XDG_CONFIG_HOME="$bot_config"
     XDG_DATA_HOME="$bot_data" XDG_CACHE_HOME="$bot_cache" XDG_STATE_HOME="$bot_home/.local/state"
     XDG_RUNTIME_DIR="$bot_root/runtime" VORNAI_BOT_ROOT="$bot_root" VORNAI_BOT_FIXTURE_LOG="$fixture_log"
     VORNAI_BOT_PROFILE="$bot_data/ai.vorn.vizez/local-meeting-bot/edge-profile" "$@")
if [ "${VORNAI_BOT_HIDE_BROWSER:-}" = 1 ]; then
  unshare -m -- bash -c 'mount -t tmpfs -o size=1m,mode=755 tmpfs /usr/lib/chromium && exec "$@"' bot-harness \
    setpriv --reuid=$bot_uid --regid=$bot_uid --clear-groups "${run[@]}"
else
  as_bot "${run[@]}"
fi
