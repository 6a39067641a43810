#!/bin/sh
# The hardware-key commands through tbcall when no host registered a
# chip: both still answer, from the key file alone.
set -u
. "$(dirname "$0")/tbcall_expect.sh"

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
