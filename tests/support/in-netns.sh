#!/usr/bin/env bash
# Runs a command in a network namespace of its own with loopback up, so tests that bind 127.0.0.1:8765 run in
# parallel and never meet another test's listener. Usage: in-netns.sh COMMAND [ARGUMENT...]
set -euo pipefail
# VORNAI_PRIVATE_NETNS names the namespace, so a test can refuse to bind ports in a shared one.
exec unshare --net -- bash -c 'ip link set lo up && export VORNAI_PRIVATE_NETNS=$(readlink /proc/self/ns/net) && exec "$@"' in-netns "$@"
