#!/bin/sh
# The real program under Xvfb on a fresh data folder: "--background" shows
# no window while the model starts; only the whole argument counts; a later
# start hands over and exits 0, bringing the window back unless it says
# "--background"; two starts at once leave one instance.
set -u
tambrel=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
timeout 300 xvfb-run -a -s "-screen 0 1280x800x24" sh -eu -c '
  tambrel=$1 tmp=$2
  fail() { echo "$*"; for f in "$tmp"/*.log; do echo "== $f"; cat "$f"; done; exit 1; }
  window() { xdotool search --onlyvisible --name "^Tambrel\$" 2>/dev/null | head -n 1; }
  # Waits up to 60 s for the window to be there (1) or keeps checking for
  # 3 s that it stays away (0).
  expect_window() {
    if [ "$1" = 1 ]; then
      # Polled, not --sync: xdotool ends on an X error when a window it is
      # walking goes away.
      for _ in $(seq 300); do [ -n "$(window)" ] && return 0; sleep 0.2; done
      fail "$2: no window"
    else
      for _ in 1 2 3 4 5 6; do [ -z "$(window)" ] || fail "$2: a window showed"; sleep 0.5; done
    fi
  }
  stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; rm -rf "$XDG_DATA_HOME"; }
  later() { # a second start: it must exit 0 at once
    timeout 30 "$tambrel" "$@" >"$tmp/later.log" 2>&1 || fail "a later start with [$*] exited $?"
  }

  "$tambrel" --background >"$tmp/first.log" 2>&1 & first=$!
  timeout 60 sh -c "until [ -d \"$XDG_DATA_HOME/io.tambrel.Tambrel/tambrel\" ]; do sleep 0.2; done" \
    || fail "--background: the model did not start the core"
  expect_window 0 "--background"
  later --background
  expect_window 0 "a later --background"
  later
  expect_window 1 "a later plain start"
  kill -0 "$first" || fail "the first instance ended"
  stop "$first"

  for arg in --backgrounds x--background; do
    "$tambrel" "$arg" >"$tmp/first.log" 2>&1 & first=$!
    expect_window 1 "$arg"
    stop "$first"
  done

  "$tambrel" --background >"$tmp/a.log" 2>&1 & a=$!
  "$tambrel" --background >"$tmp/b.log" 2>&1 & b=$!
  # The later of the two waits for the first to listen, then hands over.
  alive=2
  for _ in $(seq 60); do
    alive=0
    for p in $a $b; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)); done
    [ "$alive" -gt 1 ] || break
    sleep 0.5
  done
  [ "$alive" = 1 ] || fail "two racing starts left $alive instances"
  for p in $a $b; do kill -0 "$p" 2>/dev/null || wait "$p" || fail "a racing start exited $?"; done
  stop "$a"; stop "$b"
' sh "$tambrel" "$tmp"
