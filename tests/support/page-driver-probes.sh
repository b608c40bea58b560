# Sourced by tests of the real program whose page carries a driver script (the stand-in's page_driver knob) that
# reports its steps as "/probe/<step>" requests; needs $report (the stand-in's report) and a fail function.
# The first step the driver reported that starts with $1, without that start.
probe() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const hit = r.requests.map((q) => decodeURIComponent(q.path)).find((p) => p.startsWith("/probe/" + process.argv[2]));
  if (hit === undefined) process.exit(1);
  console.log(hit.slice(("/probe/" + process.argv[2]).length));' "$report" "$1" 2>/dev/null; }
# Waits up to $2 seconds (default 120) for step $1 and prints it; a driver that gave up ends the wait at once.
await_probe() {
  local end=$((SECONDS + ${2:-120})) waited
  while ((SECONDS < end)); do
    probe "$1" && return
    # A driver may name after "timeout:" what it waited for.
    waited=$(probe timeout) && fail "the driver waited in vain before $1${waited:+ (for ${waited#:})}"
    sleep 0.1
  done
  fail "the driver never reported $1"
}
