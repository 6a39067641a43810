#!/bin/sh
# The quick-search panel on a real X server with a window manager: Xvfb,
# openbox (it keeps _NET_ACTIVE_WINDOW), xdotool as the user, xmessage as
# the other program and xclip reading the clipboard.
set -u
tests=$1
for tool in openbox xdotool xclip xmessage; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
timeout 240 xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
  openbox >"$2/openbox.log" 2>&1 &
  wm=$!
  # openbox owns the screen once it has set _NET_SUPPORTING_WM_CHECK.
  for i in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  TB_QUICK_SEARCH_X11=1 "$1" --gtest_filter="RealQuickSearch.*"
  status=$?
  kill "$wm" 2>/dev/null
  exit $status
' sh "$tests" "$tmp"
