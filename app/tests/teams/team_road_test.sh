#!/bin/sh
# The real program under Xvfb with openbox against the local trial server,
# signed in and on a vault of its own unlocked through a stand-in polkit
# and a real gnome-keyring; a second account on a data folder of its own,
# driven through tbscript. In the window: a new team workspace and its
# first vault, the Members tab, an invitation sent from it; the second
# account accepts, the owner confirms its safety number in the window's
# dialog, the member confirms the owner's; a login the owner saves in the
# team's vault is in the member's list after a sync, and the member's in
# the owner's window after the window's sync. Light and dark (the
# portal's colour scheme), a screenshot of each step in the folder given.
#
#   team_road_test.sh TAMBREL LOCALSERVER SCREENSHOT_FOLDER
set -u
if [ "${1:-}" = "--inside" ]; then
  shift
  tambrel=$1 tmp=$2 shots=$3 scheme=$4
  . "$(dirname "$0")/../program_session.sh"
  # The desktop portal's colour scheme: 1 dark, 2 light.
  /usr/bin/python3 -m dbusmock --session org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.portal.Settings >"$tmp/portal.log" 2>&1 &
  portal=$!
  trap 'kill $keyring $polkit $portal 2>/dev/null' EXIT
  for _ in $(seq 300); do owned org.freedesktop.portal.Desktop && break; sleep 0.1; done
  value=2
  [ "$scheme" = dark ] && value=1
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Mock.AddMethod string:org.freedesktop.portal.Settings string:Read string:ss string:v \
    "string:ret = dbus.UInt32($value, variant_level=1)" >/dev/null || { echo "the portal mock refused its method"; exit 1; }
  timeout 240 xvfb-run -a -s "-screen 0 1280x800x24" sh "$0" --display "$tambrel" "$tmp" "$shots" "$scheme"
  exit $?
fi
if [ "${1:-}" = "--display" ]; then
  shift
  tambrel=$1 tmp=$2 shots=$3 scheme=$4
  tbscript=$(dirname "$tambrel")/tbscript
  . "$(dirname "$0")/../program_display.sh"
  start_program
  fail() {
    echo "FAIL ($scheme): $*"
    grab "$shots/failed.png"
    echo "--- the program wrote:"
    tail -n 30 "$tmp/out.log"
    exit 1
  }
  within() {
    for _ in $(seq "${2:-100}"); do eval "$1" && return 0; sleep 0.1; done
    return 1
  }
  # Grabs the screen: raw for comparing, or a PNG named after the step.
  grab() { ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$@"; }
  raw() { grab -f rawvideo -pix_fmt rgb24 "$1"; }
  differs() { [ "$(cmp -l "$1" "$2" 2>/dev/null | wc -l)" -gt 600 ]; }
  # Waits until the screen differs from the last step's and holds still,
  # then keeps a screenshot of it.
  shot=0
  step() {
    name=$1
    for _ in $(seq 150); do
      raw "$tmp/now.rgb"
      if [ ! -f "$tmp/last.rgb" ] || differs "$tmp/now.rgb" "$tmp/last.rgb"; then
        if [ -f "$tmp/prev.rgb" ] && ! differs "$tmp/now.rgb" "$tmp/prev.rgb"; then break; fi
        mv "$tmp/now.rgb" "$tmp/prev.rgb"
      fi
      sleep 0.2
    done
    [ -f "$tmp/prev.rgb" ] || fail "the screen did not change to $name"
    mv "$tmp/now.rgb" "$tmp/last.rgb"
    rm -f "$tmp/prev.rgb"
    shot=$((shot + 1))
    grab "$shots/$(printf %02d "$shot")-$name.png"
  }
  # Something drawn in a part of the screen (x y width height): its greys
  # differ, where an empty part is even.
  drawn() {
    ffmpeg -loglevel error -f x11grab -video_size "$3x$4" -i "$DISPLAY+$1,$2" -frames:v 1 \
      -f rawvideo -pix_fmt gray - | od -An -v -tu1 |
      awk '{for (i = 1; i <= NF; i++) {if (min == "" || $i < min) min = $i; if ($i > max) max = $i}} END {exit !(max - min > 60)}'
  }
  # The page's colour by one pixel of the main window's list: dark or not.
  page_is_dark() {
    grey=$(ffmpeg -loglevel error -f x11grab -video_size 1x1 -i "$DISPLAY+$((left + 480)),$((top + 300))" -frames:v 1 \
      -f rawvideo -pix_fmt gray - | od -An -tu1 | tr -d ' ')
    [ -n "$grey" ] && [ "$grey" -lt 100 ]
  }
  # A click at a point of the main window's inside (1100 x 700), or of the
  # Settings window's showing tab $3 (540 wide, its height following it).
  at() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }
  # The Settings window showing the tab named $1 (Members unless told).
  # Closes the Settings window showing tab $1 as a person would, with the
  # keyboard on it. Under load openbox has been seen gone from the display
  # once; a close then has no window manager to act on, so it comes back.
  close_settings() {
    if ! kill -0 "$wm" 2>/dev/null; then
      echo "openbox had ended (see $tmp/openbox.log); started again"
      openbox >>"$tmp/openbox.log" 2>&1 &
      wm=$!
      sleep 1
    fi
    sw=$(settings_window "$1")
    [ -n "$sw" ] && xdotool windowactivate --sync "$sw" 2>/dev/null
    xdotool key alt+F4
  }
  settings_window() {
    xdotool search --onlyvisible --pid "$pid" --name "^${1:-Members}\$" 2>/dev/null | grep -vx "$window" | head -n 1
  }
  # Where the Settings window showing tab $1 (Members unless told) is.
  settings_place() {
    sw=$(settings_window "${1:-Members}")
    [ -n "$sw" ] || fail "no ${1:-Members} window"
    sx=$(xwininfo -id "$sw" | sed -n 's/.*Absolute upper-left X: *//p')
    sy=$(xwininfo -id "$sw" | sed -n 's/.*Absolute upper-left Y: *//p')
  }
  settings_at() {
    settings_place "${3:-Members}"
    xdotool mousemove $((sx + $1)) $((sy + $2)) click 1
  }
  # The second account's requests, a line each, after its unlock; its
  # replies, the unlock's left out.
  bo() {
    printf '%s\n' "{\"method\":\"unlock\",\"params\":{\"vault_key\":\"$(cat "$tmp/bo.key")\"}}" "$@" |
      "$tbscript" --dir "$tmp/bo" 2>>"$tmp/bo.log" | tail -n +2
  }
  field() { sed -n "s/.*\"$1\":\"\\([^\"]*\\)\".*/\\1/p" | head -n 1; }

  within 'drawn $((left + 350)) $((top + 360)) 200 60' 300 || fail "the vault did not open in the window"
  step vault
  if [ "$scheme" = dark ]; then page_is_dark || fail "the page is not dark"; else ! page_is_dark || fail "the page is not light"; fi

  # ---- a team workspace, from the switcher's "New Workspace…" ----
  at 110 81
  step switcher
  at 110 184
  step new-workspace
  xdotool type --delay 15 "Acme"
  at 496 389  # Team
  step team-named
  at 705 163  # Create
  step team-made
  # Its first vault, in the sidebar where the personal one was.
  drawn $((left + 40)) $((top + 240)) 120 20 || fail "no vault shows in the team's sidebar"

  # ---- its Members tab, from the switcher's "Manage Members" ----
  at 110 81
  step switcher-team
  at 110 256
  within '[ -n "$(settings_window)" ]' || fail "Manage Members opened no Members window"
  step members
  # The team's first vault at the foot of the tab.
  settings_place
  drawn $((sx + 30)) $((sy + 478)) 200 20 || fail "no vault shows in the Members tab"
  # The invitation, typed into the tab's Email field and sent.
  settings_at 385 299
  xdotool type --delay 15 "bo@example.com"
  step invite-typed
  settings_at 437 381  # Send Invitation
  step invited
  listed=$(bo '{"method":"team_list","params":{}}')
  invite=$(printf '%s' "$listed" | field invite_id)
  [ -n "$invite" ] || fail "the invitation did not reach the second account: $listed"
  case $listed in *'"team_name":"Acme"'*) ;; *) fail "the invitation does not name Acme: $listed" ;; esac

  # ---- accepted on the other side; its number confirmed in the window ----
  accepted=$(bo "{\"method\":\"team_accept\",\"params\":{\"invite_id\":\"$invite\"}}" '{"method":"identity","params":{}}')
  case $accepted in *'"safety_number"'*) ;; *) fail "the second account could not accept: $accepted" ;; esac
  # The tab reads the team again when shown again: General, then Members.
  settings_at 80 30
  within '[ -n "$(settings_window General)" ]' || fail "the General tab did not open"
  step general
  settings_at 212 30 General
  within '[ -n "$(settings_window)" ]' || fail "the Members tab did not open again"
  step waiting
  settings_at 463 302  # Confirm…
  step confirm-dialog
  settings_at 187 322  # the dialog's Confirm
  step confirmed
  synced=$(bo '{"method":"secrets_sync","params":{}}' '{"method":"team_list","params":{}}')
  case $synced in *'"confirmed":false'*'"owner_safety_number"'*) ;; *) fail "the member is not in the team: $synced" ;; esac

  # ---- the member confirms the owner's number, as the owner's core has it ----
  team=$(printf '%s' "$synced" | sed -n 's/.*"teams":\[{"confirmed":false,"id":"\([^"]*\)".*/\1/p')
  lists=$(printf '%s' "$synced" | field owner_safety_number)
  [ "$lists" = "$(cat "$tmp/ana.number")" ] || fail "the member's core lists the owner's number as \"$lists\", not $(cat "$tmp/ana.number")"
  # A number one digit off is refused and leaves the owner unconfirmed.
  last=${lists#"${lists%?}"}
  off=${lists%?}$(((last + 1) % 10))
  refused=$(bo "{\"method\":\"team_confirm_owner\",\"params\":{\"team\":\"$team\",\"safety_number\":\"$off\"}}" \
    '{"method":"team_list","params":{}}')
  case $refused in *'"error":"safety number does not match"'*'"confirmed":false'*) ;; *) fail "a wrong owner's number was taken: $refused" ;; esac
  owner=$(bo "{\"method\":\"team_confirm_owner\",\"params\":{\"team\":\"$team\",\"safety_number\":\"$lists\"}}" \
    '{"method":"team_list","params":{}}')
  case $owner in '{"ok"'*'"confirmed":true'*) ;; *) fail "the owner's number was not confirmed: $owner" ;; esac

  # ---- a login the owner saves in the team's vault, in the member's list ----
  close_settings Members
  within '[ -z "$(settings_window)" ]' || fail "the Members window did not close"
  xdotool windowactivate --sync "$window" 2>/dev/null
  step team-vault
  at 390 469  # New Item
  step new-item
  at 810 187  # Login
  step new-login
  xdotool type --delay 15 "Forge"
  at 810 236
  xdotool type --delay 15 "ana@example.com"
  at 790 298
  xdotool type --delay 15 "correct-horse-7"
  step login-typed
  at 1037 80  # Save
  step login-saved
  # The list's first row.
  drawn $((left + 250)) $((top + 150)) 280 40 || fail "the login saved is not in the window's list"
  seen=
  for _ in $(seq 30); do
    seen=$(bo '{"method":"secrets_sync","params":{}}' '{"method":"secrets_items","params":{}}' | tail -n 1)
    case $seen in *'"name":"Forge"'*) break ;; esac
    sleep 1
  done
  case $seen in
  *'"name":"Forge"'*'"username":"ana@example.com"'* | *'"username":"ana@example.com"'*'"name":"Forge"'*) ;;
  *) fail "the owner's login is not in the member's list: $seen" ;;
  esac

  # ---- the member's login, in the owner's window after a sync ----
  wrote=$(bo '{"method":"secrets_set","params":{"vault":"Shared","name":"Fjord","kind":"login","username":"bo@example.com","value":"staple-lamp-9"}}' \
    '{"method":"secrets_sync","params":{}}')
  case $wrote in '{"ok"'*) ;; *) fail "the member could not write in the team's vault: $wrote" ;; esac
  # The list's second row, under the owner's login (the same letter).
  second_row() { drawn $((left + 250)) $((top + 205)) 280 35; }
  second_row && fail "a second row shows before the sync"
  # The sidebar's sync button opens the Account tab; its Sync Now syncs.
  at 170 681
  within '[ -n "$(settings_window Account)" ]' || fail "the sync button opened no Account tab"
  step account
  settings_at 75 222 Account  # Sync Now
  step synced
  close_settings Account
  within '[ -z "$(settings_window Account)" ]' || fail "the Account window did not close"
  within second_row 300 || fail "the member's login did not show in the owner's window after a sync"
  step member-login
  qml_warned && exit 1
  echo "the team road ($scheme): passed, screenshots in $shots"
  exit 0
fi
if [ "${1:-}" = "--pass" ]; then
  shift
  tambrel=$1 localserver=$2 shots=$3 scheme=$4
  needs="openbox xdotool xwininfo dbus-run-session gnome-keyring-daemon secret-tool ffmpeg"
  . "$(dirname "$0")/../program_home.sh"
  mkdir -p "$shots"
  rm -f "$shots"/*.png
  "$localserver" --port 0 --dir "$tmp/server" >"$tmp/server.log" 2>&1 &
  server=$!
  trap 'kill $server 2>/dev/null; rm -rf "$tmp"' EXIT
  for _ in $(seq 100); do grep -q "the service on" "$tmp/server.log" && break; sleep 0.1; done
  TB_SERVICE_URL=$(sed -n 's/.*the service on \(http[^,]*\),.*/\1/p' "$tmp/server.log")
  [ -n "$TB_SERVICE_URL" ] || { echo "the local server did not start:"; cat "$tmp/server.log"; exit 1; }
  export TB_SERVICE_URL
  login() { echo "{\"method\":\"login_dev\",\"params\":{\"server\":\"$TB_SERVICE_URL\",\"email\":\"$1\",\"device_name\":\"desk\"}}"; }
  # The owner, signed in; their number as their own core gives it.
  make_vault "$(login ana@example.com)" '{"method":"identity","params":{}}'
  tail -n 1 "$tmp/made.log" | sed -n 's/.*"safety_number":"\([^"]*\)".*/\1/p' >"$tmp/ana.number"
  [ -s "$tmp/ana.number" ] || { echo "no safety number for the owner:"; cat "$tmp/made.log"; exit 1; }
  # The second account, on a data folder of its own.
  head -c 32 /dev/urandom | base64 -w0 | tr '+/' '-_' | tr -d '=' >"$tmp/bo.key"
  made=$(printf '%s\n' "{\"method\":\"create_vault\",\"params\":{\"vault_key\":\"$(cat "$tmp/bo.key")\"}}" \
    "$(login bo@example.com)" | "$tbscript" --dir "$tmp/bo" 2>&1)
  case $made in *'"user_id":"u-bo@example.com"'*) ;; *) echo "the second account was not made: $made"; exit 1 ;; esac
  in_session 280 "$tambrel" "$tmp" "$shots" "$scheme"
fi

status=0
for scheme in light dark; do
  echo "== $scheme"
  sh "$0" --pass "$1" "$2" "$3/$scheme" "$scheme" || status=1
done
exit $status
