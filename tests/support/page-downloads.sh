# Sourced by tests of the real program whose page saves a file: the user's XDG download folder as $downloads, and a
# fail function that lists it and the program's standard error and ends the program ($pid, empty before its start).
# Needs program-beside-core.sh sourced first.
downloads="$HOME/Saved files"
mkdir -p "$downloads"
printf 'XDG_DOWNLOAD_DIR="$HOME/Saved files"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
pid=""

fail() {
  echo "FAILED${case:+ ($case)}: $*" >&2
  ls -la "$downloads" >&2 || true
  sed 's/^/  stderr: /' "$folder/stderr" >&2
  [ -n "$pid" ] && running "$pid" && kill -TERM "$pid"
  exit 1
}
