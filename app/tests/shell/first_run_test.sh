#!/bin/bash
# A first run of the real program, as a newcomer's `bash scripts/run` gives
# it: a fresh HOME, the local trial server, no polkit agent. Sign in with the
# e-mailed code through the form, quit and start again (still signed in),
# set up the vault, save the kit, open the
# quick-search panel, add a login, lock, unlock through the program's own
# password window, quit, start again (the password window comes at start)
# and find the login still there. Once light and once dark (announced by
# the portal as the program starts), with a screenshot of each step in the
# folder given. Any QML warning the program
# prints ("is not a type", "Component is not ready", "Cannot assign") fails
# the run.
#
#   first_run_test.sh TAMBREL LOCALSERVER TBSCRIPT SCREENSHOT_FOLDER
set -u
if [ "${1:-}" != --inside ]; then
  for tool in xvfb-run openbox xdotool xwininfo ffmpeg dbus-run-session gnome-keyring-daemon secret-tool pdftotext pdftoppm zbarimg; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/deps"; exit 1; }
  done
  wrapper=$(ls /usr/lib/*/libpam_wrapper.so 2>/dev/null | head -n 1)
  matrix=$(ls /usr/lib/*/pam_wrapper/pam_matrix.so 2>/dev/null | head -n 1)
  [ -n "$wrapper" ] && [ -n "$matrix" ] || { echo "pam_wrapper is missing: run scripts/deps"; exit 1; }
  /usr/bin/python3 -c 'import dbusmock' 2>/dev/null || { echo "python3-dbusmock is missing: run scripts/deps"; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$4"
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  status=0
  for scheme in light dark; do
    echo "== $scheme"
    timeout 200 xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
      bash "$0" --inside "$1" "$2" "$3" "$4/$scheme" "$tmp/$scheme" "$scheme" "$wrapper" "$matrix" 2>"$tmp/$scheme.err" \
      || status=1
    grep -v "Failed to set fd limit" "$tmp/$scheme.err" >&2
  done
  exit $status
fi

shift
tambrel=$1 localserver=$2 tbscript=$3 shots=$4 tmp=$5 scheme=$6 wrapper=$7 matrix=$8
mkdir -p "$shots" "$tmp"
rm -f "$shots"/*.png
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap finish EXIT
fail() {
  echo "FAIL ($scheme): $*"
  for log in "$tmp"/tambrel*.log "$tmp"/server.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
  done
  exit 1
}
# Polls cond (a command) every 0.1 s for at most $2 seconds (30 unless told).
within() {
  local cond=$1 limit=${2:-30} start=$SECONDS
  until eval "$cond"; do
    ((SECONDS - start >= limit)) && return 1
    sleep 0.1
  done
}

# A fresh newcomer: home, data, runtime, a keyring unlocked by the login.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME"
# No system bus: no polkit, so the program asks for the password itself,
# checked through PAM's service "tambrel" (pam_matrix here).
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no-system-bus"
mkdir "$tmp/pam"
password="right horse battery"
printf '%s:%s:tambrel\n' "$(id -un)" "$password" >"$tmp/pam/passdb"
printf 'auth required %s passdb=%s\n' "$matrix" "$tmp/pam/passdb" >"$tmp/pam/tambrel"
# The leak check stays with the unit tests: the password window's engine
# lives as long as the process, and Qt's teardown at exit leaves its QML
# singletons behind.
pam_env=(PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR="$tmp/pam" PAM_WRAPPER_DISABLE_DEEPBIND=1 UID_WRAPPER_DISABLE_DEEPBIND=1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0" LD_PRELOAD="$wrapper")

openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)
printf 'login password' | gnome-keyring-daemon --unlock --components=secrets --foreground >"$tmp/keyring.log" 2>&1 &
pids+=($!)
# The desktop portal's colour scheme: 1 dark, 2 light.
/usr/bin/python3 -m dbusmock --session org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
  org.freedesktop.portal.Settings >"$tmp/portal.log" 2>&1 &
pids+=($!)
has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
within 'has_name org.freedesktop.secrets && has_name org.freedesktop.portal.Desktop' || fail "no keyring or portal"
within 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || fail "openbox did not start"
# The portal answers $1 from now on and, with a second argument, says so.
portal_scheme() {
  /usr/bin/python3 - "$@" <<'EOP'
import sys, dbus
mock = dbus.Interface(dbus.SessionBus().get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'),
                      'org.freedesktop.DBus.Mock')
value = int(sys.argv[1])
mock.AddMethod('org.freedesktop.portal.Settings', 'Read', 'ss', 'v', 'ret = dbus.UInt32(%d, variant_level=1)' % value)
if len(sys.argv) > 2:
    mock.EmitSignal('org.freedesktop.portal.Settings', 'SettingChanged', 'ssv',
                    ['org.freedesktop.appearance', 'color-scheme', dbus.UInt32(value)])
EOP
}
# Both passes start light; the dark one turns dark as the program starts.
portal_scheme 2 || fail "the portal mock refused its method"

# The local trial server, as scripts/run starts it, on free ports.
"$localserver" --port 0 --dir "$XDG_DATA_HOME/tambrel-localserver" >"$tmp/server.log" 2>&1 &
pids+=($!)
within 'grep -q "the service on" "$tmp/server.log"' 10 || fail "the local server did not start"
export TB_SERVICE_URL=$(sed -n 's/.*the service on \(http[^,]*\),.*/\1/p' "$tmp/server.log")
state="$XDG_DATA_HOME/tambrel-localserver/state.json"

shot=0
# Grabs the screen: raw for comparing, or a PNG named after the step.
grab() { ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$@"; }
raw() { grab -f rawvideo -pix_fmt rgb24 "$1"; }
differs() { [ "$(cmp -l "$1" "$2" 2>/dev/null | wc -l)" -gt 600 ]; }
# Waits until the screen differs from the last step's and holds still (a
# blinking text cursor aside), then keeps a screenshot of it.
step() {
  local name=$1 limit=${2:-30} start=$SECONDS
  while :; do
    raw "$tmp/now.rgb"
    if [ ! -f "$tmp/last.rgb" ] || differs "$tmp/now.rgb" "$tmp/last.rgb"; then
      if [ -f "$tmp/prev.rgb" ] && ! differs "$tmp/now.rgb" "$tmp/prev.rgb"; then break; fi
      mv "$tmp/now.rgb" "$tmp/prev.rgb"
    fi
    ((SECONDS - start >= limit)) && fail "the screen did not change to $name"
    sleep 0.2
  done
  mv "$tmp/now.rgb" "$tmp/last.rgb"
  rm -f "$tmp/prev.rgb"
  shot=$((shot + 1))
  grab "$shots/$(printf %02d "$shot")-$name.png"
}

run=0
start_program() {
  run=$((run + 1))
  env "${pam_env[@]}" "$tambrel" >"$tmp/tambrel$run.log" 2>&1 &
  program=$!
  pids+=($program)
}
# The program's windows on screen named Tambrel: the main window first.
windows() { xdotool search --onlyvisible --pid "$program" --name '^Tambrel$' 2>/dev/null; }
main_window() {
  main=$(windows | head -n 1)
  [ -n "$main" ] || return 1
  read -r ox oy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
}
# The window $1 holds the keyboard, as the X server sees it.
holds_keys() { within '[ "$(xdotool getactivewindow 2>/dev/null)" = "'"$1"'" ]' 10; }
# The main window holds the keyboard.
focus_main() {
  xdotool windowactivate "$main" 2>/dev/null
  holds_keys "$main"
}
# A click at a point of the main window (its inside, 1100 × 700).
click() { xdotool mousemove $((ox + $1)) $((oy + $2)) click 1; }
type_text() { xdotool type --delay 15 "$1"; }
# The password window: a second window named Tambrel, of a real size.
password_window() {
  local w
  for w in $(windows); do
    [ "$w" = "$main" ] && continue
    local size
    size=$(xwininfo -id "$w" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w * h}')
    [ "${size:-0}" -gt 10000 ] && { pw_window=$w; return 0; }
  done
  return 1
}
# The password window asks for the keyboard as it shows; the typing waits
# until it has it (the window manager hands it over in its own time). With
# "activate" it is given the keyboard first, as a click into it would: at a
# start the test's own activation of the main window may come after it.
unlock_in_window() {
  within password_window || fail "no password window came"
  [ "${1:-}" = activate ] && xdotool windowactivate "$pw_window" 2>/dev/null
  holds_keys "$pw_window" || fail "the password window did not take the keyboard"
  step password-window
  type_text "$password"
  xdotool key Return
  within '! password_window' || fail "the password window stayed"
}
no_qml_warnings() {
  if grep -E "is not a type|Component is not ready|Cannot assign|The window could not be shown" "$tmp"/tambrel*.log; then
    fail "the program printed QML warnings"
  fi
}

# ---- the first start: sign in, set up, add a login, lock, unlock ----
# The window's page colour, by one pixel of its inside: dark or not.
page_is_dark() {
  local grey
  grey=$(ffmpeg -loglevel error -f x11grab -video_size 1x1 -i "$DISPLAY+$((ox + 20)),$((oy + 300))" -frames:v 1 \
    -f rawvideo -pix_fmt gray - | od -An -tu1 | tr -d ' ')
  [ -n "$grey" ] && [ "$grey" -lt 100 ]
}
# Something drawn in a part of the main window (x y width height): its
# greys differ, where an empty page is even.
drawn_at() {
  ffmpeg -loglevel error -f x11grab -video_size "$3x$4" -i "$DISPLAY+$((ox + $1)),$((oy + $2))" -frames:v 1 \
    -f rawvideo -pix_fmt gray - | od -An -v -tu1 |
    awk '{for (i = 1; i <= NF; i++) {if (min == "" || $i < min) min = $i; if ($i > max) max = $i}} END {exit !(max - min > 60)}'
}
start_program
within main_window || fail "no main window"
# The welcome page's title, once the core has started.
within 'drawn_at 400 263 300 25' 60 || fail "no welcome page"
# Announced as soon as the window is up: the program follows whether its
# appearance was read before or after.
[ "$scheme" = dark ] && { portal_scheme 1 announce || fail "the portal mock refused the change"; }
step welcome
if [ "$scheme" = dark ]; then page_is_dark || fail "the page is not dark"; else ! page_is_dark || fail "the page is not light"; fi
focus_main || fail "the main window did not take the keyboard"
email="newcomer@example.com"
xdotool key Tab
type_text "$email"
xdotool key Return
within 'grep -q "sign-in code for $email" "$tmp/server.log"' || fail "no sign-in code was printed"
code=$(sed -n "s/.*sign-in code for $email: \([0-9]*\).*/\1/p" "$tmp/server.log" | tail -n 1)
step code
type_text "$code"
within 'grep -q "\"tok-" "$state" 2>/dev/null' || fail "the code did not sign in"
step set-up
# A restart before the vault is made keeps the sign-in: the set-up page
# comes back, and what it sets up is the account's vault.
focus_main || fail "the main window did not take the keyboard"
xdotool key ctrl+q
within '! kill -0 "$program" 2>/dev/null' || fail "Quit did not end the program before the set-up"
wait "$program" || fail "the program ended with status $? before the set-up"
rm -f "$tmp/last.rgb"
start_program
within main_window || fail "no main window after the restart before the set-up"
step set-up-after-restart 60
click 550 420  # Set Up Tambrel
within 'grep -q "\"recovery\"" "$state"' || fail "no vault was set up (no recovery key wrap at the server)"
step emergency-kit
# Save Emergency Kit: the file dialog, drawn in the window, proposes the
# kit's name in the home folder (this HOME has no Downloads); its Save
# button saves there.
click 550 473
within 'drawn_at 260 480 400 25' || fail "no file dialog came for the kit"
step kit-dialog
click 706 527  # Save
kit="$HOME/Tambrel Emergency Kit.pdf"
within '[ -s "$kit" ]' || fail "no kit was saved in the home folder"
pdftotext "$kit" - | grep -q "Account: $email" || fail "the kit does not name $email"
# The code as printed and as its QR code reads, the same and complete.
printed=$(pdftotext "$kit" - | sed -n '/^Recovery Code$/,/^Scan Instead/p' | grep -oE '\b[0-9A-Z]{4,6}\b' | paste -sd-)
pdftoppm -png -r 150 -singlefile "$kit" "$tmp/kit"
scanned=$(zbarimg --raw -q "$tmp/kit.png" 2>/dev/null)
[ -n "$printed" ] && [ "$printed" = "$scanned" ] || fail "the kit's code reads \"$printed\", its QR code \"$scanned\""
checked=$(printf '{"method":"recovery_code_check","params":{"recovery_code":"%s"}}\n' "$printed" |
  "$tbscript" --dir "$tmp/check")
case $checked in *'"complete":true'*) ;; *) fail "the kit's code is not whole: $checked" ;; esac
step vault
# The quick-search panel: another window of the program, of a real size.
panel() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$program" --class "." 2>/dev/null); do
    [ "$w" = "$main" ] && continue
    [ "$(xwininfo -id "$w" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w * h}')" -gt 10000 ] && { panel_window=$w; return 0; }
  done
  return 1
}
xdotool key ctrl+k
within panel || fail "no quick-search panel"
# Shown is not yet holding the keyboard, and Escape goes where it is.
holds_keys "$panel_window" || fail "the quick-search panel did not take the keyboard"
step quick-search
xdotool key Escape
step vault-again
click 390 469  # New Item
step new-item
click 810 187  # Login
step new-login
type_text "Forge"
click 810 236
type_text "$email"
click 790 298
type_text "correct-horse-7"
step login-typed
click 1037 80  # Save
step login-saved
click 43 680  # Lock
step locked
click 550 422  # Unlock with your password
unlock_in_window
step unlocked
# The focus goes back to the main window as the password window closes,
# in the window manager's own time.
focus_main || fail "the main window did not take the keyboard back"
xdotool key ctrl+q
within '! kill -0 "$program" 2>/dev/null' || fail "Quit did not end the program"
wait "$program" || fail "the program ended with status $?"

# ---- the second start: the password window at start, the login there ----
rm -f "$tmp/last.rgb"
start_program
within main_window || fail "no main window at the second start"
focus_main
unlock_in_window activate
step unlocked-after-restart
focus_main || fail "the main window did not take the keyboard back"
xdotool key ctrl+q
within '! kill -0 "$program" 2>/dev/null' || fail "Quit did not end the program"
wait "$program" || fail "the program ended with status $?"
no_qml_warnings

key=$(secret-tool lookup user tambrel.vault_key | base64 -d)
[ -n "$key" ] || fail "no vault key in the keyring"
items=$(printf '{"method":"unlock","params":{"vault_key":"%s"}}\n{"method":"secrets_items","params":{}}\n' "$key" |
  "$tbscript" --dir "$XDG_DATA_HOME/io.tambrel.Tambrel/tambrel" | tail -n 1)
case $items in
*'"name":"Forge"'*'"username":"'"$email"'"'*) ;;
*) fail "the login is not in the vault after the restart: $items" ;;
esac
echo "first run ($scheme): passed, screenshots in $shots"
