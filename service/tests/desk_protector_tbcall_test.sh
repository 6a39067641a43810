#!/bin/sh
# "desktop_protector" and "desktop_remove_protector" through tbcall, one
# process per command, with no vault in the data folder.
set -u
. "$(dirname "$0")/tbcall_expect.sh"

expect 0 '{"ok":null}' desktop_protector
expect 0 '{"ok":null}' desktop_remove_protector
printf '{\n  "kind": "hello",\n  "challenge": "AAECAwQFBgcICQoLDA0ODw",\n  "wrapped": "x"\n}' >"$dir/desktop-key.json"
expect 0 '{"ok":{"challenge":"AAECAwQFBgcICQoLDA0ODw","kind":"hello"}}' desktop_protector
printf '{"kind":"passphrase","salt":"","m_kib":8,"t":1,"p":1,"wrapped":"","more":true}' >"$dir/desktop-key.json"
expect 0 '{"ok":{"kind":"passphrase"}}' desktop_protector
expect 0 '{"ok":null}' desktop_remove_protector
[ -e "$dir/desktop-key.json" ] && { echo "the protector file is still there"; fail=1; }
expect 0 '{"ok":null}' desktop_protector
exit $fail
