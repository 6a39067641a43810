#!/bin/sh
# The real program under Xvfb, on a fresh data folder, maps a window named
# "Tambrel".
set -u
tambrel=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
timeout 180 xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  "$1" >"$2/out.log" 2>&1 &
  pid=$!
  # Polled, not --sync: xdotool ends on an X error when a window it is
  # walking goes away, as short-lived windows of the program do.
  found=
  for _ in $(seq 450); do
    found=$(xdotool search --onlyvisible --name "^Tambrel\$" 2>/dev/null | head -n 1)
    [ -n "$found" ] && break
    sleep 0.2
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -z "$found" ]; then
    echo "no window named Tambrel was mapped; the program wrote:"
    cat "$2/out.log"
    exit 1
  fi
' sh "$tambrel" "$tmp"
