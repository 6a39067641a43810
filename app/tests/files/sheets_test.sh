#!/bin/sh
# The real program under Xvfb with openbox, on a vault of its own unlocked
# through a stand-in polkit (python3-dbusmock) and a real gnome-keyring:
# the New Bucket and Move to the Cloud sheets open at their size, the
# program writes no QML warning, and with no tray host it ends when its
# window closes. Pictures of both sheets go to the folder given second.
set -u
if [ "${1:-}" = "--inside" ]; then
  shift
  tambrel=$1 tmp=$2 shots=$3
  . "$(dirname "$0")/../program_session.sh"
  exec timeout 200 xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" --display "$tambrel" "$tmp" "$shots"
fi
if [ "${1:-}" = "--display" ]; then
  shift
  tambrel=$1 tmp=$2 shots=$3
  . "$(dirname "$0")/../program_display.sh"
  start_program
  size=$(xwininfo -id "$window" | sed -n 's/.*-geometry \([0-9]*x[0-9]*\).*/\1/p')
  grab() {
    ffmpeg -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY+$left,$top" -frames:v 1 "$@"
  }
  click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
  # The sheet is where the page's own colour (242, 242, 247) shows: the
  # rest of the window is dimmed under it. Its box must be a sheet's.
  sheet() {
    grab -f rawvideo -pix_fmt rgb24 "$tmp/frame.rgb"
    [ -n "$shots" ] && grab "$shots/$1.png"
    /usr/bin/python3 - "$tmp/frame.rgb" "$size" "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
width, height = map(int, sys.argv[2].split("x"))
page = bytes((242, 242, 247))
xs, ys = [], []
for y in range(height):
    row = data[y * width * 3:(y + 1) * width * 3]
    at = row.find(page)
    while at != -1:
        if at % 3 == 0:
            xs.append(at // 3)
            ys.append(y)
            last = row.rfind(page)
            if last % 3 == 0:
                xs.append(last // 3)
            break
        at = row.find(page, at + 1)
if not xs:
    sys.exit(f"{sys.argv[3]}: no sheet shows")
w, h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
print(f"{sys.argv[3]}: {w} x {h} at {min(xs)}, {min(ys)}")
if not (400 <= w <= 480 and 300 <= h <= 620):
    sys.exit(f"{sys.argv[3]}: {w} x {h} is not the sheet's size")
PY
  }
  # Each way in is tried again until its sheet shows (the vault unlocks
  # at start, the polkit stand-in allowing and the keyring holding the key).
  shows() {
    name=$1
    shift
    for _ in $(seq 40); do
      "$@"
      sheet "$name" >"$tmp/sheet.log" 2>&1 && { cat "$tmp/sheet.log"; return 0; }
      xdotool key Escape
      sleep 0.3
    done
    cat "$tmp/sheet.log"
    return 1
  }
  # Files' plus, then its New Bucket…
  new_bucket() { click 204 261; sleep 0.3; click 252 285; sleep 0.5; }
  # The bucket, its More menu, Move to the Cloud…
  move_to_cloud() { click 65 288; sleep 0.3; click 967 73; sleep 0.3; click 943 127; sleep 0.5; }
  failed=0
  shows new_bucket new_bucket || failed=1
  xdotool key Escape
  shows move_to_cloud move_to_cloud || failed=1
  xdotool key Escape
  # No tray host here: closing the last window ends the program. Alt+F4
  # is the window manager's, so it goes as a real key press once the
  # window has the focus back from the sheet (a key sent to an unfocused
  # window reaches only the program, which ignores it).
  shown() { xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; }
  for _ in $(seq 5); do
    shown || break
    timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key alt+F4
    for _ in $(seq 100); do
      shown || break
      sleep 0.1
    done
  done
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if shown; then
    echo "the window did not close on alt+F4"
    failed=1
  elif kill -0 "$pid" 2>/dev/null; then
    echo "the program stayed after its last window closed, with no tray host; its threads:"
    command -v gdb >/dev/null && gdb -p "$pid" -batch -ex "thread apply all bt 8" 2>/dev/null | grep -E "^(Thread|#)"
    failed=1
  else
    wait "$pid"
    code=$?
    [ $code -eq 0 ] || { echo "the program ended with $code"; cat "$tmp/out.log"; failed=1; }
  fi
  qml_warned && failed=1
  exit $failed
fi

tambrel=$1
shots=${2:-}
needs="openbox xdotool dbus-run-session gnome-keyring-daemon secret-tool ffmpeg"
. "$(dirname "$0")/../program_home.sh"
[ -n "$shots" ] || shots=$tmp/shots
mkdir -p "$shots"
# A vault with one bucket on this device, and its key.
make_vault '{"method":"create_bucket","params":{"name":"Photos","kind":"local"}}'
grep -q '"name":"Photos"' "$tmp/made.log" || { echo "no bucket was made:"; cat "$tmp/made.log"; exit 1; }
in_session 240 "$tambrel" "$tmp" "$shots"
