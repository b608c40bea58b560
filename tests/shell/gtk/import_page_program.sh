#!/usr/bin/env bash
# A meeting file imported through the real program while the program is closed under it. The page driver opens
# "会議データの送受信" and tells where "アップロード" is; a click there opens WebKitGTK's file chooser, where the WAV's path is
# typed (Ctrl+L, the path, Return); the driver starts the import, which the stand-in holds; "main" is closed
# (no recording, so the page exits the program) and the program started again. Cases:
#   restored   the stand-in commits the file and holds the answer: the restart reads the receipt of the pending
#              record kept in the web view's storage, selects that meeting with the restored notice and sends
#              nothing again; the stored file is the chosen one, byte for byte.
#   unsettled  the stand-in never commits: the restarted local core (a new runtime instance) has no receipt, so
#              the record is dropped with its notice.
#   import_page_program.sh PROGRAM LAUNCHER UI_DIST DRIVER CASE
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
case_name=$5
case $case_name in
  restored) hold=commit_then_delay ;;
  unsettled) hold=delay ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
write_page_driver <"$4"
# FINAL jobs stay queued, so the imported meeting's own notices come late; the held answer outlasts the test.
printf '{"fixture": "demo", "page_driver": "driver.js", "persist_state": true, "final_reads": 100000,
  "faults": [{"method": "POST", "path": "/api/v1/meetings/import-file", "kind": "%s", "delay_ms": 600000}]}' "$hold" \
  >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
files="$VORNAI_HARNESS_ROOT/files"
wav="$files/client-meeting.wav"
mkdir -p "$files"
# One second of 16 kHz mono silence after a PCM header, with a pattern so that a reordered upload shows.
node -e '
  const data = Buffer.alloc(32000);
  for (let i = 0; i < data.length; i += 1) data[i] = (i * 7) & 0xff;
  const header = Buffer.alloc(44);
  header.write("RIFF", 0); header.writeUInt32LE(36 + data.length, 4); header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(16000, 24); header.writeUInt32LE(32000, 28); header.writeUInt16LE(2, 32); header.writeUInt16LE(16, 34);
  header.write("data", 36); header.writeUInt32LE(data.length, 40);
  require("fs").writeFileSync(process.argv[1], Buffer.concat([header, data]));' "$wav"
pid=""

fail() {
  echo "FAILED ($case_name): $*" >&2
  probe timeout: >&2 || true
  echo "  windows:$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/ [/; s/$/]/' | tr -d '\n')" >&2
  [ -f "$folder/first-report.json" ] && node -e '
    for (const q of JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).requests) console.error("  first run:", q.method, decodeURIComponent(q.path), q.status);' "$folder/first-report.json"
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  [ -n "$pid" ] && running "$pid" && kill -TERM "$pid"
  exit 1
}
# The requests of this run's local core with METHOD and a path starting with PREFIX, as "status path" lines.
requests() { node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const q of r.requests) if (q.method === process.argv[2] && q.path.startsWith(process.argv[3])) console.log(q.status, q.path);' "$report" "$1" "$2"; }
field() { node -e 'const v = JSON.parse(process.argv[1]); console.log(v[process.argv[2]])' "$1" "$2"; }
# The stand-in's kept receipt of the operation $1 as "sha256 meeting", waiting up to $2 s for it.
stored_receipt() { node "$await_report" "$folder/local-core-state.json" "$2" value '(s, operation) => {
  const held = (s.import_receipts ?? {})[operation];
  return held && held.sha256 + " " + held.meeting_id;
}' "$1" 2>/dev/null; }
# Ends the program by closing "main" as a user does, and waits for it and its local core to end.
close_main() {
  local core end status=0
  core=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).pid)' "$report")
  wmctrl -c 'VornAI Daruv' || fail "wmctrl found no main window"
  end=$((SECONDS + 60))
  while running "$pid" || running "$core"; do ((SECONDS < end)) || fail "the program did not end after the close"; sleep 0.1; done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with $status after the close"
  pid=""
}

# In its recent files, where this fresh desktop starts it, the chooser takes no typed location; the desktop's own
# setting opens it on a folder instead, as a user would set it.
gsettings set org.gtk.Settings.FileChooser startup-mode cwd
[ "$(gsettings get org.gtk.Settings.FileChooser startup-mode)" = "'cwd'" ] || fail "the chooser setting did not hold"

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
at=$(await_probe upload: 150)
main=$(xdotool search --onlyvisible --name '^VornAI Daruv$' | head -n 1) || fail "no main window"
xdotool windowactivate --sync "$main" 2>/dev/null || true
# The web view fills the window, so the button's page position is its place in the window.
xdotool mousemove --window "$main" "${at%,*}" "${at#*,}" click 1
# Keys go to the chooser only once it is shown and has the focus; on a loaded machine the location entry may come
# after the first keys, so the path is typed again while the chooser stays open. One wait for the page's "picked:"
# runs through all the attempts; the loops look at whether it has ended with the probe.
node "$await_report" "$report" 300 probe picked: >"$folder/picked" 2>/dev/null & picker=$!
page_picked() { ! running "$picker" && [ -s "$folder/picked" ]; }
for attempt in 1 2 3; do
  end=$((SECONDS + 60))
  until dialog=$(xdotool search --onlyvisible --name '^Select Files$' 2>/dev/null | head -n 1) && [ -n "$dialog" ] &&
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$dialog" ]; do
    page_picked && break 2
    ((SECONDS < end)) || fail "no file chooser had the focus"
    [ -n "$dialog" ] && xdotool windowactivate "$dialog" 2>/dev/null
    sleep 0.2
  done
  sleep 0.5
  xdotool key --clearmodifiers ctrl+l
  sleep 1
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$wav"
  sleep 0.5
  xdotool key --clearmodifiers Return
  end=$((SECONDS + 30))
  while ((SECONDS < end)); do
    page_picked && break
    sleep 0.2
  done
  page_picked && break
done
kill "$picker" 2>/dev/null || true
picked=$(cat "$folder/picked")
[ -n "$picked" ] || fail "the chooser never gave the page the file"
case $picked in client-meeting.wav\|WAV\|*) ;; *) fail "the queue shows $picked" ;; esac
pending=$(await_probe pending: 150)
operation=$(field "$pending" operationId)
[[ $operation =~ ^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || fail "the pending record is $pending"
[ "$(field "$pending" fileName):$(field "$pending" sizeBytes)" = "client-meeting.wav:$(stat -c %s "$wav")" ] ||
  fail "the pending record names another file: $pending"
imported="$XDG_DATA_HOME/ai.vorn.vizez/imports/$operation.wav"
if [ "$case_name" = restored ]; then
  receipt=$(stored_receipt "$operation" 60) || fail "the stand-in never committed the import"
  [ "${receipt%% *}" = "$(sha256sum "$wav" | cut -d' ' -f1)" ] || fail "the stored digest ${receipt%% *} is not the file's"
  cmp -s "$wav" "$imported" || fail "the stored file differs from the chosen one"
  meeting=${receipt#* }
fi
close_main
cp "$report" "$folder/first-report.json"

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
notice=$(await_probe notice: 150)
left=$(probe left:)
[ "$left" = "$pending" ] || fail "the restarted page found the record $left, the first run wrote $pending"
[ "$(probe record:)" = gone ] || fail "the pending record stayed after the restart"
reads=$(requests GET "/api/v1/meetings/import-receipts/")
sends=$(requests POST /api/v1/meetings/import-file)
[ -z "$sends" ] || fail "the restarted program sent a file: $sends"
if [ "$case_name" = restored ]; then
  [ "$notice" = "前回の取り込みreceiptを確認し、保存済みのノートと原音を復元しました。" ] || fail "the notice is $notice"
  [ "$reads" = "200 /api/v1/meetings/import-receipts/$operation" ] || fail "the receipt reads were: $reads"
  selected=$(probe selected:)
  [ "$selected" = "$meeting" ] || fail "the page selected $selected, not the imported meeting $meeting"
else
  [ "$notice" = "前回のローカルサービスでは取り込みが確定していなかったため、未送信の確認情報を安全に解除しました。" ] ||
    fail "the notice is $notice"
  [ "$reads" = "404 /api/v1/meetings/import-receipts/$operation" ] || fail "the receipt reads were: $reads"
  stored_receipt "$operation" 0 >/dev/null && fail "the stand-in holds a receipt it never committed"
  [ -e "$imported" ] && fail "the stand-in kept a file it never committed"
fi
running "$pid" || fail "the restarted program ended"
close_main
echo "ok ($case_name) the restart settled the import $operation: $notice"
