# Sourced by the scripts that run tbcall ($1) on a fresh data folder, one
# process per command; each ends with `exit $fail`.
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
