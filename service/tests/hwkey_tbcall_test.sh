#!/bin/sh
# The hardware-key commands through tbcall when no host registered a
# chip: both still answer, from the key file alone.
set -u
tbcall=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

expect() {  # expect STATUS OUTPUT METHOD [PARAMS]
  want_status=$1 want_out=$2
  shift 2
  out=$("$tbcall" --dir "$dir" "$@" 2>/dev/null)
  status=$?
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ]; then
    echo "tbcall $*: status $status, output '$out'; expected $want_status, '$want_out'"
    fail=1
  fi
}

expect 0 '{"ok":{"available":false,"backend":null,"keys":0,"presence":false}}' hwkey_status
expect 0 '{"ok":[]}' hwkey_list
cat > "$dir/hardware-ssh-keys.json" <<JSON
{
  "version": 3,
  "keys": [
    {"id": "000102030405060708090a0b", "name": "work", "backend": "tpm", "presence": true, "handle": "AQI",
     "public": "ecdsa-sha2-nistp256 AAAA work", "fingerprint": "SHA256:x", "created_at": "2025-03-01T10:00:00Z"},
    {"id": "0c0d0e0f1011121314151617", "name": "home", "backend": "tpm", "presence": false, "handle": "AwQ",
     "public": "ecdsa-sha2-nistp256 AAAA home", "fingerprint": "SHA256:y", "created_at": "2025-03-01T10:00:00Z"}
  ]
}
JSON
expect 0 '{"ok":{"available":false,"backend":null,"keys":2,"presence":false}}' hwkey_status
expect 0 '{"ok":[{"algorithm":"ecdsa-sha2-nistp256","backend":"tpm","created_at":"2025-03-01T10:00:00Z","fingerprint":"SHA256:x","hardware":true,"id":"000102030405060708090a0b","label":"work","name":"work","presence":true,"public":"ecdsa-sha2-nistp256 AAAA work"},{"algorithm":"ecdsa-sha2-nistp256","backend":"tpm","created_at":"2025-03-01T10:00:00Z","fingerprint":"SHA256:y","hardware":true,"id":"0c0d0e0f1011121314151617","label":"home","name":"home","presence":false,"public":"ecdsa-sha2-nistp256 AAAA home"}]}' hwkey_list
expect 1 '{"code":"error","error":"this computer'"'"'s security chip isn'"'"'t reachable"}' hwkey_test '{"id":"0c0d0e0f1011121314151617"}'
exit $fail
