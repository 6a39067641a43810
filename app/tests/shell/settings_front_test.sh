#!/bin/sh
# The real program under Xvfb with openbox, on a vault of its own unlocked
# through a stand-in polkit and a real gnome-keyring, with a stand-in tray
# host (python3-dbusmock's StatusNotifierWatcher): the Settings window comes
# in front of every other window, holding the keyboard, each way it opens.
# New and when already open behind the main window, by the sidebar's gear,
# by Ctrl+, and by the tray menu's entry, which the host sends over D-Bus
# so that no X event of the click reaches the program; and by the tray
# while another program holds the keyboard.
set -u
if [ "${1:-}" = "--inside" ]; then
  shift
  tambrel=$1 tmp=$2
  . "$(dirname "$0")/../program_session.sh"
  /usr/bin/python3 -m dbusmock org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.kde.StatusNotifierWatcher \
    >"$tmp/watcher.log" 2>&1 &
  watcher=$!
  trap 'kill $keyring $polkit $watcher 2>/dev/null' EXIT
  for _ in $(seq 300); do owned org.kde.StatusNotifierWatcher && break; sleep 0.1; done
  /usr/bin/python3 "$(dirname "$0")/tray_host.py" watch "$tmp/items" || { cat "$tmp/watcher.log"; exit 1; }
  timeout 200 xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" --display "$tambrel" "$tmp"
  exit $?
fi
if [ "${1:-}" = "--display" ]; then
  shift
  tambrel=$1 tmp=$2
  . "$(dirname "$0")/../program_display.sh"
  start_program
  # The main window's inside is 1100 x 700; the vault unlocks at start.
  at() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }
  gear() { at 203 681; }
  # A click on the sidebar of the main window, below its rows: the main
  # window comes in front and holds the keyboard.
  main() { at 60 443; }
  tray() { /usr/bin/python3 "$(dirname "$0")/tray_host.py" click "$(head -n 1 "$tmp/items")" "Settings…"; }
  # xdotool's name search may list the main window too: it is not it.
  settings_window() {
    xdotool search --onlyvisible --pid "$pid" --name "^General\$" 2>/dev/null | grep -vx "$window" | head -n 1
  }
  topmost() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr ',' '\n' | tail -n 1 | tr -d ' '; }
  in_front() {
    w=$(settings_window)
    [ -n "$w" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$w" ] && [ "$(printf 0x%x "$w")" = "$(topmost)" ]
  }
  # The window $1 ends up holding the keyboard and in front, within 10 s.
  within() {
    for _ in $(seq 100); do eval "$1" && return 0; sleep 0.1; done
    return 1
  }
  main_in_front() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && [ "$(printf 0x%x "$window")" = "$(topmost)" ]; }
  failed=0
  # $1 names the way; the rest is the way. The unlock at start may still
  # run at the first one: its gear is tried again until a window comes.
  check() {
    name=$1
    shift
    for _ in $(seq 20); do
      "$@"
      within in_front && { echo "$name: in front"; return 0; }
      [ -n "$(settings_window)" ] && break
    done
    echo "FAIL: $name: the Settings window is not in front holding the keyboard"
    echo "  active $(xdotool getactivewindow getwindowname 2>/dev/null), topmost $(topmost)"
    failed=1
  }
  behind() {
    main
    within main_in_front || { echo "FAIL: the main window did not come in front"; failed=1; }
  }
  check "the gear, new" gear
  behind
  check "the gear, open behind" gear
  behind
  check "Ctrl+, open behind" xdotool key ctrl+comma
  behind
  check "the tray, open behind" tray
  xdotool key alt+F4
  within '[ -z "$(settings_window)" ]' || { echo "FAIL: the Settings window did not close"; failed=1; }
  check "the tray, new" tray
  xdotool key alt+F4
  within '[ -z "$(settings_window)" ]' || { echo "FAIL: the Settings window did not close"; failed=1; }
  xmessage -geometry 300x80+900+640 "another program" &
  others=$!
  within 'xdotool search --onlyvisible --name "^xmessage\$" >/dev/null 2>&1' || { echo "FAIL: no xmessage"; failed=1; }
  xdotool mousemove 1000 680 click 1
  within '[ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = xmessage ]' ||
    { echo "FAIL: xmessage did not take the keyboard"; failed=1; }
  check "the tray, another program in front" tray
  qml_warned && failed=1
  exit $failed
fi

tambrel=$1
needs="openbox xdotool xprop xmessage dbus-run-session gnome-keyring-daemon secret-tool"
. "$(dirname "$0")/../program_home.sh"
make_vault
in_session 240 "$tambrel" "$tmp"
