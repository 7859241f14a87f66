#!/usr/bin/env bash
# A shared library, when asked for, from a build tree of this test's own,
# under /usr/local in a staging folder. Its install adds nothing to that
# tree but CMake's manifest: installed as root, it leaves no file of
# root's in a user's tree.
. "$(dirname "$0")/common.sh"
construit build -DBUILD_SHARED_LIBS=ON
avant=$(find build | sort)
rm -rf stage
DESTDIR="$PWD/stage" cmake --install build --prefix /usr/local >/dev/null
nouveaux=$(comm -13 <(echo "$avant") <(find build | sort) | grep -v -x build/install_manifest.txt || true)
[ -z "$nouveaux" ] || faux "the install wrote into the build tree: $nouveaux"
