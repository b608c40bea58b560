# Sourced by tests of the real program whose page carries a driver script (the stand-in's page_driver knob) that
# reports its steps as "/probe/<step>" requests; needs $report (the stand-in's report) and a fail function.
# The first step the driver reported that starts with $1, without that start.
probe() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const hit = r.requests.map((q) => decodeURIComponent(q.path)).find((p) => p.startsWith("/probe/" + process.argv[2]));
  if (hit === undefined) process.exit(1);
  console.log(hit.slice(("/probe/" + process.argv[2]).length));' "$report" "$1" 2>/dev/null; }
# Waits up to $2 seconds (default 120) for step $1 and prints it; a driver that gave up ends the wait at once.
# One node process polls the report: a node start for every poll kept a core busy beside the program under test.
await_probe() {
  local found status=0
  found=$(node -e '
    const [path, step, seconds] = process.argv.slice(1);
    const end = Date.now() + Number(seconds) * 1000;
    const after = (paths, start) => {
      const hit = paths.find((p) => p.startsWith(start));
      return hit === undefined ? undefined : hit.slice(start.length);
    };
    const look = () => {
      try {
        const paths = JSON.parse(require("fs").readFileSync(path, "utf8")).requests.map((q) => decodeURIComponent(q.path));
        const hit = after(paths, "/probe/" + step);
        if (hit !== undefined) { console.log(hit); process.exit(0); }
        // A driver may name after "timeout:" what it waited for.
        const waited = after(paths, "/probe/timeout");
        if (waited !== undefined) { console.log(waited); process.exit(3); }
      } catch {}  // a report not written yet, or being replaced
      if (Date.now() >= end) process.exit(1);
      setTimeout(look, 100);
    };
    look();' "$report" "$1" "${2:-120}" 2>/dev/null) || status=$?
  case $status in
    0) echo "$found" ;;
    3) fail "the driver waited in vain before $1${found:+ (for ${found#:})}" ;;
    *) fail "the driver never reported $1" ;;
  esac
}
