#!/bin/sh
# The X11 cases of two-factor QR scanning under Xvfb on the xcb platform,
# with no session bus (so no desktop portal) and xclip as the other program.
set -u
tests=$1
for tool in xclip qrencode; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
timeout 180 xvfb-run -a -s "-screen 0 640x480x24" "$tests" --gtest_filter="TotpScanX11.*"
