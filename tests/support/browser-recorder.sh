# Sourced by tests whose program hands addresses to the default browser, inside the desktop harness: a recorder
# stands in for that browser and appends each address it is given as a line of $opened.
opened="$VORNAI_HARNESS_ROOT/opened"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf "#!/bin/sh\nprintf \"%%s\\\\n\" \"\$1\" >>\"%s\"\n" "$opened" >"$VORNAI_HARNESS_ROOT/recorder"
chmod +x "$VORNAI_HARNESS_ROOT/recorder"
printf "[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/https;\n" \
  "$VORNAI_HARNESS_ROOT/recorder" >"$XDG_DATA_HOME/applications/recorder.desktop"
printf "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n" >"$XDG_CONFIG_HOME/mimeapps.list"
# What the browser was given, once it was given anything or after 20 s.
await_opened() {
  for _ in $(seq 200); do [ -s "$opened" ] && break; sleep 0.1; done
  cat "$opened" 2>/dev/null
}
