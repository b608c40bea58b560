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
# Waits up to $2 s (default 120) for the first report with the prefix $1 and prints it without the prefix.
wait_probe() { node "$await_report" "$report" "${2:-120}" probe "$1" 2>/dev/null; }
