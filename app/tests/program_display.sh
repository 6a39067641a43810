# Sourced by the real program's X tests inside their display, with tmp set:
# openbox as the window manager (its pid in wm), and main_window.
openbox >"$tmp/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
# The program's main window once it shows (up to a minute): its id on
# standard output, or a failure.
main_window() {
  for _ in $(seq 300); do
    found=$(xdotool search --onlyvisible --name "^Tambrel\$" 2>/dev/null | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.2
  done
  return 1
}
# Starts the program, its output in $tmp/out.log, and waits for its main
# window, given the keyboard: pid, window, and the window's inside at left,
# top. Program and window manager end with the test, with the programs
# listed in others; the test ends when no window shows.
others=
start_program() {
  # Its leaks at exit are not this test's: a library unloaded by then
  # leaves LeakSanitizer a block from an "<unknown module>".
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$tambrel" >"$tmp/out.log" 2>&1 &
  pid=$!
  trap 'kill "$pid" $others 2>/dev/null; wait "$pid" 2>/dev/null; kill "$wm" 2>/dev/null' EXIT
  window=$(main_window) || { echo "no window named Tambrel; the program wrote:"; cat "$tmp/out.log"; exit 1; }
  xdotool windowactivate --sync "$window" 2>/dev/null
  left=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
  top=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
}
# True, and said, when the program printed a QML warning.
qml_warned() {
  grep -E "is not a type|Component is not ready|Cannot assign|qrc:/" "$tmp/out.log" || return 1
  echo "the program wrote QML warnings"
}
