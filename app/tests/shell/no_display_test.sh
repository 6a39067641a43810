#!/bin/sh
# Without any display tambrel says so in one line and exits 1.
set -u
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" 2>&1)
status=$?
want="tambrel: no display (set DISPLAY or WAYLAND_DISPLAY)"
if [ "$status" != 1 ] || [ "$out" != "$want" ]; then
  echo "status $status, output '$out'; expected 1, '$want'"
  exit 1
fi
