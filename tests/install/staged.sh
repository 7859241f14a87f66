#!/usr/bin/env bash
# The static library, as installed by default, under /usr in a staging
# folder, from a build tree of this test's own. The manifest names the
# files where they go once the staging folder is in place, as a removal
# by the manifest needs them.
. "$(dirname "$0")/common.sh"
build_tree build
DESTDIR="$PWD/stage" cmake --install build --prefix /usr >/dev/null
! grep -F "$PWD/stage" build/install_manifest.txt || fail "the manifest names the staging folder"
grep -q -x /usr/lib/pkgconfig/chaine.pc build/install_manifest.txt || fail "chaine.pc not in the manifest"
