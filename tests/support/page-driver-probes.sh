# Sourced by tests of the real program whose page carries a driver script (the stand-in's page_driver knob) that
# reports its steps as "/probe/<step>" requests; the waits need $report (the stand-in's report) and a fail function.
page_driver_start=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/page-driver.js
# Writes the driver beside the launcher as "driver.js": the drivers' shared start, then standard input.
write_page_driver() { cat "$page_driver_start" - >"$folder/driver.js"; }
# Waits up to $2 seconds (default 120) for step $1 and prints it; a driver that gave up ends the wait at once.
await_probe() {
  local found status=0
  # A driver may name after "timeout:" what it waited for.
  found=$(node "$await_report" "$report" "${2:-120}" probe "$1" timeout 2>/dev/null) || status=$?
  case $status in
    0) echo "$found" ;;
    3) fail "the driver waited in vain before $1${found:+ (for ${found#:})}" ;;
    *) fail "the driver never reported $1" ;;
  esac
}
