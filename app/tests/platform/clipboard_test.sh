#!/bin/sh
# The real-clipboard cases of the test program under Xvfb on the xcb
# platform, with xclip as the other program.
set -u
tests=$1
command -v xclip >/dev/null || { echo "xclip is missing: run scripts/deps"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
timeout 180 xvfb-run -a -s "-screen 0 640x480x24" "$tests" --gtest_filter="RealClipboard.*"
