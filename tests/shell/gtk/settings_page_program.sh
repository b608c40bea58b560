#!/usr/bin/env bash
# The settings page in the real program. The settings file the page makes lands in the user's XDG download folder
# under the page's name, beside a file of that name that was already there, and the window stays on its page.
# "アカウントを接続" hands the default browser (a recorder here) the verification page with the stand-in's code, and
# once the stand-in completes the pairing the card shows the plan. The meeting draft handoff's code, sent by the web
# site's origin to 127.0.0.1:18765, brings the frame's notice, and "受け取った会議を確認" fills the form.
#   settings_page_program.sh PROGRAM LAUNCHER UI_DIST DRIVER
set -euo pipefail
source "$(dirname "$0")/../../support/program-beside-core.sh" "$0" "$@"
cp -r "$3" "$folder/web"
source "$(dirname "$0")/../../support/page-driver-probes.sh"
write_page_driver <"$4"
printf '{"fixture": "demo", "page_driver": "driver.js"}' >"$folder/local-core-knobs.json"
report="$folder/local-core-report.json"
source "$(dirname "$0")/../../support/page-downloads.sh"
printf 'kept' >"$downloads/vornai-voice-local-settings.json"
mkdir -p "$XDG_CONFIG_HOME/ai.vorn.vizez"
printf '{"schema_version": 1, "cloud_web_origin": "https://app.vornai.localhost"}' >"$XDG_CONFIG_HOME/ai.vorn.vizez/service-settings.json"
source "$(dirname "$0")/../../support/browser-recorder.sh"

"$folder/vornai-daruv" 2>"$folder/stderr" & pid=$!
hash=$(await_probe exported:)
saved="$downloads/vornai-voice-local-settings (1).json"
end=$((SECONDS + 60))
until [ -s "$saved" ] && node -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' "$saved" 2>/dev/null; do
  ((SECONDS < end)) || fail "no complete settings file beside the kept one"
  sleep 0.1
done
[ "$(cat "$downloads/vornai-voice-local-settings.json")" = kept ] || fail "the file already there was replaced"
node -e '
  const f = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  if (f.schema_version !== 1 || !/Z$/.test(f.exported_at) || f.workspace.profile.account !== "アカウント未接続") process.exit(1);' "$saved" ||
  fail "the file is not the settings file"
[ "$hash" = "#page=settings&section=basic" ] || fail "the page moved to $hash"
code=$(await_probe code:)
end=$((SECONDS + 60))
until grep -qxF "https://app.vornai.localhost/desktop/verify?user_code=$code" "$opened" 2>/dev/null; do
  ((SECONDS < end)) || fail "the browser was not handed the verification page for $code: $(cat "$opened" 2>/dev/null)"
  sleep 0.1
done
plan=$(await_probe plan:)
[ "$plan" = "Plus · 残り 1時間30分" ] || fail "the card shows $plan"
handoff=$(await_probe handoff:)
# The web site's request, as a browser on the cloud origin sends it.
meeting="https://meet.google.com/abc-defg-hij"
status=$(node -e '
  const body = JSON.stringify({ schemaVersion: 1, requestId: "0190f3a8-7c1e-7abc-8def-0123456789ab", service: "google_meet", meetingUrl: process.argv[2] });
  const call = require("http").request({ host: "127.0.0.1", port: 18765, path: "/v1/meeting-bot/handoff", method: "POST", headers: {
    origin: "https://app.vornai.localhost", authorization: "Bearer " + process.argv[1], "content-type": "application/json",
    "content-length": Buffer.byteLength(body) } }, (answer) => { answer.resume(); console.log(answer.statusCode); });
  call.on("error", (error) => console.log(error.code));
  call.end(body);' "$handoff" "$meeting")
[ "$status" = 202 ] || fail "the handoff answered $status"
draft=$(await_probe draft:)
[ "$draft" = "google_meet $meeting" ] || fail "the form holds $draft"
running "$pid" || fail "the program ended"
kill -TERM "$pid"
end=$((SECONDS + 30))
while running "$pid"; do ((SECONDS < end)) || fail "the program did not end"; sleep 0.1; done
echo "ok the settings file was saved as $(basename "$saved"), the account was paired with $code and the handed-over meeting filled the form"
