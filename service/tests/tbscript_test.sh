#!/bin/sh
# tbscript: one reply line per request line in order, blank lines skipped,
# errors as reply lines, the exit status, and usage.
set -u
tbscript=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

check() {  # check WHAT GOT WANT
  if [ "$2" != "$3" ]; then
    echo "tbscript: $1: got '$2', expected '$3'"
    fail=1
  fi
}

out=$(printf '%s\n' '{"method":"nope"}' '' '   ' '{"method":"status"}' '{"method":"nope","params":{"a":1}}' \
  | "$tbscript" --dir "$dir/data" 2>/dev/null)
check "status of a script with an error" "$?" 1
check "reply count" "$(printf '%s\n' "$out" | wc -l)" 3
check "first reply" "$(printf '%s\n' "$out" | sed -n 1p)" '{"code":"error","error":"unknown method nope"}'
case $(printf '%s\n' "$out" | sed -n 2p) in
  '{"ok":{'*'"has_vault":false'*) ;;
  *) echo "tbscript: second reply: $(printf '%s\n' "$out" | sed -n 2p)"; fail=1 ;;
esac
check "third reply" "$(printf '%s\n' "$out" | sed -n 3p)" '{"code":"error","error":"unknown method nope"}'

printf '%s\n' '{"method":"status"}' '{"method":"status"}' | "$tbscript" --dir "$dir/data" >/dev/null 2>&1
check "status when every reply is ok" "$?" 0

# A line that is no request is answered, and the script goes on.
out=$(printf '%s\n' 'not json' '{"method":"status"}' | "$tbscript" --dir "$dir/data" 2>/dev/null)
check "replies after a bad line" "$(printf '%s\n' "$out" | wc -l)" 2
case $(printf '%s\n' "$out" | sed -n 1p) in
  '{"code":'*) ;;
  *) echo "tbscript: bad line answered $(printf '%s\n' "$out" | sed -n 1p)"; fail=1 ;;
esac

"$tbscript" </dev/null >/dev/null 2>&1
check "status without a folder" "$?" 2
"$tbscript" --dir "$dir" extra </dev/null >/dev/null 2>&1
check "status with an extra argument" "$?" 2
touch "$dir/file"
out=$("$tbscript" --dir "$dir/file/sub" </dev/null 2>/dev/null)
check "status when the core cannot start" "$?" 1
check "start failure" "$out" '{"code":"error","error":"Not a directory (os error 20)"}'
exit $fail
