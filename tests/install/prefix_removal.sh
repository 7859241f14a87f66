#!/usr/bin/env bash
# An install under a prefix of its own, then removed by its manifest: no
# file is left.
. "$(dirname "$0")/common.sh"
build_tree build
rm -rf prefixe
cmake --install build --prefix "$PWD/prefixe" >/dev/null
grep -q -x "prefix=$PWD/prefixe" prefixe/lib/pkgconfig/chaine.pc || fail "chaine.pc under --prefix: wrong prefix"
xargs -d '\n' rm -f <build/install_manifest.txt
[ -z "$(find prefixe -not -type d)" ] || { find prefixe -not -type d; fail "left by the removal"; }
