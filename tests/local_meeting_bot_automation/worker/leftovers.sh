# Sourced by the worker's browser tests; `driver` names the worker driver.

# Chromium processes and workers of this user in this network namespace.
leftovers() {
  local net entry exe
  net=$(readlink /proc/self/ns/net)
  for entry in $(find /proc -mindepth 1 -maxdepth 1 -regex '/proc/[0-9]+' -uid "$(id -u)" 2>/dev/null); do
    [ "$(readlink "$entry/ns/net" 2>/dev/null)" = "$net" ] || continue
    exe=$(readlink "$entry/exe" 2>/dev/null) || continue
    case "$exe" in /usr/lib/chromium/* | "$driver") echo "${entry#/proc/} $exe" ;; esac
  done
  return 0
}
