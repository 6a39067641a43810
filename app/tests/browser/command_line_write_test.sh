#!/bin/sh
# The real program under Xvfb with openbox, on a vault of its own unlocked
# through a stand-in polkit and a real gnome-keyring: a login written
# through the command-line socket while the window shows the vault asks
# first, and once allowed it is in the window's list; a write denied in
# the dialog is not. The client is a program named "tambrel" (a copy of
# python3 running a small client), which the setting "Also answer other
# tambrel commands" lets in. Pictures go to the folder given second.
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
  within() {
    for _ in $(seq "${2:-100}"); do eval "$1" && return 0; sleep 0.1; done
    return 1
  }
  grab() { ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$shots/$1.png"; }
  # Something drawn in a part of the main window's inside (x y width
  # height): its greys differ, where an empty list is even.
  drawn_at() {
    ffmpeg -loglevel error -f x11grab -video_size "$3x$4" -i "$DISPLAY+$((left + $1)),$((top + $2))" -frames:v 1 \
      -f rawvideo -pix_fmt gray - | od -An -v -tu1 |
      awk '{for (i = 1; i <= NF; i++) {if (min == "" || $i < min) min = $i; if ($i > max) max = $i}} END {exit !(max - min > 60)}'
  }
  # The list's first and second rows, and the dialog of the program's own
  # that asks (a second window of its named Tambrel).
  first_row() { drawn_at 250 150 280 40; }
  second_row() { drawn_at 250 200 280 40; }
  dialog() { xdotool search --onlyvisible --pid "$pid" --name "^Tambrel\$" 2>/dev/null | grep -vx "$window" | head -n 1; }
  sock=$XDG_DATA_HOME/io.tambrel.Tambrel/tambrel/run/cli.sock
  within '[ -S "$sock" ]' 300 || { echo "no command-line socket"; cat "$tmp/out.log"; exit 1; }
  cp "$(readlink -f /usr/bin/python3)" "$tmp/tambrel"
  client() { "$tmp/tambrel" "$(dirname "$0")/cli_client.py" "$sock" "$1"; }
  # The vault is open once the socket answers so.
  within 'client "{\"id\":1,\"type\":\"hello\"}" | grep -q "\"locked\":false"' 300 ||
    { echo "the vault did not unlock"; client '{"id":1,"type":"hello"}'; exit 1; }
  failed=0
  sleep 1
  first_row && { echo "FAIL: the list is not empty at start"; failed=1; }
  grab empty
  write() {
    client "{\"id\":$1,\"type\":\"set\",\"vault\":\"Personal\",\"name\":\"$2\",\"kind\":\"login\",\"value\":\"correct-horse-7\"}" \
      >"$tmp/write$1.log" 2>&1 &
    writer=$!
    within '[ -n "$(dialog)" ]' 100 || { echo "FAIL: no dialog asked about $2"; failed=1; }
  }
  # Allowed: Return is the dialog's Allow Once.
  write 2 forge
  grab asked
  xdotool windowactivate --sync "$(dialog)" 2>/dev/null
  xdotool key Return
  wait "$writer"
  grep -q '"ok":{"scope":"Personal"}' "$tmp/write2.log" || { echo "FAIL: the write was not allowed:"; cat "$tmp/write2.log"; failed=1; }
  within first_row 100 || { echo "FAIL: the login written is not in the window's list"; failed=1; }
  grab written
  # Denied: the dialog's Deny, left of Allow Once at its bottom right;
  # the list keeps one row.
  write 3 mill
  deny() {
    asking=$(dialog)
    [ -n "$asking" ] || return 0
    xdotool windowactivate --sync "$asking" 2>/dev/null
    width=$(xwininfo -id "$asking" | sed -n 's/.*Width: *//p')
    height=$(xwininfo -id "$asking" | sed -n 's/.*Height: *//p')
    xdotool mousemove --window "$asking" $((width - 174)) $((height - 36)) click 1
  }
  # On a loaded machine a click can come before the dialog is laid out
  # and miss; the request would then wait out its two minutes. Click again
  # while the dialog still asks.
  deny
  for _ in $(seq 20); do
    kill -0 "$writer" 2>/dev/null || break
    sleep 2
    deny
  done
  wait "$writer"
  grep -q '"code":"denied"' "$tmp/write3.log" || { echo "FAIL: the write was not denied:"; cat "$tmp/write3.log"; failed=1; }
  sleep 1
  second_row && { echo "FAIL: the denied login shows in the list"; failed=1; }
  grab denied
  qml_warned && failed=1
  exit $failed
fi

tambrel=$1
shots=${2:-}
needs="openbox xdotool dbus-run-session gnome-keyring-daemon secret-tool ffmpeg"
. "$(dirname "$0")/../program_home.sh"
[ -n "$shots" ] || shots=$tmp/shots
mkdir -p "$shots"
# Other programs named tambrel are answered.
printf '{"commandLineAllowOther": true}\n' >"$XDG_CONFIG_HOME/io.tambrel.Tambrel/settings.json"
make_vault
in_session 240 "$tambrel" "$tmp" "$shots"
