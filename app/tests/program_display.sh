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
