#!/usr/bin/env bash
# The shared install's soname and links.
. "$(dirname "$0")/common.sh"
objdump -p "$(readlink -f "$p/lib/libchaine.so.1")" | grep -q -E 'SONAME +libchaine\.so\.1$' || fail "no soname libchaine.so.1"
test -L "$p/lib/libchaine.so" -a -L "$p/lib/libchaine.so.1" || fail "shared library links missing"
