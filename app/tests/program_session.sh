# Sourced by the real program's X tests on their private session bus, with
# tmp set: a gnome-keyring whose login keyring the test password unlocks,
# python3-dbusmock's polkitd on the same bus as the system bus, and the
# device key in $tmp/key stored as the program keeps it. Ends the test when
# one of them is missing; both stop when the test ends.
export DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
printf "test password" | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
keyring=$!
/usr/bin/python3 -m dbusmock --system --template polkitd >"$tmp/polkit.log" 2>&1 &
polkit=$!
trap 'kill $keyring $polkit 2>/dev/null' EXIT
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
for _ in $(seq 300); do owned org.freedesktop.secrets && owned org.freedesktop.PolicyKit1 && break; sleep 0.1; done
owned org.freedesktop.PolicyKit1 || { echo "python3-dbusmock's polkitd did not start"; cat "$tmp/polkit.log"; exit 1; }
# The polkit stand-in allows the program's presence check: "" refuses it.
allow_presence() {
  dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
    org.freedesktop.DBus.Mock.SetAllowed "array:string:$1" >/dev/null
}
allow_presence io.tambrel.confirm || exit 1
# The device key as the program keeps it (qtkeychain's items: base64).
service=tambrel_secure_storage_service
printf '%s' "$(printf '%s' "$(cat "$tmp/key")" | base64 -w0)" |
  secret-tool store --label=key user tambrel.vault_key server $service type base64 || exit 1
printf '%s' "MQ==" | secret-tool store --label=marker user tambrel.vault_key.present server $service type base64 || exit 1
