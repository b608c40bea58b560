# Sourced by tests of the real program after program-beside-core.sh, with the page's script on standard input: the
# page the program shows in "main" runs the script with mark() (reports a step as a "/probe/<text>" request),
# call(name, args) and sleep(), and probe/wait_probe read the page's report back from the stand-in's request log.
mkdir -p "$folder/web/assets"
{
  cat <<'JS'
const mark = (step) => fetch("/probe/" + encodeURIComponent(step)).catch(() => {});
const call = (name, args = {}) => window.__VORNAI_DESKTOP__.invoke(name, args);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
JS
  cat
} >"$folder/web/assets/probe.js"
printf '<!doctype html><html><head><title>probe</title><script src="/assets/probe.js"></script></head><body></body></html>' \
  >"$folder/web/index.html"
report="$folder/local-core-report.json"
fail() { echo "FAILED: $*" >&2; sed 's/^/  stderr: /' "$folder/stderr" >&2; exit 1; }
# The page's report with the given prefix, without it.
probe() { node -e '
  let r;
  try { r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); } catch { process.exit(1); }
  const hit = r.requests.map((q) => q.path).filter((p) => p.startsWith("/probe/"))
    .map((p) => decodeURIComponent(p.slice(7))).find((t) => t.startsWith(process.argv[2]));
  if (hit === undefined) process.exit(1);
  console.log(hit.slice(process.argv[2].length));' "$report" "$1" 2>/dev/null; }
# Waits up to $2 s (default 120) for the first report with the prefix $1 and prints it without the prefix. One node
# process polls the report: a node start for every poll kept a core busy beside the program under test.
wait_probe() { node -e '
  const [path, start, seconds] = process.argv.slice(1);
  const end = Date.now() + Number(seconds) * 1000;
  const look = () => {
    try {
      const hit = JSON.parse(require("fs").readFileSync(path, "utf8")).requests.map((q) => q.path)
        .filter((p) => p.startsWith("/probe/")).map((p) => decodeURIComponent(p.slice(7))).find((t) => t.startsWith(start));
      if (hit !== undefined) { console.log(hit.slice(start.length)); process.exit(0); }
    } catch {}  // a report not written yet, or being replaced
    if (Date.now() >= end) process.exit(1);
    setTimeout(look, 100);
  };
  look();' "$report" "$1" "${2:-120}" 2>/dev/null; }
