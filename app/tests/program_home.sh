# Sourced by the real program's X tests before their session, with tambrel
# set and the tools they need listed in needs: ends the test when one is
# missing; makes tmp (removed at exit) holding a fresh home, data, config,
# cache and runtime folder; names the program's tbscript in tbscript.
# make_vault then makes a vault there, its device key in $tmp/key.
for tool in $needs; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps"; exit 1; }
done
tbscript=$(dirname "$tambrel")/tbscript
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/io.tambrel.Tambrel"
# Extra requests for the same run may follow as arguments, a line each.
make_vault() {
  head -c 32 /dev/urandom | base64 -w0 | tr '+/' '-_' | tr -d '=' >"$tmp/key"
  printf '%s\n' "{\"method\":\"create_vault\",\"params\":{\"vault_key\":\"$(cat "$tmp/key")\"}}" "$@" |
    "$tbscript" --dir "$XDG_DATA_HOME/io.tambrel.Tambrel/tambrel" >"$tmp/made.log" 2>&1
  [ -f "$XDG_DATA_HOME/io.tambrel.Tambrel/tambrel/vault.bin" ] || { echo "no vault was made:"; cat "$tmp/made.log"; exit 1; }
}
# Runs this script again as "$0 --inside ARGS" on a session bus of its own
# for at most $1 seconds, and ends with its status.
in_session() {
  limit=$1
  shift
  timeout "$limit" dbus-run-session -- sh "$0" --inside "$@" 2>"$tmp/bus.log"
  status=$?
  grep -v "Failed to set fd limit" "$tmp/bus.log" >&2
  exit $status
}
