#!/bin/sh
# The keyring cases of the test program against a real gnome-keyring on a
# private session bus, its login keyring unlocked with a test password; or,
# given "bare" third, a keyring with no login keyring and no display for
# its prompter to ask for one on.
set -u
tests=$1
filter=${2:-RealKeyring.*}
mode=${3:-login}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/run" TB_KEYRING_TEST=1
if [ "$mode" = bare ]; then
  export TB_KEYRING_TEST=bare
  unset DISPLAY WAYLAND_DISPLAY
fi
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
for program in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$program" >/dev/null || { echo "$program is missing: run scripts/deps"; exit 1; }
done
# The bus's own complaint about its fd limit is noise here.
timeout 300 dbus-run-session -- sh -c '
  if [ "$3" = bare ]; then
    gnome-keyring-daemon --components=secrets --foreground >/dev/null 2>&1 &
  else
    printf "test password" | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
  fi
  keyring=$!
  tries=0
  # Asking the bus, not the keyring, so nothing starts a second daemon.
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true \
      || [ $tries -ge 300 ]; do
    sleep 0.1; tries=$((tries + 1))
  done
  "$1" --gtest_filter="$2"
  status=$?
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  exit $status
' sh "$tests" "$filter" "$mode" 2>"$tmp/bus.log"
status=$?
grep -v "Failed to set fd limit" "$tmp/bus.log" >&2
exit $status
