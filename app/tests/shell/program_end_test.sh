#!/bin/sh
# How the real program ends, under Xvfb with openbox (no tray host), on a
# vault of its own with a real gnome-keyring and a stand-in polkit
# (python3-dbusmock): closing its last window, SIGTERM and SIGINT each end
# it with status 0 and take its socket files out of run/; and with the
# presence check refused, an SSH agent request that asked for the unlock is
# answered as soon as the unlock fails, not when its wait runs out.
set -u
if [ "${1:-}" = "--inside" ]; then
  shift
  tambrel=$1 tmp=$2
  . "$(dirname "$0")/../program_session.sh"
  exec timeout 250 xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" --display "$tambrel" "$tmp"
fi
if [ "${1:-}" = "--display" ]; then
  shift
  tambrel=$1 tmp=$2
  run=$XDG_DATA_HOME/io.tambrel.Tambrel/tambrel/run
  . "$(dirname "$0")/../program_display.sh"
  trap 'kill $wm 2>/dev/null' EXIT
  allow() {
    dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
      org.freedesktop.DBus.Mock.SetAllowed "array:string:$1" >/dev/null
  }
  pid=
  # Starts the program and waits for its window and its three sockets.
  start() {
    # What an earlier round left is reported there; the sockets waited for
    # below are this start's.
    rm -f "$run"/*.sock
    # Its leaks at exit are not this test's: a library unloaded by then
    # leaves LeakSanitizer a block from an "<unknown module>".
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$tambrel" >"$tmp/out.log" 2>&1 &
    pid=$!
    window=$(main_window) || { echo "no window named Tambrel; the program wrote:"; cat "$tmp/out.log"; return 1; }
    for _ in $(seq 300); do
      [ -S "$run/bridge.sock" ] && [ -S "$run/cli.sock" ] && [ -S "$run/ssh-agent.sock" ] && return 0
      sleep 0.1
    done
    echo "the program's sockets did not all appear:"
    ls -l "$run"
    return 1
  }
  # Waits for the program to end; its status, or 255 when it stayed.
  ended() {
    for _ in $(seq 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return 255
    fi
    wait "$pid"
  }
  # $1 names the way; the program must be gone with status 0 and no socket
  # file left.
  check_end() {
    ended
    code=$?
    left=$(find "$run" -type s 2>/dev/null)
    if [ $code -eq 255 ]; then
      echo "$1: the program did not end"
      return 1
    elif [ $code -ne 0 ]; then
      echo "$1: the program ended with $code; it wrote:"
      cat "$tmp/out.log"
      return 1
    elif [ -n "$left" ]; then
      echo "$1: the program left its sockets: $left"
      return 1
    fi
    echo "$1: ended cleanly"
  }
  close_window() {
    # Alt+F4 is the window manager's: a real key press on the focused
    # window.
    for _ in $(seq 5); do
      xwininfo -id "$window" 2>/dev/null | grep -q IsViewable || return 0
      timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
      xdotool key alt+F4
      for _ in $(seq 100); do
        xwininfo -id "$window" 2>/dev/null | grep -q IsViewable || return 0
        sleep 0.1
      done
    done
  }
  failed=0
  allow io.tambrel.confirm || exit 1
  for way in close TERM INT; do
    start || { failed=1; kill -KILL "$pid" 2>/dev/null; continue; }
    case $way in
      close) close_window ;;
      *) kill -s "$way" "$pid" ;;
    esac
    check_end "$way" || failed=1
  done

  # Refused: the unlock at start fails, so the vault stays locked, and the
  # one an agent request asks for fails too.
  allow "" || exit 1
  if start; then
    SSH_AUTH_SOCK="$run/ssh-agent.sock" timeout 40 ssh-add -l >"$tmp/ssh.log" 2>&1
    code=$?
    if [ $code -eq 124 ]; then
      echo "the agent request was still waiting 40 s after its unlock was refused"
      failed=1
    elif grep -q "communication with agent failed\|Could not open\|Error connecting" "$tmp/ssh.log"; then
      echo "the agent did not answer:"
      cat "$tmp/ssh.log"
      failed=1
    else
      echo "the agent answered after the refused unlock: $(cat "$tmp/ssh.log")"
    fi
    grep -q CheckAuthorization "$tmp/polkit.log" || { echo "polkit was never asked"; failed=1; }
    kill -s TERM "$pid"
    check_end "TERM while locked" || failed=1
  else
    failed=1
  fi
  qml_warned && failed=1
  exit $failed
fi

tambrel=$1
needs="openbox xdotool dbus-run-session gnome-keyring-daemon secret-tool ssh-add"
. "$(dirname "$0")/../program_home.sh"
unset SSH_AUTH_SOCK
# The SSH agent is off unless asked for.
printf '{"sshAgent": true}\n' >"$XDG_CONFIG_HOME/io.tambrel.Tambrel/settings.json"
make_vault
in_session 300 "$tambrel" "$tmp"
