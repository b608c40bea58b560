#!/usr/bin/env bash
# Installs what the build, the program and the tests need, from Debian's packages and the npm registry.
# Idempotent and quiet when everything is present.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential g++ cmake ninja-build pkg-config python3 ccache mold
  libboost1.81-dev nlohmann-json3-dev libssl-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libgtest-dev googletest
  xvfb xauth openbox dbus dbus-x11 x11-utils xdotool wmctrl
  chromium libnss3-tools openssl jq
  strace iproute2 util-linux procps psmisc imagemagick
  libboost-url1.81-dev
  libdbusmenu-glib-dev
  libicu-dev
  acl
  fonts-noto-cjk
)

# `--fuzz`: also the coverage-guided fuzz build's compiler, its libc++ and the libFuzzer runtime.
if [ "${1:-}" = --fuzz ]; then
  packages+=(clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev)
fi

missing=()
# The machines ship Node.js with its own npm; Debian's npm package conflicts with that build.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages (run as root): ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for dir in src-ui tools/local-core; do
  [ -f "$here/$dir/package-lock.json" ] || continue
  # Reinstall only when the lock file is newer than what npm last installed.
  stamp="$here/$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$here/$dir/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
done
