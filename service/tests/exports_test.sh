#!/bin/sh
# libtambrel.so must export the five tb_* functions and nothing else.
set -eu
got=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort | tr '\n' ' ')
want="tb_call tb_free tb_hw_set_provider tb_init tb_read "
if [ "$got" != "$want" ]; then
  echo "exported: $got"
  echo "expected: $want"
  exit 1
fi
