#!/bin/sh
# tbcall's usage, reply line and exit status.
set -u
tbcall=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

expect() {  # expect STATUS OUTPUT -- ARGS...
  want_status=$1 want_out=$2
  shift 3
  out=$("$tbcall" "$@" 2>/dev/null)
  status=$?
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ]; then
    echo "tbcall $*: status $status, output '$out'; expected $want_status, '$want_out'"
    fail=1
  fi
}

expect 2 "" -- 
expect 2 "" -- --dir "$dir"
expect 2 "" -- status
expect 2 "" -- --dir "$dir" status '{'
expect 2 "" -- --dir "$dir" status '{}' extra
expect 1 '{"code":"error","error":"unknown method nope"}' -- --dir "$dir/data" nope
expect 1 '{"code":"error","error":"unknown method nope"}' -- --dir "$dir/data" nope '{"a":[1]}'
[ -d "$dir/data" ] || { echo "tbcall did not create the data folder"; fail=1; }
touch "$dir/file"
expect 1 '{"code":"error","error":"Not a directory (os error 20)"}' -- --dir "$dir/file/sub" status
exit $fail
