#!/bin/sh
# Pictures are read by a module of their own: libtambrel.so does not need
# libvips, glib or ZXing; the module exports its two entry points only; and
# without the module "qr_decode" says so while every other command works.
# Arguments: libtambrel.so, the module, tbcall.
set -u
lib=$1 module=$2 tbcall=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for heavy in libvips libglib libgobject libgio libZXing libcairo libpango; do
  if printf '%s\n' "$needed" | grep -q "^$heavy"; then
    echo "libtambrel.so needs $heavy"
    fail=1
  fi
done
readelf -d "$module" | grep -q 'NEEDED.*libvips' || { echo "the module does not need libvips"; fail=1; }
got=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
[ "$got" = "tb_pictures_free tb_pictures_qr " ] || { echo "the module exports: $got"; fail=1; }

# Beside the build's libtambrel.so the module is found: an empty file is
# libvips' to refuse.
: > "$dir/empty.png"
out=$("$tbcall" --dir "$dir/data" qr_decode "{\"path\":\"$dir/empty.png\"}" 2>/dev/null)
case $out in
  *"can't open $dir/empty.png: "*) ;;
  *) echo "qr_decode beside the module: $out"; fail=1 ;;
esac
case $out in
  *"could not be loaded"*) echo "the module was not found beside libtambrel.so: $out"; fail=1 ;;
esac

# A libtambrel.so alone in a folder, found first through LD_LIBRARY_PATH.
mkdir "$dir/alone"
cp "$lib" "$dir/alone/libtambrel.so"
want="{\"code\":\"error\",\"error\":\"can't open $dir/empty.png: the picture reader could not be loaded: libtambrel-pictures.so: cannot open shared object file: No such file or directory\"}"
out=$(LD_LIBRARY_PATH="$dir/alone" "$tbcall" --dir "$dir/data" qr_decode "{\"path\":\"$dir/empty.png\"}" 2>/dev/null)
[ "$out" = "$want" ] || { echo "qr_decode without the module: $out"; echo "expected: $want"; fail=1; }
out=$(LD_LIBRARY_PATH="$dir/alone" "$tbcall" --dir "$dir/data" status 2>/dev/null)
case $out in
  '{"ok":'*) ;;
  *) echo "status without the module: $out"; fail=1 ;;
esac
exit $fail
