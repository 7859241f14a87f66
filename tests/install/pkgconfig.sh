#!/usr/bin/env bash
# The pkg-config file names its prefix: nothing to add for /usr/include.
. "$(dirname "$0")/common.sh"
grep -q -x 'prefix=/usr' "$u/lib/pkgconfig/chaine.pc" || fail "chaine.pc: not prefix=/usr"
read -r -a words < <(PKG_CONFIG_PATH="$u/lib/pkgconfig" pkg-config --cflags --libs chaine)
[ "${words[*]}" = "-lchaine" ] || fail "pkg-config on a /usr install: ${words[*]}, not just -lchaine"
