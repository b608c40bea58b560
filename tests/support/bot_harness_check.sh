#!/usr/bin/env bash
# The bot harness's own check, run inside it as the bot user: chromium loads a test meeting page over HTTPS when
# the NSS database trusts the harness's CA (trusted), and never reaches the page when it does not (untrusted).
#   bot-harness.sh bash bot_harness_check.sh trusted|untrusted
set -euo pipefail
mode=$1
profile=$(mktemp -d "$VORNAI_BOT_ROOT/check-profile.XXXXXX")
/usr/lib/chromium/chromium --no-first-run --no-default-browser-check --disable-extensions \
  --disable-background-mode --user-data-dir="$profile" "https://meet.vornai.localhost/abc-defg-hij" \
  >"$VORNAI_BOT_ROOT/chromium.out" 2>&1 &
browser=$!
loaded=no
limit=$([ "$mode" = trusted ] && echo 600 || echo 160)
for _ in $(seq "$limit"); do
  if grep -q '"host":"meet.vornai.localhost","path":"/abc-defg-hij"' "$VORNAI_BOT_FIXTURE_LOG"; then
    loaded=yes
    break
  fi
  kill -0 "$browser" 2>/dev/null || break
  sleep 0.05
done
# A browser under load can take long over a polite end: it gets two seconds, then SIGKILL.
kill "$browser" 2>/dev/null || true
for _ in $(seq 40); do
  kill -0 "$browser" 2>/dev/null || break
  sleep 0.05
done
kill -9 "$browser" 2>/dev/null || true
wait "$browser" 2>/dev/null || true
# The browser's helpers end with it; give them a moment before the harness looks for what is left.
for _ in $(seq 100); do
  pgrep -u "$(id -u)" -f /usr/lib/chromium/ >/dev/null || break
  sleep 0.05
done
case "$mode" in
  trusted) [ "$loaded" = yes ] || { echo "the page did not load"; tail -20 "$VORNAI_BOT_ROOT/chromium.out"; exit 1; } ;;
  untrusted) [ "$loaded" = no ] || { echo "the page loaded without a trusted CA"; exit 1; } ;;
  *) echo "usage: bot_harness_check.sh trusted|untrusted" >&2; exit 2 ;;
esac
echo "bot harness check: $mode ok"
