#!/bin/sh
# The camera scanner's allowed state drawn on OpenGL (Mesa's software
# rasteriser) under Xvfb: the software scene graph of the other tests draws
# no video picture, so only this run takes its screenshot.
set -u
tests=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_RUNTIME_DIR="$tmp/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb TB_TEST_RENDERER=gl LIBGL_ALWAYS_SOFTWARE=1
# The GL driver's own allocations at exit are not ours to check.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" "$tests" \
  --gtest_filter="CodeScannerView.AllowedShowsThePictureUnderTheAimingFrame"
