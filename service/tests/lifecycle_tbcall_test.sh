#!/bin/sh
# The vault life cycle through tbcall, one process per command: what a
# second process sees of the vault the first one made.
set -u
. "$(dirname "$0")/tbcall_expect.sh"
# Two different 32-byte keys and a 16-byte one, as unpadded base64url.
key=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8
other=Hx4dHBsaGRgXFhUUExIREA8ODQwLCgkIBwYFBAMCAQA
short=AAECAwQFBgcICQoLDA0ODw

expect_prefix() {  # expect_prefix STATUS PREFIX METHOD [PARAMS]
  want_status=$1 want_prefix=$2
  shift 2
  out=$("$tbcall" --dir "$dir" "$@" 2>/dev/null)
  status=$?
  case "$out" in
    "$want_prefix"*) [ "$status" = "$want_status" ] && return ;;
  esac
  echo "tbcall $*: status $status, output '$out'; expected $want_status, '$want_prefix...'"
  fail=1
}

expect 0 '{"ok":{"has_vault":false,"unlocked":false}}' status
expect_prefix 1 '{"code":"error","error":"no vault: ' unlock "{\"vault_key\":\"$key\"}"
expect 0 '{"ok":{"recovery_code":null}}' create_vault "{\"vault_key\":\"$key\",\"device_name\":\"desk\"}"
expect 1 '{"code":"error","error":"a vault already exists"}' create_vault "{\"vault_key\":\"$key\"}"
expect 0 '{"ok":{"has_vault":true,"unlocked":false}}' status
expect 0 '{"ok":null}' lock
expect_prefix 1 '{"code":"error","error":"wrong key: ' unlock "{\"vault_key\":\"$other\"}"
expect 1 '{"code":"error","error":"bad key"}' unlock "{\"vault_key\":\"$short\"}"
expect 1 '{"code":"error","error":"vault_key"}' unlock
expect 0 '{"ok":null}' unlock "{\"vault_key\":\"$key\"}"
expect 1 '{"code":"locked","error":"locked"}' identity
expect 0 '{"ok":null}' reset
expect 0 '{"ok":{"has_vault":false,"unlocked":false}}' status
[ -e "$dir/vault.bin" ] && { echo "reset left vault.bin"; fail=1; }
exit $fail
