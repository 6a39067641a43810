#!/bin/sh
# The PAM cases of the test program through pam_wrapper: the service
# "tambrel" is pam_matrix with a password file of its own.
set -u
tests=$1
wrapper=$(ls /usr/lib/*/libpam_wrapper.so 2>/dev/null | head -n 1)
matrix=$(ls /usr/lib/*/pam_wrapper/pam_matrix.so 2>/dev/null | head -n 1)
if [ -z "$wrapper" ] || [ -z "$matrix" ]; then
  echo "pam_wrapper is missing: run scripts/deps"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/services"
printf '%s:right horse battery:tambrel\n' "$(id -un)" >"$tmp/passdb"
printf 'auth required %s passdb=%s\n' "$matrix" "$tmp/passdb" >"$tmp/services/tambrel"
export PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR="$tmp/services" TB_PAM_TEST=1
# Deep binding and a preloaded library before the sanitizer runtime are
# both refused by AddressSanitizer; the wrapper replaces no allocator.
# Debian's 1.1.4 reads the uid_wrapper name of the switch.
export PAM_WRAPPER_DISABLE_DEEPBIND=1 UID_WRAPPER_DISABLE_DEEPBIND=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
LD_PRELOAD="$wrapper" timeout 180 "$tests" --gtest_filter="RealPam.*"
